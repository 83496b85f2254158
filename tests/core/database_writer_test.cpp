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
    // Commits `count` scans of about 3 KB as one group and returns the thread
    // that wrote them.
    std::thread::id commitScans(int count)
    {
        std::thread::id writtenOn;
        std::vector<DatabaseWriter::Write> writes;
        for (int i = 0; i < count; ++i, ++m_next) {
            writes.push_back({"scan", [this, &writtenOn, n = m_next](VidezerDatabase &db) {
                                  ScanEntry entry;
                                  entry.id = QStringLiteral("scan-%1").arg(n);
                                  entry.rawValue = QString(3000, QLatin1Char('x'));
                                  entry.scannedAt =
                                      ScanTime::fromMicroseconds(1'700'000'000'000'000, false);
                                  db.upsertScan(QStringLiteral("Default"), entry);
                                  writtenOn = std::this_thread::get_id();
                              }});
        }
        bool failed = false;
        m_writer.submit(std::move(writes),
                        [&failed](const auto &failures) { failed = !failures.empty(); });
        m_writer.waitIdle();
        m_writer.deliverFinished();
        EXPECT_FALSE(failed);
        return writtenOn;
    }

    QTemporaryDir m_dir;
    VidezerDatabase m_database{m_dir.filePath(QStringLiteral("videzer.db"))};
    DatabaseWriter m_writer{opened(m_database), nullptr};
    int m_next = 0;
};

TEST_F(DatabaseWriterTest, ACommitThatMayCopyTheLogInPlaceLeavesTheSubmittersThread)
{
    // A small group is the submitter's own while the log is short.
    EXPECT_EQ(commitScans(1), std::this_thread::get_id());

    // A reader keeps the log from being copied and started afresh, so it grows
    // towards the limit at which a commit copies it in place.
    SQLite::Database reader(m_database.filePath().toStdString(), SQLite::OPEN_READONLY);
    SQLite::Transaction reading(reader);
    reader.execAndGet("SELECT count(*) FROM scans");
    for (int i = 0; i < 1000 && !m_database.checkpointInPlaceDue(); ++i) {
        commitScans(64);
    }
    ASSERT_TRUE(m_database.checkpointInPlaceDue());

    EXPECT_NE(commitScans(1), std::this_thread::get_id());
    EXPECT_EQ(m_database.loadScans(QStringLiteral("Default")).size(), m_next);
}

} // namespace
