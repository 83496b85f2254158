#include "core/wal_checkpointer.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

class WalCheckpointerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_db.exec("PRAGMA journal_mode=WAL");
        m_db.exec("PRAGMA synchronous=NORMAL");
        m_db.exec("CREATE TABLE t (id TEXT PRIMARY KEY, v TEXT)");
    }

    // One commit of `rows` rows whose keys land all over the index, as phone-made
    // scan ids do, so that each commit dirties many pages.
    void commitRows(int rows)
    {
        SQLite::Transaction transaction(m_db);
        SQLite::Statement insert(m_db, "INSERT INTO t VALUES (?, ?)");
        for (int i = 0; i < rows; ++i, ++m_next) {
            insert.bind(1, std::to_string(std::hash<int>{}(m_next)*2654435761u) + "-" +
                               std::to_string(m_next));
            insert.bind(2, std::string(200, 'v'));
            insert.exec();
            insert.reset();
        }
        transaction.commit();
    }

    qint64 logBytes() const { return QFileInfo(QString::fromStdString(m_path + "-wal")).size(); }

    int rowCount()
    {
        SQLite::Database reader(m_path, SQLite::OPEN_READONLY);
        return reader.execAndGet("SELECT count(*) FROM t").getInt();
    }

    // Rows in the database file read without its log; -1 while a copy into it
    // is under way and the file reads as damaged, or before the table is in it.
    int rowsInFileAlone()
    {
        try {
            SQLite::Database reader("file:" + m_path + "?immutable=1",
                                    SQLite::OPEN_READONLY | SQLite::OPEN_URI);
            return reader.execAndGet("SELECT count(*) FROM t").getInt();
        } catch (const SQLite::Exception &) {
            return -1;
        }
    }

    QTemporaryDir m_dir;
    std::string m_path = m_dir.filePath(QStringLiteral("c.db")).toStdString();
    SQLite::Database m_db{m_path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};
    int m_next = 0;
};

TEST_F(WalCheckpointerTest, CopiesTheLogBackOnItsOwnThreadOnceCommitsPause)
{
    WalCheckpointer checkpointer(m_db.getHandle(), m_path, 50);
    for (int i = 0; i < 20; ++i) {
        commitRows(40);
    }
    // Alone more than 50 pages: the last commit asks for a copy even when the
    // thread has just emptied the log (a log shorter than that stays as it is).
    commitRows(1500);
    constexpr int rows = 20 * 40 + 1500;
    // The copy is the thread's own: once it is done, the database file alone,
    // read without its log, holds every row.
    checkpointer.waitUntilIdle();
    ASSERT_EQ(rowsInFileAlone(), rows);

    // Everything copied, the next commit starts the log afresh instead of growing it.
    int logged = -1;
    int copied = -1;
    sqlite3_wal_checkpoint_v2(m_db.getHandle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged,
                              &copied);
    EXPECT_EQ(logged, copied);
    const qint64 before = logBytes();
    commitRows(1);
    EXPECT_LE(logBytes(), before);
    EXPECT_EQ(rowCount(), rows + 1);
}

TEST_F(WalCheckpointerTest, CommitsThatNeverPauseStillKeepTheLogBounded)
{
    constexpr int inPlace = 400;
    WalCheckpointer checkpointer(m_db.getHandle(), m_path, 50, inPlace);
    qint64 largest = 0;
    for (int i = 0; i < 300; ++i) {
        commitRows(40);
        largest = std::max(largest, logBytes());
    }
    // The log may pass the in-place limit while the thread copies, up to twice
    // that limit and a commit, but never grows with the total written (over
    // 1,000 pages here).
    EXPECT_LT(largest, qint64(2 * inPlace + 100) * 4096);
    EXPECT_EQ(rowCount(), 300 * 40);
}

TEST_F(WalCheckpointerTest, AnnouncesTheInPlaceCopyBeforeTheCommitThatMakesIt)
{
    constexpr int inPlace = 600;
    // The thread is never asked to copy: only a commit past the limit copies.
    WalCheckpointer checkpointer(m_db.getHandle(), m_path, 1'000'000, inPlace);
    // Ten rows with scattered keys change at most a table page and an index
    // page each.
    constexpr int tenRows = 20;
    EXPECT_FALSE(checkpointer.copyInPlaceDue(tenRows));
    // One commit of that many pages would reach the limit even in a short log.
    EXPECT_TRUE(checkpointer.copyInPlaceDue(inPlace));
    for (int i = 0; i < 1000 && !checkpointer.copyInPlaceDue(tenRows); ++i) {
        commitRows(10);
    }
    ASSERT_TRUE(checkpointer.copyInPlaceDue(tenRows));
    EXPECT_EQ(rowsInFileAlone(), -1); // announced before anything was copied

    for (int i = 0; i < 1000 && rowsInFileAlone() == -1; ++i) {
        commitRows(10);
    }
    ASSERT_GT(rowsInFileAlone(), 0);
    // The commit after the copy starts the log afresh.
    commitRows(1);
    EXPECT_FALSE(checkpointer.copyInPlaceDue(tenRows));
}

TEST_F(WalCheckpointerTest, TheWriterKeepsWorkingAfterTheCheckpointerIsGone)
{
    {
        WalCheckpointer checkpointer(m_db.getHandle(), m_path, 50);
        commitRows(100);
    }
    for (int i = 0; i < 50; ++i) {
        commitRows(40);
    }
    EXPECT_EQ(rowCount(), 100 + 50 * 40);
    // SQLite's own checkpoint is back: the log does not hold all 2,100 rows' pages.
    EXPECT_LT(logBytes(), qint64(1200) * 4096);
}

} // namespace
