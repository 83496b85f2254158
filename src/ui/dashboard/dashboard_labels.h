#pragma once

#include "ui/dashboard/dashboard_stats.h"

#include <QLocale>
#include <QString>

class AppLocalizations;

// The texts of the five dashboard cards.
struct DashboardLabels {
    QString thisMonth;
    QString allTime;
    QString dayStreak;
    QString averageGap;
    QString averagePerDay;
};

DashboardLabels dashboardLabels(const DashboardStats &stats, const AppLocalizations &l10n,
                                const QLocale &locale);

// "MMM d, h:mm a" of a scan time in the station's local time, e.g. "Mar 5, 2:07 PM".
QString shortScanTime(const ScanTime &time, const QLocale &locale);
