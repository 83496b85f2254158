#include "workflow/records/workflow.h"

#include <stdexcept>

Workflow Workflow::fromJson(const Json &json)
{
    if (!json.is_object()) {
        throw std::runtime_error("workflow JSON is not an object");
    }
    const auto it = json.find("id");
    if (it == json.end() || !it->is_string()) {
        throw std::runtime_error("workflow JSON has no \"id\"");
    }
    Workflow w;
    w.id = QString::fromStdString(it->get<std::string>());
    w.name = json::stringOr(json, "name", QStringLiteral("Workflow"));
    w.enabled = json::boolOr(json, "enabled", true);
    return w;
}

Json Workflow::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    j["enabled"] = enabled;
    j["actions"] = Json::array();
    return j;
}
