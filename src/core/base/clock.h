#pragma once

#include "core/base/scan_time.h"

// Answers "now". Everything that reads the time takes a Clock so tests can pin it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual ScanTime now() const = 0;

    // The process-wide clock reading the system time.
    static const Clock &system();
};

// A clock that answers a fixed time until told otherwise; for tests and demos.
class FixedClock : public Clock {
public:
    explicit FixedClock(ScanTime time) : m_time(time) {}
    ScanTime now() const override { return m_time; }
    void set(ScanTime time) { m_time = time; }
    void advanceMilliseconds(qint64 ms)
    {
        m_time =
            ScanTime::fromMicroseconds(m_time.microsecondsSinceEpoch() + ms * 1000, m_time.isUtc());
    }

private:
    ScanTime m_time;
};
