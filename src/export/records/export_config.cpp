#include "export/records/export_config.h"

#include "core/base/uuid.h"

#include <stdexcept>

ExportConfig ExportConfig::fromJson(const Json &json)
{
    if (!json.is_object()) {
        throw std::runtime_error("export configuration JSON is not an object");
    }
    ExportConfig c;
    c.id = json::stringOr(json, "id");
    c.name = json::stringOr(json, "name");
    return c;
}

Json ExportConfig::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    return j;
}

QList<ExportConfig> ExportConfig::defaultConfigs()
{
    return {};
}
