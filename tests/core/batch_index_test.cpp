#include "core/batch_index.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace {

// The answer the index must give: walk the batch in order and take the first
// scan that matches, by bytes when both sides have bytes, else by exact text.
std::optional<int> walkFirst(const QList<ScanEntry> &scans, const QString &rawValue,
                             const std::optional<QByteArray> &rawBytes)
{
    for (int i = 0; i < scans.size(); ++i) {
        const ScanEntry &s = scans.at(i);
        const bool match =
            (rawBytes && s.rawBytes) ? *s.rawBytes == *rawBytes : s.rawValue == rawValue;
        if (match) {
            return i;
        }
    }
    return std::nullopt;
}

QList<int> walkIdPositions(const QList<ScanEntry> &scans, const QString &id)
{
    QList<int> positions;
    for (int i = 0; i < scans.size(); ++i) {
        if (scans.at(i).id == id) {
            positions.append(i);
        }
    }
    return positions;
}

struct RandomCase {
    const char *name;
    unsigned seed;
    int values;       // distinct texts in play; few means many repeats
    int bytesPercent; // share of scans and queries that carry bytes
    int byteValues;   // distinct byte arrays in play
    int steps;
    int removeOneIn; // each scan's chance to go in a removal step
};

void PrintTo(const RandomCase &c, std::ostream *os)
{
    *os << c.name;
}

class BatchIndexRandomTest : public ::testing::TestWithParam<RandomCase> {};

// Appends, removals of random subsets (a lone scan up to a large share) and clears, checking every
// answer of the index against the walk after each step.
TEST_P(BatchIndexRandomTest, AgreesWithAnInOrderWalk)
{
    const RandomCase &c = GetParam();
    std::mt19937 random(c.seed);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto value = [&] { return QStringLiteral("v%1").arg(pick(c.values)); };
    const auto bytes = [&]() -> std::optional<QByteArray> {
        if (pick(100) >= c.bytesPercent) {
            return std::nullopt;
        }
        // Some byte arrays equal a text's UTF-8, so text and bytes are easy to confuse.
        return QByteArray("v") + QByteArray::number(pick(c.byteValues));
    };
    const auto id = [&] { return QStringLiteral("id%1").arg(pick(c.values * 2)); };

    QList<ScanEntry> scans;
    BatchIndex index;
    for (int step = 0; step < c.steps; ++step) {
        SCOPED_TRACE(step);
        const int action = pick(100);
        if (action < 80) {
            ScanEntry scan;
            scan.id = id();
            scan.rawValue = value();
            scan.rawBytes = bytes();
            scans.append(scan);
            index.appendLast(scans);
        } else if (action < 98) {
            QList<int> removed;
            for (int i = 0; i < scans.size(); ++i) {
                if (pick(c.removeOneIn) == 0) {
                    removed.append(i);
                }
            }
            index.removeScans(scans, removed);
        } else {
            scans.clear();
            index.clear();
        }
        for (int q = 0; q < 8; ++q) {
            const QString v = value();
            const std::optional<QByteArray> b = bytes();
            ASSERT_EQ(index.findFirst(scans, v, b), walkFirst(scans, v, b))
                << qPrintable(v) << " bytes " << (b ? b->constData() : "none");
            const QString i = id();
            const QList<int> idPositions = walkIdPositions(scans, i);
            ASSERT_EQ(index.containsId(scans, i), !idPositions.isEmpty()) << qPrintable(i);
            ASSERT_EQ(index.positionsOfId(scans, i), idPositions) << qPrintable(i);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchIndexRandomTest,
    ::testing::Values(RandomCase{"TextOnly", 1, 40, 0, 1, 3000, 4},
                      RandomCase{"FewValuesMixedBytes", 2, 5, 50, 3, 3000, 3},
                      RandomCase{"MostlyBytes", 3, 20, 90, 10, 3000, 8},
                      RandomCase{"ManyValuesGrowTheTables", 4, 5000, 10, 500, 4000, 200},
                      RandomCase{"BytesSharedByManyTexts", 5, 60, 40, 2, 3000, 5},
                      RandomCase{"LoneRemovalsOfUniqueValues", 6, 100000, 20, 100000, 3000, 300}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
