#pragma once

#include "core/base/json_util.h"
#include "core/base/scan_time.h"

#include <QByteArray>
#include <QString>
#include <QTypeInfo>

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

// Its members hold no pointers into themselves (Qt's implicitly shared strings
// and arrays, an optional of one, plain values), so lists of scans may move
// their elements with memcpy and grow in place instead of copying every scan.
Q_DECLARE_TYPEINFO(ScanEntry, Q_RELOCATABLE_TYPE);
