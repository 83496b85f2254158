#include "core/base/scan_entry.h"

#include <nlohmann/json.hpp>

Json ScanEntry::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["rawValue"] = rawValue;
    if (rawBytes) {
        j["rawBytes"] = rawBytes->toBase64().toStdString();
    }
    j["symbology"] = symbology;
    j["deviceName"] = deviceName;
    j["deviceId"] = deviceId;
    j["scannedAt"] = scannedAt.toIso();
    j["scanCount"] = scanCount;
    return j;
}
