#pragma once

#include "core/base/scan_time.h"

#include <QTimeZone>

#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>

class QDate;

// Reads many stored times in a row, as start-up does for every stored scan. The
// form the station writes, "2026-03-07T09:05:00.123" with three more digits of
// microseconds and a "Z" when present, is read without a regular expression; a
// local time takes its day's offset when no zone transition comes near that day,
// and one zone lookup per wall-clock minute otherwise. Any other form goes to
// ScanTime::parseIso, so both read the same times the same way.
class ScanTimeReader {
public:
    std::optional<ScanTime> read(std::string_view text);

private:
    std::optional<ScanTime> readStoredForm(std::string_view text);
    // The offset (UTC minus wall clock, in microseconds) of every time of the
    // day, or nothing when a transition of the zone lies within a day of it.
    std::optional<qint64> uniformOffsetOfDay(const QDate &date) const;

    QTimeZone m_zone = QTimeZone::systemTimeZone();
    qint64 m_day = std::numeric_limits<qint64>::min();
    std::optional<qint64> m_dayOffset;
    std::unordered_map<qint64, qint64> m_localOffsets; // wall-clock minute → UTC offset
};
