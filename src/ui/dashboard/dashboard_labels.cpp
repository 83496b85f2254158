#include "ui/dashboard/dashboard_labels.h"

#include "l10n/app_localizations.h"

namespace {

// One decimal with a point in every language, as the figures are written.
QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

} // namespace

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
    if (gap <= 0) {
        labels.averageGap = dash;
    } else if (gap >= 60) {
        labels.averageGap = oneDecimal(gap / 60) + u'm';
    } else {
        labels.averageGap = oneDecimal(gap) + u's';
    }

    const double perDay = stats.averagePerDay;
    if (perDay <= 0) {
        labels.averagePerDay = dash;
    } else {
        // The singular only for exactly one; any other figure takes the plural form.
        labels.averagePerDay =
            oneDecimal(perDay) + u' ' + l10n.videzerDashboardBarcodes(perDay == 1.0 ? 1 : 2);
    }
    return labels;
}

QString shortScanTime(const ScanTime &time, const QLocale &locale)
{
    return locale.toString(time.toLocal().toDateTime(), QStringLiteral("MMM d, h:mm AP"));
}
