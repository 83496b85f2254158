#pragma once

#include "core/base/scan_time.h"

#include <QString>

#include <memory>

// Formats scan times with the United States English conventions whatever the
// interface language: date "3/7/2026", time "9:05" + U+202F + "AM" (CLDR skeletons
// yMd and jm for en_US). A time held in UTC is shown in UTC, a local one in local
// time; nothing is converted. Not shared between threads: make one per job.
class UsDateTimeFormatter {
public:
    UsDateTimeFormatter();
    ~UsDateTimeFormatter();
    UsDateTimeFormatter(const UsDateTimeFormatter &) = delete;
    UsDateTimeFormatter &operator=(const UsDateTimeFormatter &) = delete;

    QString date(const ScanTime &time);
    QString time(const ScanTime &time);
    // Date, one space, time.
    QString dateTime(const ScanTime &time);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
