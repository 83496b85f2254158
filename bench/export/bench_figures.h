#pragma once

// What the export benchmarks share: the resident memory figures of this process
// and the batch and configuration they export.

#include "export/export_engine.h"

#include <QDateTime>
#include <QFile>

#include <cstring>

#include <malloc.h>

namespace benchexport {

using namespace Qt::StringLiterals;

// Resident set size now and its peak since the last reset, in MiB (Linux /proc).
inline double statusMiB(const char *field)
{
    QFile file(u"/proc/self/status"_s);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(static_cast<qsizetype>(strlen(field)))
                       .trimmed()
                       .split(' ')
                       .first()
                       .toDouble() /
                   1024.0;
        }
    }
    return 0;
}

// Hands freed heap back to the system first, so that each phase starts from what
// is really in use.
inline double rssMiB()
{
    malloc_trim(0);
    return statusMiB("VmRSS:");
}

inline double peakMiB()
{
    return statusMiB("VmHWM:");
}

// Starts a new peak measurement from the current resident size.
inline void resetPeak()
{
    QFile file(u"/proc/self/clear_refs"_s);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("5");
    }
}

inline QList<ScanEntry> makeScans(int count)
{
    static const QString symbologies[] = {u"EAN-13"_s, u"QR"_s, u"Code 128"_s, u"DataMatrix"_s};
    static const QString devices[] = {u"Zebra TC52"_s, u"iPhone 15"_s, u"Pixel 8"_s};
    const qint64 start = QDateTime(QDate(2026, 3, 7), QTime(8, 0)).toMSecsSinceEpoch() * 1000;
    QList<ScanEntry> scans;
    scans.reserve(count);
    for (int i = 0; i < count; ++i) {
        ScanEntry s;
        s.id = QStringLiteral("scan-%1").arg(i);
        s.rawValue = QStringLiteral("40%1-ab,\"%2\"").arg(i, 11, 10, QLatin1Char('0')).arg(i % 97);
        s.symbology = symbologies[i % 4];
        s.deviceName = devices[i % 3];
        s.scannedAt = ScanTime::fromMicroseconds(start + qint64(i) * 1'000'000, false);
        s.scanCount = 1 + i % 3;
        scans.append(std::move(s));
    }
    return scans;
}

inline ExportConfig benchConfig(ExportFormat format)
{
    ConditionGroup qr;
    qr.items.append({ScanCondition{ConditionField::symbology, ConditionOperator::equals, u"QR"_s}});
    const ExportColumn custom = ExportColumn::custom(
        u"Code"_s,
        {ColumnRule(qr, {ColumnAction(UseFieldColumnAction{ScanField::rawValue}),
                         ColumnAction(TransformColumnAction{ManipulateOp::uppercase, {}, {}})}),
         ColumnRule(std::nullopt,
                    {ColumnAction(UseFieldColumnAction{ScanField::rawValue}),
                     ColumnAction(TransformColumnAction{ManipulateOp::prepend, u"X-"_s, {}})})});
    return ExportConfig(u"Bench"_s,
                        {ExportColumn::builtIn(BuiltInColumnType::rawValue),
                         ExportColumn::builtIn(BuiltInColumnType::scanCount),
                         ExportColumn::builtIn(BuiltInColumnType::scannedAt),
                         ExportColumn::builtIn(BuiltInColumnType::deviceName), custom},
                        format);
}

} // namespace benchexport
