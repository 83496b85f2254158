#include "core/base/scan_time_reader.h"

#include <QDate>
#include <QDateTime>

namespace {

constexpr qint64 unixEpochJulianDay = 2440588;

} // namespace

std::optional<ScanTime> ScanTimeReader::read(std::string_view text)
{
    if (std::optional<ScanTime> time = readStoredForm(text)) {
        return time;
    }
    return ScanTime::parseIso(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

std::optional<ScanTime> ScanTimeReader::readStoredForm(std::string_view text)
{
    const bool utc = !text.empty() && text.back() == 'Z';
    const size_t length = utc ? text.size() - 1 : text.size();
    if (length != 23 && length != 26) {
        return std::nullopt;
    }
    static constexpr char shape[] = "dddd-dd-ddTdd:dd:dd.dddddd";
    for (size_t i = 0; i < length; ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) {
            return std::nullopt;
        }
    }
    const auto number = [text](size_t at, int digits) {
        int value = 0;
        for (int i = 0; i < digits; ++i) {
            value = value * 10 + (text[at + i] - '0');
        }
        return value;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    const qint64 fraction = length == 26 ? number(20, 6) : number(20, 3) * 1000LL;
    const QDate date(year, month, day);
    if (year < 1971 || !date.isValid() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    // Microseconds of the wall-clock time counted as if it were UTC.
    const qint64 wallMinute = (date.toJulianDay() - unixEpochJulianDay) * 1440 + hour * 60 + minute;
    const qint64 wall = (wallMinute * 60 + second) * 1'000'000LL + fraction;
    if (utc) {
        return ScanTime::fromMicroseconds(wall, true);
    }
    if (date.toJulianDay() != m_day) {
        m_day = date.toJulianDay();
        m_dayOffset = uniformOffsetOfDay(date);
    }
    if (m_dayOffset) {
        return ScanTime::fromMicroseconds(wall + *m_dayOffset, false);
    }
    auto offset = m_localOffsets.find(wallMinute);
    if (offset == m_localOffsets.end()) {
        // A wall-clock time skipped by a change to daylight-saving time names no
        // instant; it is refused here as parseIso refuses it.
        const QDateTime local(date, QTime(hour, minute), m_zone);
        if (!local.isValid()) {
            return std::nullopt;
        }
        offset =
            m_localOffsets
                .emplace(wallMinute, local.toMSecsSinceEpoch() * 1000 - wallMinute * 60'000'000LL)
                .first;
    }
    return ScanTime::fromMicroseconds(wall + offset->second, false);
}

std::optional<qint64> ScanTimeReader::uniformOffsetOfDay(const QDate &date) const
{
    const QDateTime noon(date, QTime(12, 0), m_zone);
    const QDateTime from = noon.addDays(-2);
    const QDateTime to = noon.addDays(2);
    if (!noon.isValid() || !m_zone.transitions(from, to).isEmpty()) {
        return std::nullopt;
    }
    return -static_cast<qint64>(noon.offsetFromUtc()) * 1'000'000LL;
}
