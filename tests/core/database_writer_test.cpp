#include "core/database_writer.h"
#include "core/videzer_database.h"

#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

VidezerDatabase &opened(VidezerDatabase &database)
{
    database.open();
    return database;
}

class DatabaseWriterTest : public ::testing::Test {
protected:
    // A write of one scan of about 3 KB that notes the thread it ran on;
    // `pages` is what it tells the writer it may change.
    DatabaseWriter::Write scanWrite(int pages)
    {
        return {"scan", pages, [this, n = m_next++](VidezerDatabase &db) {
                    ScanEntry entry;
                    entry.id = QStringLiteral("scan-%1").arg(n);
                    entry.rawValue = QString(3000, QLatin1Char('x'));
                    entry.scannedAt = ScanTime::fromMicroseconds(1'700'000'000'000'000, false);
                    db.upsertScan(QStringLiteral("Default"), entry);
                    m_writtenOn = std::this_thread::get_id();
                }};
    }

    // Submits the writes as one group and, once it is done, answers whether it
    // failed.
    std::optional<DatabaseWriter::Failure> submitAndWait(std::vector<DatabaseWriter::Write> writes)
    {
        std::optional<DatabaseWriter::Failure> failure;
        m_writer.submit(std::move(writes), [&failure](const auto &result) { failure = result; });
        m_writer.waitIdle();
        m_writer.deliverFinished();
        return failure;
    }

    // Commits `count` scans as one group and returns the thread that wrote them.
    std::thread::id commitScans(int count, int pagesEach = 2)
    {
        std::vector<DatabaseWriter::Write> writes;
        for (int i = 0; i < count; ++i) {
            writes.push_back(scanWrite(pagesEach));
        }
        EXPECT_FALSE(submitAndWait(std::move(writes)).has_value());
        return m_writtenOn;
    }

    qsizetype scansInFile() { return m_database.loadScans(QStringLiteral("Default")).size(); }

    QTemporaryDir m_dir;
    VidezerDatabase m_database{m_dir.filePath(QStringLiteral("videzer.db"))};
    DatabaseWriter m_writer{opened(m_database), nullptr};
    int m_next = 0;
    std::thread::id m_writtenOn;
};

TEST_F(DatabaseWriterTest, ACommitThatMayCopyTheLogInPlaceLeavesTheSubmittersThread)
{
    const std::thread::id here = std::this_thread::get_id();
    // A small group is the submitter's own while the log is short; a group
    // that changes many pages (a large delete) is the thread's in any case.
    EXPECT_EQ(commitScans(1), here);
    EXPECT_NE(commitScans(1, 200), here);

    // A reader keeps the log from being copied and started afresh, so it grows
    // towards the limit at which a commit copies it in place.
    SQLite::Database reader(m_database.filePath().toStdString(), SQLite::OPEN_READONLY);
    SQLite::Transaction reading(reader);
    reader.execAndGet("SELECT count(*) FROM scans");
    constexpr int largeWrite = 60;
    for (int i = 0; i < 1000 && !m_database.checkpointInPlaceDue(largeWrite + 300); ++i) {
        commitScans(64);
    }
    // Then in small steps, so that the log stops where a commit of a large
    // write may copy it and one of a small write may not.
    for (int i = 0; i < 1000 && !m_database.checkpointInPlaceDue(largeWrite); ++i) {
        commitScans(1);
    }
    ASSERT_TRUE(m_database.checkpointInPlaceDue(largeWrite));
    ASSERT_FALSE(m_database.checkpointInPlaceDue(2));

    EXPECT_NE(commitScans(1, largeWrite), here);
    EXPECT_EQ(commitScans(1), here);
    EXPECT_EQ(scansInFile(), m_next);
}

TEST_F(DatabaseWriterTest, AWriteLockHeldElsewhereIsWaitedForOnTheThread)
{
    SQLite::Database other(m_database.filePath().toStdString(), SQLite::OPEN_READWRITE);
    other.exec("BEGIN IMMEDIATE");
    bool done = false;
    std::optional<DatabaseWriter::Failure> failure;
    std::vector<DatabaseWriter::Write> writes;
    writes.push_back(scanWrite(2));
    // Returns without waiting for the lock: the thread waits for it.
    m_writer.submit(std::move(writes), [&](const auto &result) {
        done = true;
        failure = result;
    });
    m_writer.deliverFinished();
    EXPECT_FALSE(done);
    other.exec("COMMIT");
    m_writer.waitIdle();
    m_writer.deliverFinished();
    ASSERT_TRUE(done);
    EXPECT_FALSE(failure.has_value());
    EXPECT_NE(m_writtenOn, std::this_thread::get_id());
    EXPECT_EQ(scansInFile(), 1);
}

// A failing write fails its group as a whole, on either thread, and names
// itself and SQLite's reason without the file.
class FailedGroup : public DatabaseWriterTest, public ::testing::WithParamInterface<int> {};

TEST_P(FailedGroup, LeavesNothingOfTheGroupInTheFile)
{
    commitScans(1);
    std::vector<DatabaseWriter::Write> writes;
    for (int i = 0; i < GetParam(); ++i) {
        writes.push_back(scanWrite(2));
    }
    DatabaseWriter::Write refused{"refused", 1, [](VidezerDatabase &db) {
                                      db.setSetting(QStringLiteral("k"), QStringLiteral("v"));
                                      db.upsertBatch(QStringLiteral("B"), 1);
                                  }};
    writes.insert(writes.begin() + 1, std::move(refused));
    SQLite::Database(m_database.filePath().toStdString(), SQLite::OPEN_READWRITE)
        .exec("CREATE TRIGGER refuse BEFORE INSERT ON batches "
              "BEGIN SELECT RAISE(ABORT, 'no new batches'); END");
    const std::optional<DatabaseWriter::Failure> failure = submitAndWait(std::move(writes));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->what, "refused");
    EXPECT_EQ(failure->cause, "no new batches");
    EXPECT_NE(failure->reason.find("videzer.db"), std::string::npos) << failure->reason;
    EXPECT_EQ(scansInFile(), 1);
    EXPECT_FALSE(m_database.loadSettings().contains(QStringLiteral("k")));

    // The next group is committed as usual.
    commitScans(2);
    EXPECT_EQ(scansInFile(), 3);
}

INSTANTIATE_TEST_SUITE_P(OnEitherThread, FailedGroup, ::testing::Values(2, 20));

} // namespace
