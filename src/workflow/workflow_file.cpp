#include "workflow/workflow_file.h"

#include "core/base/file_names.h"
#include "core/base/json_util.h"
#include "core/base/uuid.h"

#include <QFile>
#include <QSaveFile>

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

struct TooDeep : std::runtime_error {
    TooDeep() : std::runtime_error("nesting too deep") {}
};

// Parses like json::parse, refusing input nested deeper than maxNestingDepth while
// parsing (the parser itself is not recursive).
Json parseBounded(const QByteArray &bytes)
{
    const Json::parser_callback_t limit = [](int depth, Json::parse_event_t, Json &) {
        if (depth > maxNestingDepth) {
            throw TooDeep();
        }
        return true;
    };
    return Json::parse(bytes.constData(), bytes.constData() + bytes.size(), limit);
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
        const Json file = parseBounded(bytes);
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

std::optional<QList<Workflow>> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxFileBytes) {
        return std::nullopt;
    }
    // The size check above can be outrun by a growing file; never read past the cap.
    const QByteArray bytes = file.read(maxFileBytes + 1);
    if (bytes.size() > maxFileBytes) {
        return std::nullopt;
    }
    return decode(bytes);
}

std::optional<QString> writeFile(const QString &path, const QList<Workflow> &workflows)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    const QByteArray bytes = encode(workflows);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        return file.errorString();
    }
    return std::nullopt;
}

QString proposedFileName(const QList<Workflow> &workflows)
{
    if (workflows.size() != 1) {
        return QStringLiteral("workflows.tww");
    }
    return safeFileBaseName(workflows.first().name) + QStringLiteral(".tww");
}

} // namespace workflowfile
