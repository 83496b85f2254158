/*
 * Builds scan times and scan entries for the UI tests, with defaults for what a test does not care
 * about.
 */
#pragma once

#include "core/app_state.h"
#include "core/base/clock.h"

#include <QDateTime>
#include <QTimeZone>

namespace uitest {

// A local wall-clock time in the test time zone.
inline ScanTime local(int y, int mo, int d, int h = 12, int mi = 0, int s = 0, int ms = 0)
{
    return ScanTime::fromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)));
}

// Keeps the UTC or local flag of `t`.
inline ScanTime plusMicros(const ScanTime &t, qint64 us)
{
    return ScanTime::fromMicroseconds(t.microsecondsSinceEpoch() + us, t.isUtc());
}

// The value is the id too, so two scans of one value share an id.
inline ScanEntry scan(const QString &value, const ScanTime &at, const QString &device = {},
                      const QString &deviceId = {}, int count = 1)
{
    ScanEntry entry;
    entry.id = value;
    entry.rawValue = value;
    entry.symbology = QStringLiteral("EAN-13");
    entry.deviceName = device;
    entry.deviceId = deviceId;
    entry.scannedAt = at;
    entry.scanCount = count;
    return entry;
}

} // namespace uitest
