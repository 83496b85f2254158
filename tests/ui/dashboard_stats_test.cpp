/*
 * Checks the figures on the dashboard and the texts made from them. computeDashboard() gets
 * batches of scans and a clock fixed at a chosen moment, so that today, this month and the streak
 * do not depend on when the test runs. Tables of cases cover the limits of single figures, and two
 * further tests cover many scans spread over several batches. The label tests start from finished
 * figures and check number format, plural and unit for each language. The times are local ones,
 * and some cases depend on the clock changes of Europe/Berlin.
 */
#include "ui/dashboard/dashboard_labels.h"
#include "ui/dashboard/dashboard_stats.h"
#include "ui_test_support.h"

#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using uitest::local;
using uitest::plusMicros;
using uitest::scan;

namespace {

// Gives each scan its own value, v0, v1 and so on, so that no two count as the same barcode. The
// order of the times is kept.
QList<BatchData> oneBatch(const QList<ScanTime> &times)
{
    BatchData batch{QStringLiteral("Default"), {}};
    for (int i = 0; i < times.size(); ++i) {
        batch.scans.append(scan(QStringLiteral("v%1").arg(i), times[i]));
    }
    return {batch};
}

// The figures in expected stand in the order this month, all time, day streak, average gap in
// seconds and average per day.
struct StatsCase {
    const char *name;
    ScanTime now;
    QList<ScanTime> times;
    DashboardStats expected;
};

class DashboardStatsTest : public testing::TestWithParam<StatsCase> {};

TEST_P(DashboardStatsTest, ComputesTheFiveFigures)
{
    const StatsCase &c = GetParam();
    FixedClock clock(c.now);
    const DashboardStats stats = computeDashboard(oneBatch(c.times), clock).stats;
    EXPECT_EQ(stats.thisMonth, c.expected.thisMonth);
    EXPECT_EQ(stats.allTime, c.expected.allTime);
    EXPECT_EQ(stats.dayStreak, c.expected.dayStreak);
    EXPECT_DOUBLE_EQ(stats.averageGapSeconds, c.expected.averageGapSeconds);
    EXPECT_DOUBLE_EQ(stats.averagePerDay, c.expected.averagePerDay);
    // The average divides by a number of days, so an empty list or scans from the future must not
    // lead to a division by zero or a negative result.
    EXPECT_TRUE(std::isfinite(stats.averagePerDay));
    EXPECT_GE(stats.averagePerDay, 0.0);
}

const ScanTime noon = local(2026, 3, 12, 12);

// The average per day counts the days from the first scan up to today, both included. In "only
// yesterday" one scan over two days gives 0.5, and the streak is 0 without a scan today. From 28
// February to 12 March are 13 days, hence 4.0 / 13. In "long gap left out" the gaps are 30 s and
// 3570 s; the second is over the limit, which leaves 30. With future scans only, the divisor is
// one day. In the spring case the step from 23:59 to 00:01 gives the 120 s.
INSTANTIATE_TEST_SUITE_P(
    Cases, DashboardStatsTest,
    testing::Values(
        StatsCase{"empty", noon, {}, {0, 0, 0, 0, 0}},
        StatsCase{"long gap left out",
                  noon,
                  {local(2026, 3, 12, 10), local(2026, 3, 12, 10, 0, 30), local(2026, 3, 12, 11)},
                  {3, 3, 1, 30.0, 3.0}},
        StatsCase{"today and yesterday",
                  noon,
                  {local(2026, 3, 11, 9), local(2026, 3, 12, 9)},
                  {2, 2, 2, 0, 1.0}},
        StatsCase{"only yesterday", noon, {local(2026, 3, 11, 9)}, {1, 1, 0, 0, 0.5}},
        StatsCase{"three days ago, six entries",
                  noon,
                  {local(2026, 3, 9, 8), local(2026, 3, 9, 9), local(2026, 3, 10, 8),
                   local(2026, 3, 11, 8), local(2026, 3, 12, 8), local(2026, 3, 12, 9)},
                  {6, 6, 4, 0, 1.5}},
        // Europe/Berlin springs forward on 29 March 2026: that day has 23 hours.
        StatsCase{"streak over spring change",
                  local(2026, 3, 30, 0, 30),
                  {local(2026, 3, 27, 23, 59), local(2026, 3, 28, 0, 1), local(2026, 3, 29, 23, 30),
                   local(2026, 3, 30, 0, 10)},
                  {4, 4, 4, 120.0, 4.0 / 4}},
        // ... and falls back on 25 October 2026: that day has 25 hours.
        StatsCase{
            "streak over autumn change",
            local(2026, 10, 26, 23, 50),
            {local(2026, 10, 24, 0, 5), local(2026, 10, 25, 23, 55), local(2026, 10, 26, 0, 5)},
            {3, 3, 3, 0, 1.0}},
        StatsCase{"month bounds in local time",
                  noon,
                  {local(2026, 2, 28, 23, 59, 59), local(2026, 3, 1, 0, 0, 0),
                   local(2026, 3, 31, 23, 59, 59), local(2026, 4, 1, 0, 0, 0)},
                  {2, 4, 0, 1.0, 4.0 / 13}},
        // 300 s exactly is left out, 0.9 ms truncates to zero and is left out, 299.999 s stays.
        StatsCase{"gap limits in whole milliseconds",
                  noon,
                  {local(2026, 3, 12, 9), local(2026, 3, 12, 9, 5),
                   plusMicros(local(2026, 3, 12, 9, 5), 900),
                   plusMicros(local(2026, 3, 12, 9, 10), -100)},
                  {4, 4, 1, 299.999, 4.0}},
        // A sender whose clock runs ahead: finite, positive figures.
        StatsCase{"only future scans",
                  noon,
                  {local(2026, 3, 14, 9), local(2026, 3, 14, 9, 0, 10)},
                  {2, 2, 0, 10.0, 2.0}}),
    [](const testing::TestParamInfo<StatsCase> &info) {
        std::string name = info.param.name;
        for (char &ch : name) {
            // Test names may not hold spaces or punctuation, so "long gap left out" becomes
            // long_gap_left_out. The cast is needed because isalnum() is undefined for negative
            // char values.
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

TEST(DashboardStats, UnsortedBatchesGiveTheSameFiguresAsSortedOnes)
{
    FixedClock clock(noon);
    // Three batches, one out of order, interleaved in time.
    QList<BatchData> batches{
        {QStringLiteral("A"), {}}, {QStringLiteral("B"), {}}, {QStringLiteral("C"), {}}};
    QList<ScanTime> all;
    for (int i = 0; i < 90; ++i) {
        // One scan every 7 s, shifted by 0 to 4 ms so that the gaps are not all equal.
        const ScanTime t =
            plusMicros(local(2026, 3, 12, 8), qint64(i) * 7'000'000 + (i % 5) * 1000);
        all.append(t);
        // Dealing the scans out in turn puts neighbours in time into different batches. Gaps taken
        // within one batch would be about 21 s instead of 7 s.
        batches[i % 3].scans.append(scan(QStringLiteral("v%1").arg(i), t));
    }
    std::reverse(batches[1].scans.begin(), batches[1].scans.end());
    const DashboardStats merged = computeDashboard(batches, clock).stats;
    // The same scans in one sorted batch serve as the reference.
    const DashboardStats single = computeDashboard(oneBatch(all), clock).stats;
    EXPECT_EQ(merged, single);
    // Two results of zero would also be equal, so this makes sure that gaps were really measured.
    EXPECT_GT(merged.averageGapSeconds, 6.9);
}

TEST(DashboardStats, RepeatsCountOnceAndRecentListsTheLatestHundred)
{
    FixedClock clock(noon);
    QList<BatchData> batches{{QStringLiteral("A"), {}}, {QStringLiteral("B"), {}}};
    for (int i = 0; i < 150; ++i) {
        ScanEntry entry = scan(QStringLiteral("v%1").arg(i),
                               plusMicros(local(2026, 3, 12, 8), qint64(i) * 1'000'000));
        // A barcode scanned three times is still one entry, so the total below is 150 and not 450.
        entry.scanCount = 3;
        // Even numbers go to A and odd ones to B, so the newest scan, v149, has to carry the name
        // B.
        batches[i % 2].scans.append(entry);
    }
    const DashboardSnapshot snapshot = computeDashboard(batches, clock);
    EXPECT_EQ(snapshot.stats.allTime, 150);
    ASSERT_EQ(snapshot.recent.size(), 100);
    EXPECT_EQ(snapshot.recent.first().scan.rawValue, QStringLiteral("v149"));
    EXPECT_EQ(snapshot.recent.first().batchName, QStringLiteral("B"));
    // The hundred newest of v0 to v149 end with v50.
    EXPECT_EQ(snapshot.recent.last().scan.rawValue, QStringLiteral("v50"));
    for (int i = 1; i < snapshot.recent.size(); ++i) {
        EXPECT_GE(snapshot.recent[i - 1].scan.scannedAt, snapshot.recent[i].scan.scannedAt);
    }
}

struct LabelCase {
    const char *language;
    DashboardStats stats;
    DashboardLabels expected;
};

class DashboardLabelsTest : public testing::TestWithParam<LabelCase> {};

TEST_P(DashboardLabelsTest, FormsTheCardTexts)
{
    const LabelCase &c = GetParam();
    const AppLocalizations &l10n = lookupAppLocalizations(QString::fromLatin1(c.language));
    // The words come from the localization and the number format from a locale of the same name,
    // so both have to agree on the language.
    const DashboardLabels labels = dashboardLabels(c.stats, l10n, QLocale(l10n.localeName()));
    EXPECT_EQ(labels.thisMonth, c.expected.thisMonth);
    EXPECT_EQ(labels.allTime, c.expected.allTime);
    EXPECT_EQ(labels.dayStreak, c.expected.dayStreak);
    EXPECT_EQ(labels.averageGap, c.expected.averageGap);
    EXPECT_EQ(labels.averagePerDay, c.expected.averagePerDay);
}

// An average of 0 means there is nothing to average and shows as "--". Averages are rounded to one
// decimal, but the unit is chosen before rounding: 59.99 stays in seconds and reads 60.0s, while
// exactly 60.0 turns into 1,0 min. The barcode counts get thousands separators and the streak does
// not, so 1234 days stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, DashboardLabelsTest,
    testing::Values(
        LabelCase{"en",
                  {0, 0, 0, 0, 0},
                  {u"0 barcodes"_s, u"0 barcodes"_s, u"0 days"_s, u"--"_s, u"--"_s}},
        LabelCase{"en",
                  {1, 12345, 1, 12.0, 1.0},
                  {u"1 barcode"_s, u"12,345 barcodes"_s, u"1 day"_s, u"12.0s"_s, u"1.0 barcode"_s}},
        LabelCase{"en",
                  {2, 2, 1234, 150.0, 1.5},
                  {u"2 barcodes"_s, u"2 barcodes"_s, u"1234 days"_s, u"2.5m"_s, u"1.5 barcodes"_s}},
        LabelCase{"en",
                  {0, 0, 0, 59.99, 0.04},
                  {u"0 barcodes"_s, u"0 barcodes"_s, u"0 days"_s, u"60.0s"_s, u"0.0 barcodes"_s}},
        LabelCase{"de",
                  {1, 1234567, 2, 60.0, 2.26},
                  {u"1 Barcode"_s, u"1.234.567 Barcodes"_s, u"2 Tage"_s, u"1,0 min"_s,
                   u"2,3 Barcodes"_s}},
        LabelCase{"fr",
                  {1, 1234, 1, 12.5, 0.5},
                  {u"1 code-barres"_s, u"1\u202F234 codes-barres"_s, u"1 jour"_s, u"12,5 s"_s,
                   u"0,5 codes-barres"_s}}));

TEST(ShortScanTime, UsesLocalTimeInTheLanguagesOwnForm)
{
    // 13:07 in UTC is 14:07 in Berlin in early March. The factor 1000 turns milliseconds into
    // microseconds.
    const ScanTime utc = ScanTime::fromMicroseconds(
        QDateTime(QDate(2026, 3, 5), QTime(13, 7), QTimeZone::utc()).toMSecsSinceEpoch() * 1000,
        true);
    EXPECT_EQ(shortScanTime(utc, u"en"_s), u"Mar 5, 2:07\u202FPM"_s);
    EXPECT_EQ(shortScanTime(utc, u"de"_s), u"5. März, 14:07"_s);
}

} // namespace
