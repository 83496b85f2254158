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

// Month, day, hours and minutes of a scan time in the station's local time, in
// the language's own order: "Mar 5, 2:07 PM" in English, "5. März, 14:07" in German.
QString shortScanTime(const ScanTime &time, const QString &localeName);
