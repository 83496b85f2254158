#pragma once

#include <QDateTime>
#include <QString>

#include <compare>
#include <optional>

// A point in time with microsecond precision and a flag telling whether it was
// given in UTC. QDateTime keeps milliseconds only, while the stored and wire form
// of a scan keeps microseconds and the UTC flag, so this is the one time value of
// the station.
class ScanTime {
public:
    ScanTime() = default;

    static ScanTime fromMicroseconds(qint64 usecsSinceEpoch, bool utc);
    static ScanTime fromDateTime(const QDateTime &dateTime);
    static ScanTime currentLocal();

    // ISO-8601 as senders write it: date, optional time with fraction, optional
    // zone ("Z" or an offset). With a zone the result is UTC, without it is local.
    static std::optional<ScanTime> parseIso(const QString &text);

    // "2026-03-07T09:05:00.123" plus three more digits when microseconds are not
    // zero, plus "Z" when the time is UTC.
    QString toIso() const;

    qint64 microsecondsSinceEpoch() const { return m_usecs; }
    qint64 millisecondsSinceEpoch() const;
    bool isUtc() const { return m_utc; }
    QDateTime toDateTime() const;
    ScanTime toLocal() const { return fromMicroseconds(m_usecs, false); }

    bool operator==(const ScanTime &other) const = default;
    std::strong_ordering operator<=>(const ScanTime &other) const
    {
        return m_usecs <=> other.m_usecs;
    }

private:
    qint64 m_usecs = 0;
    bool m_utc = false;
};
