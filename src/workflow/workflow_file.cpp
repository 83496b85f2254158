#include "workflow/workflow_file.h"

#include "core/base/file_names.h"
#include "core/base/json_util.h"
#include "core/base/uuid.h"

#include <nlohmann/json.hpp>

namespace workflowfile {
namespace {

void renewActionIds(QList<RuleAction> &actions)
{
    for (RuleAction &action : actions) {
        action.id = newUuid();
        if (auto *branch = action.as<IfAction>()) {
            renewActionIds(branch->thenActions);
            renewActionIds(branch->elseActions);
        }
    }
}

Workflow readImported(Json json)
{
    if (!json.is_object()) {
        throw std::runtime_error("workflow is not an object");
    }
    json["id"] = json::toStd(newUuid());
    Workflow workflow = Workflow::fromJson(json);
    renewActionIds(workflow.actions);
    return workflow;
}

} // namespace

QString invalidFileMessage()
{
    return QStringLiteral("Failed to import. The file may be invalid.");
}

QByteArray encode(const QList<Workflow> &workflows)
{
    Json list = Json::array();
    for (const Workflow &workflow : workflows) {
        list.push_back(workflow.toJson());
    }
    Json file = Json::object();
    file["tww_version"] = currentVersion;
    file["workflows"] = std::move(list);
    return json::dump(file);
}

std::optional<QList<Workflow>> decode(const QByteArray &bytes)
{
    try {
        const Json file = json::parse(bytes);
        if (!file.is_object()) {
            return std::nullopt;
        }
        qint64 version = 1;
        if (const auto it = file.find("tww_version"); it != file.end()) {
            if (!it->is_number_integer()) {
                return std::nullopt;
            }
            version = it->get<qint64>();
        }
        QList<Workflow> workflows;
        if (version < currentVersion) {
            const auto it = file.find("workflow");
            if (it == file.end()) {
                return std::nullopt;
            }
            workflows.append(readImported(*it));
            return workflows;
        }
        const auto it = file.find("workflows");
        if (it == file.end() || !it->is_array()) {
            return std::nullopt;
        }
        for (const Json &item : *it) {
            workflows.append(readImported(item));
        }
        return workflows;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QString proposedFileName(const QList<Workflow> &workflows)
{
    if (workflows.size() != 1) {
        return QStringLiteral("workflows.tww");
    }
    return safeFileBaseName(workflows.first().name) + QStringLiteral(".tww");
}

} // namespace workflowfile
