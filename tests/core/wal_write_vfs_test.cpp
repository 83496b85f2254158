#include "core/wal_write_vfs.h"

#include "file_size_limit.h"

#include <QFile>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>

namespace {

// What a connection writes through the file system, read back through SQLite's
// own: by a second connection while the writer is still open, and from a copy of
// the files taken right after the last commit, which is what a machine that
// stopped at that moment would find.
class WalWriteVfsTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_db.exec("PRAGMA journal_mode=WAL");
        m_db.exec("PRAGMA synchronous=NORMAL");
        m_db.exec("PRAGMA wal_autocheckpoint=0");
        m_db.exec("CREATE TABLE t (id TEXT PRIMARY KEY, v TEXT)");
    }

    // Keys spread over the whole index, as scan ids are, so that each row of a
    // commit dirties another page.
    void insertRows(int rows, int valueBytes = 100)
    {
        SQLite::Statement insert(m_db, "INSERT INTO t VALUES (?, ?)");
        for (int i = 0; i < rows; ++i, ++m_next) {
            insert.bind(1, std::to_string(std::hash<int>{}(m_next)*2654435761u) + "-" +
                               std::to_string(m_next));
            insert.bind(2, std::string(static_cast<size_t>(valueBytes), 'a' + m_next % 26));
            insert.exec();
            insert.reset();
        }
    }

    void commitRows(int rows, int valueBytes = 100)
    {
        m_db.exec("BEGIN");
        insertRows(rows, valueBytes);
        m_db.exec("COMMIT");
    }

    static std::string contents(SQLite::Database &db)
    {
        return db
            .execAndGet("SELECT count(*) || ':' || coalesce(sum(length(v)), 0) || ':' || "
                        "coalesce(max(id), '') FROM t")
            .getString();
    }

    std::string expected() { return contents(m_db); }
    SQLite::Database &db() { return m_db; }

    std::string readBySecondConnection()
    {
        SQLite::Database reader(m_path, SQLite::OPEN_READONLY);
        return contents(reader);
    }

    // Copies the database and its log (not the shared index, which a restart
    // rebuilds from the log, checking every frame's checksum). Taken before the
    // writer reads anything, as a read may write out what it holds back.
    QString takeCrashImage()
    {
        const QString copy = m_dir.filePath(QStringLiteral("image%1.db").arg(++m_images));
        const QString original = QString::fromStdString(m_path);
        EXPECT_TRUE(QFile::copy(original, copy));
        EXPECT_TRUE(QFile::copy(original + QStringLiteral("-wal"), copy + QStringLiteral("-wal")));
        return copy;
    }

    static std::string readImage(const QString &copy, std::string *integrity = nullptr)
    {
        SQLite::Database image(copy.toStdString(), SQLite::OPEN_READWRITE);
        if (integrity) {
            *integrity = image.execAndGet("PRAGMA integrity_check").getString();
        }
        return contents(image);
    }

protected:
    QTemporaryDir m_dir;
    std::string m_path = m_dir.filePath(QStringLiteral("w.db")).toStdString();
    SQLite::Database m_db{m_path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 0, walWriteVfs()};
    int m_next = 0;
    int m_images = 0;
};

struct Shape {
    const char *name;
    std::function<void(WalWriteVfsTest &)> run;
};

class WalWriteVfsShapes : public WalWriteVfsTest, public ::testing::WithParamInterface<Shape> {};

TEST_P(WalWriteVfsShapes, EveryCommitIsInTheFilesWhenItReturns)
{
    GetParam().run(*this);
    const QString image = takeCrashImage();
    const std::string seen = readBySecondConnection();
    const std::string rows = expected();
    EXPECT_EQ(seen, rows);
    std::string integrity;
    EXPECT_EQ(readImage(image, &integrity), rows);
    EXPECT_EQ(integrity, "ok");
    // The connection goes on writing after what it wrote.
    commitRows(3);
    const QString later = takeCrashImage();
    EXPECT_EQ(readImage(later), expected());
}

INSTANTIATE_TEST_SUITE_P(
    Transactions, WalWriteVfsShapes,
    ::testing::Values(Shape{"OneRowEach",
                            [](WalWriteVfsTest &s) {
                                for (int i = 0; i < 50; ++i) {
                                    s.commitRows(1);
                                }
                            }},
                      Shape{"ManyPagesEach",
                            [](WalWriteVfsTest &s) {
                                for (int i = 0; i < 20; ++i) {
                                    s.commitRows(25);
                                }
                            }},
                      // More than the gathered writes hold: written as the buffer fills.
                      Shape{"LargerThanTheBuffer",
                            [](WalWriteVfsTest &s) { s.commitRows(3000, 300); }},
                      // A cache of a few pages spills frames before the commit and writes
                      // some pages again in place, after which SQLite rewrites checksums.
                      Shape{"SpilledAndRewritten",
                            [](WalWriteVfsTest &s) {
                                s.db().exec("PRAGMA cache_size=5");
                                s.commitRows(5);
                                s.commitRows(2000);
                            }},
                      Shape{"RolledBackSpillThenCommits",
                            [](WalWriteVfsTest &s) {
                                s.db().exec("PRAGMA cache_size=5");
                                s.commitRows(10);
                                s.db().exec("BEGIN");
                                s.insertRows(2000);
                                s.db().exec("ROLLBACK");
                                s.commitRows(2);
                            }},
                      // The log starts again from its beginning over older frames.
                      Shape{"AfterTheLogRestarts",
                            [](WalWriteVfsTest &s) {
                                s.commitRows(400);
                                s.db().exec("PRAGMA wal_checkpoint(PASSIVE)");
                                s.commitRows(1);
                                s.commitRows(30);
                            }}),
    [](const ::testing::TestParamInfo<Shape> &info) { return std::string(info.param.name); });

TEST_F(WalWriteVfsTest, AFailedWriteFailsTheCommitAndLosesNothingCommitted)
{
    commitRows(20);
    const std::string before = expected();
    const qint64 logSize = QFile(QString::fromStdString(m_path + "-wal")).size();
    {
        // Room for about one more frame; the commit needs several.
        vztest::FileSizeLimit limit(static_cast<rlim_t>(logSize + 4096));
        m_db.exec("BEGIN");
        insertRows(10);
        EXPECT_THROW(m_db.exec("COMMIT"), SQLite::Exception);
        if (sqlite3_get_autocommit(m_db.getHandle()) == 0) {
            m_db.exec("ROLLBACK");
        }
    }
    EXPECT_EQ(readBySecondConnection(), before);
    EXPECT_EQ(expected(), before);
    commitRows(5);
    const QString image = takeCrashImage();
    std::string integrity;
    EXPECT_EQ(readImage(image, &integrity), expected());
    EXPECT_EQ(integrity, "ok");
    EXPECT_NE(expected(), before);
}

} // namespace
