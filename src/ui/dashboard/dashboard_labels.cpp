/*
 * Turns the dashboard's raw figures into finished texts with localized units. The dashboard page
 * calls it once per refresh and hands each text to a card, which splits it at the first space into
 * a large and a small part. The scan time format serves the devices page as well.
 */
#include "ui/dashboard/dashboard_labels.h"

#include "l10n/app_localizations.h"
#include "l10n/date_format.h"

DashboardLabels dashboardLabels(const DashboardStats &stats, const AppLocalizations &l10n,
                                const QLocale &locale)
{
    const QString dash = QStringLiteral("--");
    DashboardLabels labels;
    labels.thisMonth =
        locale.toString(stats.thisMonth) + u' ' + l10n.videzerDashboardBarcodes(stats.thisMonth);
    labels.allTime =
        locale.toString(stats.allTime) + u' ' + l10n.videzerDashboardBarcodes(stats.allTime);
    labels.dayStreak =
        QString::number(stats.dayStreak) + u' ' + l10n.videzerDashboardDays(stats.dayStreak);

    const double gap = stats.averageGapSeconds;
    // A gap of zero means no pair of scans counted, so dashes show instead of a false average. 90
    // seconds becomes 1.5 minutes, 45 stays 45.0 seconds.
    if (gap <= 0) {
        labels.averageGap = dash;
    } else if (gap >= 60) {
        labels.averageGap = l10n.videzerDashboardMinutesShort(locale.toString(gap / 60, 'f', 1));
    } else {
        labels.averageGap = l10n.videzerDashboardSecondsShort(locale.toString(gap, 'f', 1));
    }

    const double perDay = stats.averagePerDay;
    if (perDay <= 0) {
        labels.averagePerDay = dash;
    } else {
        // The singular only for exactly one; any other figure takes the plural form.
        labels.averagePerDay = locale.toString(perDay, 'f', 1) + u' ' +
                               l10n.videzerDashboardBarcodes(perDay == 1.0 ? 1 : 2);
    }
    return labels;
}

QString shortScanTime(const ScanTime &time, const QString &localeName)
{
    return SkeletonDateFormat::shared(localeName, u"MMMdjmm").format(time.millisecondsSinceEpoch());
}
