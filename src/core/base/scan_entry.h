#pragma once

#include "core/base/json_util.h"
#include "core/base/scan_time.h"

#include <QByteArray>
#include <QString>

#include <optional>

// One stored barcode. Its JSON form is the wire form of the HTTP intake.
struct ScanEntry {
    QString id;
    QString rawValue;
    std::optional<QByteArray> rawBytes;
    QString symbology;
    QString deviceName;
    QString deviceId;
    ScanTime scannedAt;
    int scanCount = 1;

    Json toJson() const;

    bool operator==(const ScanEntry &other) const = default;
};
