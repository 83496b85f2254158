#pragma once

#include "core/app_state.h"
#include "core/base/clock.h"
#include "core/base/scan_entry.h"

#include <QList>
#include <QString>

// The five figures of the dashboard. Counts are scan entries, not repeat counts.
struct DashboardStats {
    qint64 thisMonth = 0;
    qint64 allTime = 0;
    int dayStreak = 0;
    double averageGapSeconds = 0;
    double averagePerDay = 0;

    bool operator==(const DashboardStats &other) const = default;
};

struct RecentScan {
    QString batchName;
    ScanEntry scan;
};

struct DashboardSnapshot {
    DashboardStats stats;
    // Latest first; among equal times the later arrival comes first.
    QList<RecentScan> recent;
};

// Computes the dashboard from every batch. Calendar questions (month, day, streak)
// are answered in the station's local time. Runs in O(n log k) for n scans in k
// batches whose scans mostly arrive in time order, so it stays fast at a million.
DashboardSnapshot computeDashboard(const QList<BatchData> &batches, const Clock &clock,
                                   int recentLimit = 100);
