/*
 * Converts a workflow to and from JSON, leaving each action to RuleAction and keeping list order.
 */
#include "records/workflow.h"

#include "records/record_json.h"

#include <nlohmann/json.hpp>

Workflow Workflow::fromJson(const Json &json)
{
    recordjson::requireObject(json, "workflow");
    Workflow w;
    w.id = recordjson::requiredId(json, "workflow");
    // Both fallbacks equal the member defaults in the header.
    w.name = recordjson::text(json, "name", QStringLiteral("Workflow"));
    w.enabled = recordjson::flag(json, "enabled", true);
    if (const Json *list = recordjson::array(json, "actions")) {
        w.actions.reserve(static_cast<qsizetype>(list->size()));
        // An exception from one action leaves the function before w is returned, so no shortened
        // workflow results.
        for (const Json &item : *list) {
            w.actions.append(RuleAction::fromJson(item));
        }
    }
    return w;
}

Json Workflow::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    j["enabled"] = enabled;
    Json list = Json::array();
    for (const RuleAction &action : actions) {
        list.push_back(action.toJson());
    }
    j["actions"] = std::move(list);
    return j;
}
