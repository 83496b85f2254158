#include "ui/dashboard/dashboard_stats.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <queue>
#include <vector>

namespace {

constexpr qint64 usecsPerMs = 1000;
constexpr qint64 maxGapMs = 300 * 1000;

qint64 startOfDayUsecs(const QDate &date)
{
    return date.startOfDay(Qt::LocalTime).toMSecsSinceEpoch() * usecsPerMs;
}

QDate localDate(qint64 usecs)
{
    return ScanTime::fromMicroseconds(usecs, false).toDateTime().date();
}

// Whether any of the sorted times lies in [from, to).
bool anyIn(const std::vector<qint64> &sorted, qint64 from, qint64 to)
{
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), from);
    return it != sorted.end() && *it < to;
}

// All scan times in ascending order. Batches are runs that are usually sorted
// already; a run that is not gets sorted alone, then runs are merged pairwise.
// `inOrder` receives, per batch, whether its scans were already in time order.
std::vector<qint64> sortedTimes(const QList<BatchData> &batches, std::vector<char> &inOrder)
{
    inOrder.assign(static_cast<size_t>(batches.size()), 1);
    std::vector<qint64> times;
    qsizetype total = 0;
    for (const BatchData &batch : batches) {
        total += batch.scans.size();
    }
    times.reserve(static_cast<size_t>(total));
    std::vector<size_t> runStarts;
    for (qsizetype b = 0; b < batches.size(); ++b) {
        const BatchData &batch = batches[b];
        if (batch.scans.isEmpty()) {
            continue;
        }
        const size_t start = times.size();
        runStarts.push_back(start);
        for (const ScanEntry &scan : batch.scans) {
            times.push_back(scan.scannedAt.microsecondsSinceEpoch());
        }
        const auto first = times.begin() + static_cast<std::ptrdiff_t>(start);
        if (!std::is_sorted(first, times.end())) {
            inOrder[static_cast<size_t>(b)] = 0;
            std::sort(first, times.end());
        }
    }
    runStarts.push_back(times.size());
    while (runStarts.size() > 2) {
        std::vector<size_t> merged;
        for (size_t i = 0; i + 2 < runStarts.size(); i += 2) {
            const auto b = times.begin();
            const auto mid = b + static_cast<std::ptrdiff_t>(runStarts[i + 1]);
            // Batches filled one after the other are already in order: no merge.
            if (*(mid - 1) > *mid) {
                std::inplace_merge(b + static_cast<std::ptrdiff_t>(runStarts[i]), mid,
                                   b + static_cast<std::ptrdiff_t>(runStarts[i + 2]));
            }
            merged.push_back(runStarts[i]);
        }
        if (runStarts.size() % 2 == 0) {
            // An odd number of runs: the last one waits for the next round.
            merged.push_back(runStarts[runStarts.size() - 2]);
        }
        merged.push_back(times.size());
        runStarts = std::move(merged);
    }
    return times;
}

DashboardStats statsOf(const std::vector<qint64> &times, const Clock &clock)
{
    DashboardStats stats;
    stats.allTime = static_cast<qint64>(times.size());
    if (times.empty()) {
        return stats;
    }
    const QDate today = localDate(clock.now().microsecondsSinceEpoch());

    const QDate monthStart(today.year(), today.month(), 1);
    const qint64 monthFrom = startOfDayUsecs(monthStart);
    const qint64 monthTo = startOfDayUsecs(monthStart.addMonths(1));
    stats.thisMonth = std::lower_bound(times.begin(), times.end(), monthTo) -
                      std::lower_bound(times.begin(), times.end(), monthFrom);

    // Stepping by calendar date and asking for the day's own bounds keeps days of
    // 23 or 25 hours whole.
    for (QDate day = today;; day = day.addDays(-1)) {
        if (!anyIn(times, startOfDayUsecs(day), startOfDayUsecs(day.addDays(1)))) {
            break;
        }
        ++stats.dayStreak;
    }

    double gapSum = 0;
    qint64 gapCount = 0;
    for (size_t i = 1; i < times.size(); ++i) {
        const qint64 gapMs = (times[i] - times[i - 1]) / usecsPerMs;
        if (gapMs > 0 && gapMs < maxGapMs) {
            gapSum += static_cast<double>(gapMs) / 1000.0;
            ++gapCount;
        }
    }
    stats.averageGapSeconds = gapCount > 0 ? gapSum / static_cast<double>(gapCount) : 0.0;

    // A sender whose clock runs ahead can put the first day after today; the span
    // never counts fewer than one day, so the figure stays finite and positive.
    const qint64 days = std::max<qint64>(1, localDate(times.front()).daysTo(today) + 1);
    stats.averagePerDay = static_cast<double>(stats.allTime) / static_cast<double>(days);
    return stats;
}

QList<RecentScan> recentOf(const QList<BatchData> &batches, const std::vector<char> &inOrder,
                           int limit)
{
    struct Candidate {
        qint64 time;
        qint64 order;
        int batch;
        int scan;
        bool operator>(const Candidate &o) const
        {
            return time != o.time ? time > o.time : order > o.order;
        }
    };
    if (limit <= 0) {
        return {};
    }
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> best;
    qint64 order = 0;
    for (int b = 0; b < batches.size(); ++b) {
        const QList<ScanEntry> &scans = batches[b].scans;
        // In a batch whose scans are in time order only its last `limit` can be among
        // the latest; arrival order breaks ties, so the tail wins those as well.
        int s = 0;
        if (scans.size() > limit && inOrder[static_cast<size_t>(b)]) {
            s = static_cast<int>(scans.size()) - limit;
        }
        order += s;
        for (; s < scans.size(); ++s, ++order) {
            const Candidate c{scans[s].scannedAt.microsecondsSinceEpoch(), order, b, s};
            if (static_cast<int>(best.size()) < limit) {
                best.push(c);
            } else if (c > best.top()) {
                best.pop();
                best.push(c);
            }
        }
    }
    QList<RecentScan> recent(static_cast<qsizetype>(best.size()));
    for (qsizetype i = recent.size() - 1; i >= 0; --i) {
        const Candidate &c = best.top();
        recent[i] = RecentScan{batches[c.batch].name, batches[c.batch].scans[c.scan]};
        best.pop();
    }
    return recent;
}

} // namespace

DashboardSnapshot computeDashboard(const QList<BatchData> &batches, const Clock &clock,
                                   int recentLimit)
{
    DashboardSnapshot snapshot;
    std::vector<char> inOrder;
    snapshot.stats = statsOf(sortedTimes(batches, inOrder), clock);
    snapshot.recent = recentOf(batches, inOrder, recentLimit);
    return snapshot;
}
