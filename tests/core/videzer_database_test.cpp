#include "core/diag_log.h"
#include "core/videzer_database.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <gtest/gtest.h>

#include "file_size_limit.h"
#include <sys/resource.h>

#include <csignal>

namespace {

QString column(SQLite::Statement &query, int index)
{
    return QString::fromUtf8(query.getColumn(index).getText());
}

// Names of the tables in creation order.
QStringList tables(SQLite::Database &db)
{
    SQLite::Statement query(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                                "LIKE 'sqlite_%' ORDER BY rowid");
    QStringList names;
    while (query.executeStep()) {
        names << column(query, 0);
    }
    return names;
}

// One text per column: "name type notnull default pk".
QStringList columns(SQLite::Database &db, const char *table)
{
    SQLite::Statement query(db, std::string("PRAGMA table_info(") + table + ")");
    QStringList result;
    while (query.executeStep()) {
        result << QStringLiteral("%1 %2 %3 %4 %5")
                      .arg(column(query, 1), column(query, 2))
                      .arg(query.getColumn(3).getInt())
                      .arg(query.getColumn(4).isNull() ? QStringLiteral("-") : column(query, 4))
                      .arg(query.getColumn(5).getInt());
    }
    return result;
}

int userVersion(SQLite::Database &db)
{
    return db.execAndGet("PRAGMA user_version").getInt();
}

ScanEntry scan(const QString &id, const QString &value, qint64 usecs = 1'700'000'000'123'456LL,
               bool utc = false)
{
    ScanEntry entry;
    entry.id = id;
    entry.rawValue = value;
    entry.symbology = QStringLiteral("EAN-13");
    entry.deviceName = QStringLiteral("Pixel 8");
    entry.deviceId = QStringLiteral("device-1");
    entry.scannedAt = ScanTime::fromMicroseconds(usecs, utc);
    return entry;
}

QStringList ids(const QList<ScanEntry> &scans)
{
    QStringList result;
    for (const ScanEntry &s : scans) {
        result << s.id;
    }
    return result;
}

class VidezerDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("station/data/videzer.db"));
        qputenv("TEMP", m_dir.path().toUtf8());
        m_log.init();
        m_log.setEchoToStdout(false);
    }
    void TearDown() override { qunsetenv("TEMP"); }

    std::unique_ptr<VidezerDatabase> openDatabase()
    {
        auto db = std::make_unique<VidezerDatabase>(m_path, &m_log);
        db->open();
        return db;
    }

    SQLite::Database raw(int flags = SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
    {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        return SQLite::Database(m_path.toStdString(), flags);
    }

    QTemporaryDir m_dir;
    QString m_path;
    DiagLog m_log;
};

const QStringList v5Tables = {QStringLiteral("settings"),        QStringLiteral("batches"),
                              QStringLiteral("scans"),           QStringLiteral("rules"),
                              QStringLiteral("export_configs"),  QStringLiteral("device_metadata"),
                              QStringLiteral("device_workflows")};

const QStringList v5ScanColumns = {
    QStringLiteral("id TEXT 0 - 1"),           QStringLiteral("batch_name TEXT 1 - 0"),
    QStringLiteral("raw_value TEXT 1 - 0"),    QStringLiteral("raw_bytes BLOB 0 - 0"),
    QStringLiteral("symbology TEXT 1 - 0"),    QStringLiteral("device_name TEXT 1 - 0"),
    QStringLiteral("device_id TEXT 1 '' 0"),   QStringLiteral("scanned_at TEXT 1 - 0"),
    QStringLiteral("scan_count INTEGER 1 1 0")};

const QStringList v5DeviceMetadataColumns = {
    QStringLiteral("device_id TEXT 0 - 1"), QStringLiteral("device_name TEXT 1 '' 0"),
    QStringLiteral("os TEXT 1 '' 0"), QStringLiteral("local_ip TEXT 1 '' 0")};

const QStringList v5DeviceWorkflowsColumns = {QStringLiteral("device_id TEXT 0 - 1"),
                                              QStringLiteral("workflow_ids TEXT 1 - 0")};

TEST_F(VidezerDatabaseTest, FreshStartCreatesFolderAndVersionFiveSchema)
{
    openDatabase();
    ASSERT_TRUE(QFile::exists(m_path));
    SQLite::Database db = raw(SQLite::OPEN_READONLY);
    EXPECT_EQ(userVersion(db), 5);
    EXPECT_EQ(QString::fromStdString(db.execAndGet("PRAGMA journal_mode").getString()),
              QStringLiteral("wal"));
    EXPECT_EQ(tables(db), v5Tables);

    const struct {
        const char *table;
        QStringList columns;
    } expected[] = {
        {"settings", {QStringLiteral("key TEXT 0 - 1"), QStringLiteral("value TEXT 1 - 0")}},
        {"batches",
         {QStringLiteral("name TEXT 0 - 1"), QStringLiteral("sort_order INTEGER 1 0 0")}},
        {"scans", v5ScanColumns},
        {"rules",
         {QStringLiteral("id TEXT 0 - 1"), QStringLiteral("sort_order INTEGER 1 0 0"),
          QStringLiteral("data_json TEXT 1 - 0")}},
        {"export_configs",
         {QStringLiteral("id TEXT 0 - 1"), QStringLiteral("sort_order INTEGER 1 0 0"),
          QStringLiteral("data_json TEXT 1 - 0")}},
        {"device_metadata", v5DeviceMetadataColumns},
        {"device_workflows", v5DeviceWorkflowsColumns},
    };
    for (const auto &table : expected) {
        SCOPED_TRACE(table.table);
        EXPECT_EQ(columns(db, table.table), table.columns);
    }
    SQLite::Statement extras(db, "SELECT count(*) FROM sqlite_master WHERE type IN ('index', "
                                 "'trigger') AND name NOT LIKE 'sqlite_autoindex_%'");
    ASSERT_TRUE(extras.executeStep());
    EXPECT_EQ(extras.getColumn(0).getInt(), 0);
}

TEST_F(VidezerDatabaseTest, ReopeningKeepsEverything)
{
    {
        auto db = openDatabase();
        db->setSetting(QStringLiteral("port"), QStringLiteral("7411"));
        db->upsertBatch(QStringLiteral("Default"), 0);
        db->upsertScan(QStringLiteral("Default"), scan(QStringLiteral("a"), QStringLiteral("1")));
    }
    auto db = openDatabase();
    EXPECT_EQ(db->loadSettings().value(QStringLiteral("port")), QStringLiteral("7411"));
    EXPECT_EQ(db->loadBatchNames(), QStringList{QStringLiteral("Default")});
    EXPECT_EQ(ids(db->loadScans(QStringLiteral("Default"))), QStringList{QStringLiteral("a")});
}

// ---- upgrades ---------------------------------------------------------------

struct UpgradeCase {
    int version;
    bool keepsDevices; // device rows written under this version survive
};

class VidezerDatabaseUpgrade : public VidezerDatabaseTest,
                               public ::testing::WithParamInterface<UpgradeCase> {
protected:
    // Builds a file as the given schema version left it, with rows in every table
    // that version had.
    void buildOldFile(int version)
    {
        SQLite::Database db = raw();
        db.exec("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
        db.exec(
            "CREATE TABLE batches (name TEXT PRIMARY KEY, sort_order INTEGER NOT NULL DEFAULT 0)");
        std::string scans = "CREATE TABLE scans (id TEXT PRIMARY KEY, batch_name TEXT NOT NULL, "
                            "raw_value TEXT NOT NULL, symbology TEXT NOT NULL, "
                            "device_name TEXT NOT NULL, scanned_at TEXT NOT NULL, "
                            "scan_count INTEGER NOT NULL DEFAULT 1";
        if (version >= 4) {
            scans += ", device_id TEXT NOT NULL DEFAULT ''";
        }
        db.exec(scans + ")");
        db.exec("CREATE TABLE rules (id TEXT PRIMARY KEY, sort_order INTEGER NOT NULL DEFAULT 0, "
                "data_json TEXT NOT NULL)");
        if (version >= 2) {
            db.exec("CREATE TABLE export_configs (id TEXT PRIMARY KEY, sort_order INTEGER NOT NULL "
                    "DEFAULT 0, data_json TEXT NOT NULL)");
            db.exec(
                "INSERT INTO export_configs VALUES ('e1', 0, '{\"id\":\"e1\",\"name\":\"Mine\"}')");
        }
        if (version == 3) {
            db.exec("CREATE TABLE device_metadata (device_name TEXT PRIMARY KEY, os TEXT NOT NULL "
                    "DEFAULT '', local_ip TEXT NOT NULL DEFAULT '')");
            db.exec("CREATE TABLE device_workflows (device_name TEXT PRIMARY KEY, workflow_ids "
                    "TEXT NOT NULL)");
            db.exec("INSERT INTO device_metadata VALUES ('Pixel', 'android', '10.0.0.5')");
            db.exec("INSERT INTO device_workflows VALUES ('Pixel', '[\"w1\"]')");
        }
        if (version == 4) {
            db.exec("CREATE TABLE device_metadata (device_id TEXT PRIMARY KEY, device_name TEXT "
                    "NOT NULL DEFAULT '', os TEXT NOT NULL DEFAULT '', local_ip TEXT NOT NULL "
                    "DEFAULT '')");
            db.exec("CREATE TABLE device_workflows (device_id TEXT PRIMARY KEY, workflow_ids TEXT "
                    "NOT NULL)");
            db.exec("INSERT INTO device_metadata VALUES ('dev-1', 'Pixel', 'android', '10.0.0.5')");
            db.exec("INSERT INTO device_workflows VALUES ('dev-1', '[\"w1\"]')");
        }
        db.exec("INSERT INTO settings VALUES ('port', '7500')");
        db.exec("INSERT INTO batches VALUES ('Default', 0), ('Inbound', 1)");
        const char *insertScan = version >= 4 ? "INSERT INTO scans VALUES (?, ?, ?, 'QR', 'Pixel', "
                                                "'2026-03-07T09:05:00.123', 2, 'dev-1')"
                                              : "INSERT INTO scans VALUES (?, ?, ?, 'QR', 'Pixel', "
                                                "'2026-03-07T09:05:00.123', 2)";
        for (const auto &[id, batch, value] :
             {std::tuple{"s1", "Default", "A"}, {"s2", "Inbound", "B"}, {"s3", "Default", "C"}}) {
            SQLite::Statement insert(db, insertScan);
            insert.bind(1, id);
            insert.bind(2, batch);
            insert.bind(3, value);
            insert.exec();
        }
        db.exec("INSERT INTO rules VALUES ('w1', 0, '" +
                json::dump(Workflow(QStringLiteral("Type it"), QStringLiteral("w1")).toJson())
                    .toStdString() +
                "')");
        db.exec("PRAGMA user_version = " + std::to_string(version));
    }
};

TEST_P(VidezerDatabaseUpgrade, BringsFileToVersionFiveKeepingRows)
{
    const UpgradeCase c = GetParam();
    buildOldFile(c.version);
    auto db = openDatabase();

    {
        SQLite::Database check = raw(SQLite::OPEN_READONLY);
        EXPECT_EQ(userVersion(check), 5);
        QStringList expectedTables = v5Tables;
        QStringList actualTables = tables(check);
        expectedTables.sort();
        actualTables.sort();
        EXPECT_EQ(actualTables, expectedTables);
        // Added columns come last; earlier ones keep their place.
        QStringList scanColumns = columns(check, "scans");
        EXPECT_EQ(scanColumns.takeLast(), QStringLiteral("raw_bytes BLOB 0 - 0"));
        EXPECT_EQ(scanColumns.takeLast(), QStringLiteral("device_id TEXT 1 '' 0"));
        EXPECT_EQ(columns(check, "device_metadata"), v5DeviceMetadataColumns);
        EXPECT_EQ(columns(check, "device_workflows"), v5DeviceWorkflowsColumns);
    }

    EXPECT_EQ(db->loadSettings().value(QStringLiteral("port")), QStringLiteral("7500"));
    EXPECT_EQ(db->loadBatchNames(),
              (QStringList{QStringLiteral("Default"), QStringLiteral("Inbound")}));
    const QList<ScanEntry> scans = db->loadScans(QStringLiteral("Default"));
    ASSERT_EQ(ids(scans), (QStringList{QStringLiteral("s1"), QStringLiteral("s3")}));
    EXPECT_EQ(scans[0].rawValue, QStringLiteral("A"));
    EXPECT_EQ(scans[0].scanCount, 2);
    EXPECT_FALSE(scans[0].rawBytes.has_value());
    EXPECT_EQ(scans[0].deviceId, c.version >= 4 ? QStringLiteral("dev-1") : QString());
    EXPECT_EQ(scans[0].scannedAt.toIso(), QStringLiteral("2026-03-07T09:05:00.123"));
    ASSERT_EQ(db->loadWorkflows().size(), 1);
    EXPECT_EQ(db->loadWorkflows()[0].name, QStringLiteral("Type it"));
    EXPECT_EQ(db->loadExportConfigs().size(), c.version >= 2 ? 1 : 0);
    EXPECT_EQ(db->loadDeviceMetadata().size(), c.keepsDevices ? 1 : 0);
    EXPECT_EQ(db->loadDeviceWorkflows().size(), c.keepsDevices ? 1 : 0);

    // The upgraded file takes the new columns.
    ScanEntry withBytes = scan(QStringLiteral("s4"), QStringLiteral("D"));
    withBytes.rawBytes = QByteArray("\x01\x02", 2);
    db->upsertScan(QStringLiteral("Inbound"), withBytes);
    db->upsertDeviceMetadata(QStringLiteral("dev-2"), QStringLiteral("Zebra"),
                             QStringLiteral("android"), QStringLiteral("10.0.0.6"));
    EXPECT_EQ(db->loadScans(QStringLiteral("Inbound")).last(), withBytes);
}

INSTANTIATE_TEST_SUITE_P(FromOlderVersions, VidezerDatabaseUpgrade,
                         ::testing::Values(UpgradeCase{1, false}, UpgradeCase{2, false},
                                           UpgradeCase{3, false}, UpgradeCase{4, true}),
                         [](const auto &info) {
                             return "Version" + std::to_string(info.param.version);
                         });

// ---- files that must not be opened ------------------------------------------

struct BadFileCase {
    const char *name;
    const char *reason; // part of the message
    std::function<void(const QString &path)> make;
};

class VidezerDatabaseBadFile : public VidezerDatabaseTest,
                               public ::testing::WithParamInterface<BadFileCase> {};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST_P(VidezerDatabaseBadFile, StopsWithMessageAndLeavesFileUntouched)
{
    const BadFileCase c = GetParam();
    c.make(m_path);
    const QByteArray before = readAll(m_path);
    ASSERT_FALSE(before.isEmpty());

    VidezerDatabase db(m_path, &m_log);
    try {
        db.open();
        FAIL() << "open accepted the file";
    } catch (const DatabaseError &error) {
        const QString message = QString::fromUtf8(error.what());
        EXPECT_TRUE(message.contains(m_path)) << error.what();
        EXPECT_TRUE(message.contains(QLatin1String(c.reason))) << error.what();
    }
    EXPECT_EQ(readAll(m_path), before);
    EXPECT_FALSE(QFile::exists(m_path + QStringLiteral("-wal")));
    EXPECT_FALSE(QFile::exists(m_path + QStringLiteral("-journal")));
}

void makeNewerSchema(const QString &path, bool wal)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    if (wal) {
        db.exec("PRAGMA journal_mode=WAL");
    }
    db.exec("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    db.exec("CREATE TABLE future_things (x)");
    db.exec("PRAGMA user_version = 6");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VidezerDatabaseBadFile,
    ::testing::Values(BadFileCase{"TextFile", "not a SQLite database",
                                  [](const QString &p) {
                                      QByteArray text;
                                      for (int i = 0; i < 50; ++i) {
                                          text += "station notes, line of plain text\n";
                                      }
                                      writeBytes(p, text);
                                  }},
                      BadFileCase{
                          "ShortGarbage", "not a SQLite database",
                          [](const QString &p) { writeBytes(p, QByteArray("SQLite format 3")); }},
                      BadFileCase{"DamagedBody", "damaged",
                                  [](const QString &p) {
                                      QByteArray bytes("SQLite format 3\0", 16);
                                      bytes += QByteArray(4096 - 16, '\xA5');
                                      writeBytes(p, bytes);
                                  }},
                      BadFileCase{"NewerSchema", "newer version",
                                  [](const QString &p) { makeNewerSchema(p, false); }},
                      BadFileCase{"NewerSchemaInWalMode", "newer version",
                                  [](const QString &p) { makeNewerSchema(p, true); }}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- operations ---------------------------------------------------------------

TEST_F(VidezerDatabaseTest, SettingsAreReplacedAndDeletedByKey)
{
    auto db = openDatabase();
    db->setSetting(QStringLiteral("port"), QStringLiteral("7400"));
    db->setSetting(QStringLiteral("port"), QStringLiteral("7401"));
    db->setSetting(QStringLiteral("it's"), QStringLiteral("a'); DROP TABLE settings; --"));
    db->setSetting(QStringLiteral("googleClientSecret"), QStringLiteral("old"));
    db->deleteSetting(QStringLiteral("googleClientSecret"));
    const QMap<QString, QString> expected = {
        {QStringLiteral("port"), QStringLiteral("7401")},
        {QStringLiteral("it's"), QStringLiteral("a'); DROP TABLE settings; --")}};
    EXPECT_EQ(db->loadSettings(), expected);
}

TEST_F(VidezerDatabaseTest, BatchesLoadBySortOrderAndDeleteWithTheirScansOnly)
{
    auto db = openDatabase();
    db->upsertBatch(QStringLiteral("Third"), 5);
    db->upsertBatch(QStringLiteral("First"), 0);
    db->upsertBatch(QStringLiteral("Second"), 1);
    db->upsertBatch(QStringLiteral("Tie"), 1);
    db->upsertBatch(QStringLiteral("default"), 7);
    db->upsertBatch(QStringLiteral("Third"), 2); // replaced in place
    const QStringList names = db->loadBatchNames();
    ASSERT_EQ(names.size(), 5);
    EXPECT_EQ(names[0], QStringLiteral("First"));
    // Equal sort orders come in whatever order SQLite returns them.
    EXPECT_EQ(QSet<QString>(names.begin() + 1, names.begin() + 3),
              (QSet<QString>{QStringLiteral("Second"), QStringLiteral("Tie")}));
    EXPECT_EQ(names.mid(3), (QStringList{QStringLiteral("Third"), QStringLiteral("default")}));

    db->upsertScan(QStringLiteral("First"), scan(QStringLiteral("a"), QStringLiteral("1")));
    db->upsertScan(QStringLiteral("first"), scan(QStringLiteral("b"), QStringLiteral("2")));
    db->upsertScan(QStringLiteral("Second"), scan(QStringLiteral("c"), QStringLiteral("3")));
    // Batch names compare exactly: "first" is another batch than "First".
    db->deleteBatch(QStringLiteral("First"));
    EXPECT_FALSE(db->loadBatchNames().contains(QStringLiteral("First")));
    EXPECT_TRUE(db->loadScans(QStringLiteral("First")).isEmpty());
    EXPECT_EQ(ids(db->loadScans(QStringLiteral("first"))), QStringList{QStringLiteral("b")});
    EXPECT_EQ(ids(db->loadScans(QStringLiteral("Second"))), QStringList{QStringLiteral("c")});
}

TEST_F(VidezerDatabaseTest, ScanRowsRoundTripEveryField)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> bytes;
        qint64 usecs;
        bool utc;
        int count;
    } cases[] = {
        {"no bytes, local, milliseconds", std::nullopt, 1'772'874'300'123'000LL, false, 1},
        {"bytes with zero and high bytes, UTC, microseconds",
         QByteArray("\x00\xff\x1d\x04"
                    "abc",
                    7),
         1'772'874'300'123'456LL, true, 3},
        {"empty bytes", QByteArray(""), 1'772'874'300'000'001LL, false, 1},
    };
    auto db = openDatabase();
    QList<ScanEntry> written;
    int n = 0;
    for (const Case &c : cases) {
        ScanEntry entry = scan(QStringLiteral("id-%1").arg(n++),
                               QString::fromUtf8("Wert ü ✓ 🙂"), c.usecs, c.utc);
        entry.rawBytes = c.bytes;
        entry.scanCount = c.count;
        entry.deviceId = n == 2 ? QString() : QStringLiteral("dev-%1").arg(n);
        db->upsertScan(QStringLiteral("B"), entry);
        written << entry;
    }
    const QList<ScanEntry> loaded = db->loadScans(QStringLiteral("B"));
    ASSERT_EQ(loaded.size(), written.size());
    for (int i = 0; i < loaded.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(loaded[i], written[i]);
        EXPECT_EQ(loaded[i].rawBytes.has_value(), cases[i].bytes.has_value());
    }
    // The stored time is the ISO text of the record.
    SQLite::Database check = raw(SQLite::OPEN_READONLY);
    SQLite::Statement query(check,
                            "SELECT scanned_at, typeof(raw_bytes) FROM scans ORDER BY rowid");
    const char *expected[][2] = {{"2026-03-07T10:05:00.123", "null"},
                                 {"2026-03-07T09:05:00.123456Z", "blob"},
                                 {"2026-03-07T10:05:00.000001", "blob"}};
    for (const auto &row : expected) {
        ASSERT_TRUE(query.executeStep());
        EXPECT_EQ(column(query, 0), QLatin1String(row[0]));
        EXPECT_EQ(column(query, 1), QLatin1String(row[1]));
    }
}

// Loaded ids and values share storage blocks; each must still read as its own
// stored text decoded like QString::fromUtf8 and change without touching others.
TEST_F(VidezerDatabaseTest, LoadedTextsReadAsStoredAndChangeAlone)
{
    const std::string texts[] = {
        "4006381333931",
        "\xEF\xBB\xBFwith a byte-order mark",
        "bad \xC3\x28 and \xFF bytes",
        "Wert \xC3\xBC \xE2\x9C\x93 \xF0\x9F\x99\x82",
        std::string(5000, 'L'), // longer than a storage block's share
        "",
    };
    auto db = openDatabase();
    {
        SQLite::Database edit = raw();
        SQLite::Statement insert(edit, "INSERT INTO scans (id, batch_name, raw_value, symbology, "
                                       "device_name, scanned_at) VALUES (?, ?, ?, 'QR', 'd', "
                                       "'2026-03-07T09:05:00.000')");
        int n = 0;
        for (const std::string &text : texts) {
            for (const char *batch : {"A", "B"}) {
                insert.bind(1, text + "#" + std::to_string(n++));
                insert.bind(2, batch);
                insert.bind(3, text);
                insert.exec();
                insert.reset();
            }
        }
    }
    const auto expected = [&](size_t i) {
        return QString::fromUtf8(texts[i].data(), qsizetype(texts[i].size()));
    };
    const QHash<QString, QList<ScanEntry>> all = db->loadAllScans();
    for (QList<ScanEntry> scans :
         {db->loadScans(QStringLiteral("A")), all.value(QStringLiteral("A")),
          all.value(QStringLiteral("B"))}) {
        ASSERT_EQ(scans.size(), qsizetype(std::size(texts)));
        for (size_t i = 0; i < std::size(texts); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(scans[qsizetype(i)].rawValue, expected(i));
            EXPECT_TRUE(scans[qsizetype(i)].id.startsWith(expected(i) + u'#'));
            EXPECT_EQ(scans[qsizetype(i)].rawValue.utf16()[scans[qsizetype(i)].rawValue.size()], 0);
        }
        scans[0].rawValue.append(QStringLiteral("-changed"));
        scans[0].id.chop(1);
        EXPECT_EQ(scans[1].rawValue, expected(1));
        EXPECT_TRUE(scans[1].id.startsWith(expected(1) + u'#'));
    }
    // What the first list changed is its own copy.
    EXPECT_EQ(all.value(QStringLiteral("A")).at(0).rawValue, expected(0));
}

TEST_F(VidezerDatabaseTest, StoredTimesLoadAsWrittenAroundDaylightSavingChanges)
{
    // Tests run in Europe/Berlin: summer time starts 2026-03-29 02:00, ends 2026-10-25 03:00.
    const struct {
        const char *stored;
        const char *loaded;
    } cases[] = {
        {"2026-03-27T23:59:59.999999", "2026-03-27T23:59:59.999999"},
        {"2026-03-29T01:59:59.999999", "2026-03-29T01:59:59.999999"},
        {"2026-03-29T03:00:00.000", "2026-03-29T03:00:00.000"},
        {"2026-03-29T10:00:00.000", "2026-03-29T10:00:00.000"},
        {"2026-10-25T01:30:00.250", "2026-10-25T01:30:00.250"},
        {"2026-10-25T10:00:00.000", "2026-10-25T10:00:00.000"},
        {"2026-10-28T00:00:00.000", "2026-10-28T00:00:00.000"},
        {"2026-12-31T23:59:59.999999", "2026-12-31T23:59:59.999999"},
        {"2026-06-15T08:00:00.000", "2026-06-15T08:00:00.000"},
        {"2026-07-01T12:00:00.000Z", "2026-07-01T12:00:00.000Z"},
        {"1969-07-20T20:17:40.000", "1969-07-20T20:17:40.000"},
        // Other ISO-8601 forms, as an older version or another tool may have written.
        {"2026-03-07T09:05:00+01:00", "2026-03-07T08:05:00.000Z"},
        {"2026-03-07 09:05", "2026-03-07T09:05:00.000"},
        {"2026-08-01T09:05:00.1234567", "2026-08-01T09:05:00.123457"},
    };
    auto db = openDatabase();
    {
        SQLite::Database edit = raw();
        int n = 0;
        for (const auto &c : cases) {
            SQLite::Statement insert(edit, "INSERT INTO scans (id, batch_name, raw_value, "
                                           "symbology, device_name, scanned_at) VALUES (?, 'B', "
                                           "'v', 'QR', 'd', ?)");
            insert.bind(1, std::to_string(n++));
            insert.bind(2, c.stored);
            insert.exec();
        }
    }
    const QList<ScanEntry> perBatch = db->loadScans(QStringLiteral("B"));
    const QList<ScanEntry> onePass = db->loadAllScans().value(QStringLiteral("B"));
    ASSERT_EQ(perBatch.size(), std::size(cases));
    ASSERT_EQ(onePass, perBatch);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].stored);
        EXPECT_EQ(perBatch[i].scannedAt.toIso(), QLatin1String(cases[i].loaded));
        // The same instant as the general parser gives.
        EXPECT_EQ(perBatch[i].scannedAt, ScanTime::parseIso(QLatin1String(cases[i].stored)));
    }
}

// Every time a sender may give is stored in a form that reads back as the same
// instant, zone flag included, after the station starts again.
TEST_F(VidezerDatabaseTest, AcceptedTimesLoadBackAfterReopening)
{
    const char *sent[] = {
        "+294247-01-10T04:00:54.775807Z",
        "+294247-01-10T05:00:54.775807",
        "-290308-12-21T19:59:05.225Z",
        "-290308-12-21T20:52:33.225",
        "0000-01-01T00:00:00Z",
        "0000-06-30T23:59:59.999999",
        "-0044-03-15T12:00:00",
        "-000001-12-31T23:59:59.5Z",
        "1893-03-31T23:59:59",
        "9999-12-31T24:00:00Z",
        "+010000-01-01T00:00:00.000001",
        "1969-12-31T23:59:59.999999Z",
    };
    QList<ScanTime> accepted;
    {
        auto db = openDatabase();
        for (const char *text : sent) {
            const auto time = ScanTime::parseIso(QLatin1String(text));
            ASSERT_TRUE(time) << text;
            ScanEntry entry = scan(QString::number(accepted.size()), QLatin1String(text));
            entry.scannedAt = *time;
            db->upsertScan(QStringLiteral("B"), entry);
            accepted.append(*time);
        }
    }
    const QList<ScanEntry> loaded = openDatabase()->loadScans(QStringLiteral("B"));
    ASSERT_EQ(loaded.size(), accepted.size());
    for (qsizetype i = 0; i < loaded.size(); ++i) {
        SCOPED_TRACE(sent[i]);
        EXPECT_EQ(loaded[i].scannedAt, accepted[i]);
        EXPECT_EQ(loaded[i].scannedAt.toIso(), accepted[i].toIso());
    }
}

TEST_F(VidezerDatabaseTest, ReplacedScanLoadsLast)
{
    auto db = openDatabase();
    for (const char *id : {"first", "second", "third"}) {
        db->upsertScan(QStringLiteral("B"), scan(QLatin1String(id), QLatin1String(id)));
    }
    db->upsertScan(QStringLiteral("Other"), scan(QStringLiteral("x"), QStringLiteral("x")));
    ScanEntry repeat = scan(QStringLiteral("first"), QStringLiteral("first"));
    repeat.scanCount = 2;
    db->upsertScan(QStringLiteral("B"), repeat);

    const QList<ScanEntry> loaded = db->loadScans(QStringLiteral("B"));
    EXPECT_EQ(ids(loaded), (QStringList{QStringLiteral("second"), QStringLiteral("third"),
                                        QStringLiteral("first")}));
    EXPECT_EQ(loaded.last().scanCount, 2);

    const QHash<QString, QList<ScanEntry>> all = db->loadAllScans();
    EXPECT_EQ(all.size(), 2);
    EXPECT_EQ(all.value(QStringLiteral("B")), loaded);
    EXPECT_EQ(all.value(QStringLiteral("Other")), db->loadScans(QStringLiteral("Other")));
}

TEST_F(VidezerDatabaseTest, ScansAreDeletedByIdByListAndByBatch)
{
    auto db = openDatabase();
    QStringList many;
    for (int i = 0; i < 1203; ++i) {
        const QString id = QStringLiteral("m%1").arg(i);
        db->upsertScan(QStringLiteral("Many"), scan(id, id));
        if (i % 3 != 0) {
            many << id;
        }
    }
    many << QStringLiteral("not-stored") << QStringLiteral("m1"); // unknown and repeated ids
    for (const char *id : {"a", "b", "c"}) {
        db->upsertScan(QStringLiteral("Few"), scan(QLatin1String(id), QLatin1String(id)));
    }

    db->deleteScansById({});
    EXPECT_EQ(db->loadScans(QStringLiteral("Few")).size(), 3);
    db->deleteScanById(QStringLiteral("b"));
    EXPECT_EQ(ids(db->loadScans(QStringLiteral("Few"))),
              (QStringList{QStringLiteral("a"), QStringLiteral("c")}));

    db->deleteScansById(many);
    const QList<ScanEntry> left = db->loadScans(QStringLiteral("Many"));
    ASSERT_EQ(left.size(), 401);
    for (const ScanEntry &s : left) {
        EXPECT_EQ(s.id.mid(1).toInt() % 3, 0) << s.id.toStdString();
    }

    db->clearBatchScans(QStringLiteral("Many"));
    EXPECT_TRUE(db->loadScans(QStringLiteral("Many")).isEmpty());
    EXPECT_EQ(db->loadScans(QStringLiteral("Few")).size(), 2);
}

TEST_F(VidezerDatabaseTest, DeletingScansWithAnEmptyListRunsNothing)
{
    // Not even an open connection is needed when there is nothing to delete.
    VidezerDatabase db(m_path, &m_log);
    EXPECT_NO_THROW(db.deleteScansById({}));
    EXPECT_THROW(db.deleteScansById({QStringLiteral("x")}), DatabaseError);
}

TEST_F(VidezerDatabaseTest, WorkflowsAndExportConfigsStoreCompactJsonInSortOrder)
{
    auto db = openDatabase();
    const Workflow a(QStringLiteral("A"), QStringLiteral("wa"));
    const Workflow b(QStringLiteral("B"), QStringLiteral("wb"), false);
    db->upsertWorkflow(a, 1);
    db->upsertWorkflow(b, 0);
    EXPECT_EQ(db->loadWorkflows(), (QList<Workflow>{b, a}));
    db->upsertWorkflow(a, 0);
    db->upsertWorkflow(b, 1);
    EXPECT_EQ(db->loadWorkflows(), (QList<Workflow>{a, b}));
    db->deleteWorkflow(QStringLiteral("wa"));
    EXPECT_EQ(db->loadWorkflows(), QList<Workflow>{b});

    ExportConfig x;
    x.id = QStringLiteral("ex");
    x.name = QStringLiteral("CSV");
    ExportConfig y;
    y.id = QStringLiteral("ey");
    y.name = QStringLiteral("Sheet");
    db->upsertExportConfig(y, 1);
    db->upsertExportConfig(x, 0);
    QList<ExportConfig> configs = db->loadExportConfigs();
    ASSERT_EQ(configs.size(), 2);
    EXPECT_EQ(configs[0].id, QStringLiteral("ex"));
    EXPECT_EQ(configs[1].name, QStringLiteral("Sheet"));
    db->deleteExportConfig(QStringLiteral("ex"));
    EXPECT_EQ(db->loadExportConfigs().size(), 1);

    SQLite::Database check = raw(SQLite::OPEN_READONLY);
    EXPECT_EQ(QString::fromStdString(
                  check.execAndGet("SELECT data_json FROM rules WHERE id = 'wb'").getString()),
              json::dumpString(b.toJson()));
    EXPECT_EQ(QString::fromStdString(
                  check.execAndGet("SELECT data_json FROM export_configs").getString()),
              json::dumpString(y.toJson()));
}

TEST_F(VidezerDatabaseTest, DevicesAndAssignmentsRoundTrip)
{
    auto db = openDatabase();
    db->upsertDeviceMetadata(QStringLiteral("d1"), QStringLiteral("Pixel"),
                             QStringLiteral("android"), QStringLiteral("192.0.2.4"));
    db->upsertDeviceMetadata(QStringLiteral("d2"), QStringLiteral("iPhone"), QString(), QString());
    db->upsertDeviceMetadata(QStringLiteral("d1"), QStringLiteral("Pixel 8"),
                             QStringLiteral("android"), QStringLiteral("192.0.2.5"));
    const QMap<QString, DeviceMetadata> devices = {
        {QStringLiteral("d1"),
         {QStringLiteral("192.0.2.5"), QStringLiteral("Pixel 8"), QStringLiteral("android")}},
        {QStringLiteral("d2"), {QString(), QStringLiteral("iPhone"), QString()}}};
    EXPECT_EQ(db->loadDeviceMetadata(), devices);

    db->upsertDeviceWorkflows(QStringLiteral("d1"), {QStringLiteral("w2"), QStringLiteral("w1")});
    db->upsertDeviceWorkflows(QStringLiteral("Scanner by name"), {});
    db->upsertDeviceWorkflows(QStringLiteral("gone"), {QStringLiteral("w1")});
    db->deleteDeviceWorkflows(QStringLiteral("gone"));
    const QMap<QString, QStringList> assignments = {
        {QStringLiteral("d1"), {QStringLiteral("w2"), QStringLiteral("w1")}},
        {QStringLiteral("Scanner by name"), {}}};
    EXPECT_EQ(db->loadDeviceWorkflows(), assignments);
    SQLite::Database check = raw(SQLite::OPEN_READONLY);
    EXPECT_EQ(check.execAndGet("SELECT workflow_ids FROM device_workflows WHERE device_id = 'd1'")
                  .getString(),
              R"(["w2","w1"])");
}

TEST_F(VidezerDatabaseTest, ResetDeletesEverythingButSettings)
{
    auto db = openDatabase();
    db->setSetting(QStringLiteral("port"), QStringLiteral("7401"));
    db->upsertBatch(QStringLiteral("B"), 0);
    db->upsertScan(QStringLiteral("B"), scan(QStringLiteral("s"), QStringLiteral("v")));
    db->upsertWorkflow(Workflow(QStringLiteral("W")), 0);
    ExportConfig config;
    config.id = QStringLiteral("e");
    db->upsertExportConfig(config, 0);
    db->upsertDeviceMetadata(QStringLiteral("d"), QStringLiteral("n"), QString(), QString());
    db->upsertDeviceWorkflows(QStringLiteral("d"), {});
    db->resetAllData();

    EXPECT_EQ(db->loadSettings().size(), 1);
    EXPECT_TRUE(db->loadBatchNames().isEmpty());
    EXPECT_TRUE(db->loadAllScans().isEmpty());
    EXPECT_TRUE(db->loadWorkflows().isEmpty());
    EXPECT_TRUE(db->loadExportConfigs().isEmpty());
    EXPECT_TRUE(db->loadDeviceMetadata().isEmpty());
    EXPECT_TRUE(db->loadDeviceWorkflows().isEmpty());
}

// ---- rows that do not map -----------------------------------------------------

TEST_F(VidezerDatabaseTest, UndecodableWorkflowAndExportRowsAreSkippedAndLogged)
{
    auto db = openDatabase();
    const Workflow good(QStringLiteral("Good"), QStringLiteral("good"));
    db->upsertWorkflow(good, 3);
    ExportConfig goodConfig;
    goodConfig.id = QStringLiteral("good-export");
    db->upsertExportConfig(goodConfig, 3);
    {
        SQLite::Database edit = raw();
        const char *bad[][2] = {{"broken", "{not json"}, {"array", "[1, 2]"}, {"text", "\"hi\""}};
        int order = 0;
        for (const auto &row : bad) {
            for (const char *table : {"rules", "export_configs"}) {
                SQLite::Statement insert(edit, std::string("INSERT INTO ") + table +
                                                   " (id, sort_order, data_json) VALUES (?, ?, ?)");
                insert.bind(1, row[0]);
                insert.bind(2, order);
                insert.bind(3, row[1]);
                insert.exec();
            }
            ++order;
        }
    }
    EXPECT_EQ(db->loadWorkflows(), QList<Workflow>{good});
    ASSERT_EQ(db->loadExportConfigs().size(), 1);
    EXPECT_EQ(db->loadExportConfigs()[0].id, QStringLiteral("good-export"));

    const QString log = m_log.tail();
    for (const char *id : {"broken", "array", "text"}) {
        for (const char *table : {"rules", "export_configs"}) {
            SCOPED_TRACE(std::string(id) + " in " + table);
            EXPECT_TRUE(log.contains(QStringLiteral("ERROR database: skipped row %1 of %2")
                                         .arg(QLatin1String(id), QLatin1String(table))))
                << log.toStdString();
        }
    }
    // The rows stay in the file for a later version or a manual repair.
    SQLite::Database check = raw(SQLite::OPEN_READONLY);
    EXPECT_EQ(check.execAndGet("SELECT count(*) FROM rules").getInt(), 4);
}

TEST_F(VidezerDatabaseTest, RowsThatDoNotMapFailTheirLoad)
{
    struct Case {
        const char *name;
        const char *sql;
        std::function<void(VidezerDatabase &)> load;
        const char *message;
    } cases[] = {
        {"scan time",
         "INSERT INTO scans (id, batch_name, raw_value, symbology, device_name, scanned_at) "
         "VALUES ('bad', 'B', 'v', 'QR', 'd', 'yesterday')",
         [](VidezerDatabase &db) { db.loadScans(QStringLiteral("B")); }, "yesterday"},
        {"scan time in the one-pass load",
         "INSERT INTO scans (id, batch_name, raw_value, symbology, device_name, scanned_at) "
         "VALUES ('bad', 'B', 'v', 'QR', 'd', '2026-13-40')",
         [](VidezerDatabase &db) { db.loadAllScans(); }, "2026-13-40"},
        {"assignment not an array", "INSERT INTO device_workflows VALUES ('d', '{\"a\":1}')",
         [](VidezerDatabase &db) { db.loadDeviceWorkflows(); }, "\"d\""},
        {"assignment holding a number", "INSERT INTO device_workflows VALUES ('e', '[\"w\", 3]')",
         [](VidezerDatabase &db) { db.loadDeviceWorkflows(); }, "\"e\""},
        {"setting stored as a blob", "INSERT INTO settings VALUES ('port', x'00')",
         [](VidezerDatabase &db) { db.loadSettings(); }, "port"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_path);
        QFile::remove(m_path + QStringLiteral("-wal"));
        QFile::remove(m_path + QStringLiteral("-shm"));
        auto db = openDatabase();
        raw().exec(c.sql);
        try {
            c.load(*db);
            ADD_FAILURE() << "load accepted the row";
        } catch (const DatabaseError &error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QLatin1String(c.message)))
                << error.what();
        }
    }
}

// ---- the one-pass load of a large store -----------------------------------------

// Rows of three batches, interleaved as traffic leaves them, enough for the one-pass
// loader to hand them over in several parts; one value is larger than a part.
constexpr int kManyRows = 30000;

void writeManyRows(SQLite::Database &db)
{
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db, "INSERT INTO scans (id, batch_name, raw_value, raw_bytes, "
                                 "symbology, device_name, device_id, scanned_at, scan_count) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const char *batches[] = {"A", "Bé", "C"};
    for (int i = 0; i < kManyRows; ++i) {
        const std::string n = std::to_string(i);
        insert.bind(1, "id-" + n);
        insert.bind(2, batches[i % 3]);
        insert.bind(3, i == 12346 ? std::string(700 * 1024, 'v') : "value " + n + " ✓");
        if (i % 4 == 0) {
            insert.bind(4); // NULL
        } else if (i % 4 == 1) {
            insert.bind(4, "", 0);
        } else {
            insert.bind(4, n.data(), static_cast<int>(n.size()));
        }
        insert.bind(5, i % 2 ? "QR" : "EAN-13");
        insert.bind(6, "device " + std::to_string(i % 7));
        insert.bind(7, i % 5 ? "" : "id-of-" + std::to_string(i % 7));
        insert.bind(8, "2026-03-07T10:05:00." + std::to_string(100000 + i % 900000));
        insert.bind(9, 1 + i % 3);
        insert.exec();
        insert.reset();
    }
    transaction.commit();
}

TEST_F(VidezerDatabaseTest, OnePassLoadOfALargeStoreMatchesLoadsPerBatch)
{
    auto db = openDatabase();
    {
        SQLite::Database edit = raw();
        writeManyRows(edit);
    }
    const QHash<QString, QList<ScanEntry>> all = db->loadAllScans();
    ASSERT_EQ(all.size(), 3);
    qsizetype total = 0;
    for (const QString &name : {QStringLiteral("A"), QStringLiteral("Bé"), QStringLiteral("C")}) {
        SCOPED_TRACE(qPrintable(name));
        const QList<ScanEntry> perBatch = db->loadScans(name);
        EXPECT_EQ(all.value(name), perBatch);
        total += perBatch.size();
    }
    EXPECT_EQ(total, kManyRows);
    const QList<ScanEntry> b = all.value(QStringLiteral("Bé"));
    ASSERT_EQ(b.size(), kManyRows / 3);
    EXPECT_EQ(b[4115].rawValue.size(), 700 * 1024); // row 12346
    EXPECT_EQ(b[0].rawBytes, QByteArray(""));       // row 1: empty, but present
    EXPECT_FALSE(b[1].rawBytes.has_value());        // row 4
    EXPECT_EQ(b[2].rawBytes, QByteArray("7"));
    EXPECT_EQ(b[2].id, QStringLiteral("id-7"));
    EXPECT_EQ(b[2].scanCount, 2);
    EXPECT_EQ(b[3].deviceId, QStringLiteral("id-of-3")); // row 10
}

// A load that fails part-way, while the file is still being read, reports the
// failure, leaves nothing running and leaves the connection usable.
TEST_F(VidezerDatabaseTest, OnePassLoadFailingPartWayReportsAndRecovers)
{
    struct Case {
        const char *name;
        std::function<void(SQLite::Database &)> spoil;
        const char *message;
    } cases[] = {
        {"a bad time near the start",
         [](SQLite::Database &db) {
             db.exec("UPDATE scans SET scanned_at = 'soon' WHERE id = 'id-20'");
         },
         "soon"},
        {"a bad time near the end",
         [](SQLite::Database &db) {
             db.exec("UPDATE scans SET scanned_at = 'later' WHERE id = 'id-29990'");
         },
         "later"},
        {"a damaged page of the table", {}, "malformed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *suffix : {"", "-wal", "-shm"}) {
            QFile::remove(m_path + QLatin1String(suffix));
        }
        openDatabase();
        qint64 damagedPage = 0;
        {
            SQLite::Database edit = raw();
            writeManyRows(edit);
            if (c.spoil) {
                c.spoil(edit);
            } else {
                damagedPage = edit.execAndGet("SELECT pageno FROM dbstat WHERE name = 'scans' "
                                              "AND pagetype = 'leaf' LIMIT 1 OFFSET 400")
                                  .getInt64();
            }
        }
        if (damagedPage > 0) {
            QFile file(m_path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.seek((damagedPage - 1) * 4096 + 8));
            file.write(QByteArray(4000, '\xA5'));
        }
        auto db = openDatabase();
        try {
            db->loadAllScans();
            ADD_FAILURE() << "load accepted the store";
        } catch (const DatabaseError &error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QLatin1String(c.message)))
                << error.what();
        }
        db->setSetting(QStringLiteral("after"), QStringLiteral("v"));
        EXPECT_EQ(db->loadSettings().value(QStringLiteral("after")), QStringLiteral("v"));
    }
}

// ---- failing writes -------------------------------------------------------------

using vztest::FileSizeLimit;

TEST_F(VidezerDatabaseTest, FailingWriteThrowsAndConnectionRecovers)
{
    auto db = openDatabase();
    db->upsertBatch(QStringLiteral("B"), 0);
    {
        const FileSizeLimit full(QFileInfo(m_path + QStringLiteral("-wal")).size());
        ScanEntry big = scan(QStringLiteral("big"), QString(20000, QLatin1Char('x')));
        try {
            db->upsertScan(QStringLiteral("B"), big);
            FAIL() << "write succeeded on a full disk";
        } catch (const DatabaseError &error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QLatin1String("upsertScan")))
                << error.what();
        }
    }
    db->upsertScan(QStringLiteral("B"), scan(QStringLiteral("after"), QStringLiteral("v")));
    EXPECT_EQ(ids(db->loadScans(QStringLiteral("B"))), QStringList{QStringLiteral("after")});
}

} // namespace
