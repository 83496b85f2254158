#include "core/videzer_database.h"

#include "core/base/scan_time_reader.h"
#include "core/diag_log.h"
#include "core/wal_checkpointer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <nlohmann/json.hpp>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr const char *createSettings =
    "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)";
constexpr const char *createBatches =
    "CREATE TABLE batches (name TEXT PRIMARY KEY, sort_order INTEGER NOT NULL DEFAULT 0)";
constexpr const char *createScans =
    "CREATE TABLE scans (id TEXT PRIMARY KEY, batch_name TEXT NOT NULL, raw_value TEXT NOT NULL, "
    "raw_bytes BLOB, symbology TEXT NOT NULL, device_name TEXT NOT NULL, "
    "device_id TEXT NOT NULL DEFAULT '', scanned_at TEXT NOT NULL, "
    "scan_count INTEGER NOT NULL DEFAULT 1)";
constexpr const char *createRules =
    "CREATE TABLE rules (id TEXT PRIMARY KEY, "
    "sort_order INTEGER NOT NULL DEFAULT 0, data_json TEXT NOT NULL)";
constexpr const char *exportConfigsColumns =
    " export_configs (id TEXT PRIMARY KEY, sort_order INTEGER NOT NULL DEFAULT 0, "
    "data_json TEXT NOT NULL)";
constexpr const char *createDeviceMetadata =
    "CREATE TABLE device_metadata (device_id TEXT PRIMARY KEY, "
    "device_name TEXT NOT NULL DEFAULT '', os TEXT NOT NULL DEFAULT '', "
    "local_ip TEXT NOT NULL DEFAULT '')";
constexpr const char *createDeviceWorkflows =
    "CREATE TABLE device_workflows (device_id TEXT PRIMARY KEY, workflow_ids TEXT NOT NULL)";

constexpr const char *scanColumns =
    "id, raw_value, raw_bytes, symbology, device_name, device_id, scanned_at, scan_count";

// SQLite rejects statements with more variables than this; longer id lists are
// deleted in chunks inside one transaction.
constexpr int maxIdsPerStatement = 500;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString textOf(const SQLite::Column &column)
{
    const char *text = column.getText();
    return QString::fromUtf8(text, column.getBytes());
}

// Direct column access for the hot loop of loading scans; "" for NULL.
std::string_view textView(sqlite3_stmt *row, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(row, column));
    return text ? std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(row, column)))
                : std::string_view();
}

QString qtext(sqlite3_stmt *row, int column)
{
    const std::string_view view = textView(row, column);
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

QString describe(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// Resets a cached statement after each use, also when the use throws, so the
// next call starts from a clean statement.
class StatementUse {
public:
    explicit StatementUse(SQLite::Statement &statement) : m_statement(statement) {}
    ~StatementUse() { m_statement.tryReset(); }
    StatementUse(const StatementUse &) = delete;
    StatementUse &operator=(const StatementUse &) = delete;
    SQLite::Statement *operator->() { return &m_statement; }
    SQLite::Statement &operator*() { return m_statement; }

private:
    SQLite::Statement &m_statement;
};

// Makes a few statements one unit, inside or outside an open transaction:
// released on success, undone and released when the scope is left by a throw.
class Savepoint {
public:
    Savepoint(SQLite::Database &db, std::string name) : m_db(db), m_name(std::move(name))
    {
        m_db.exec("SAVEPOINT " + m_name);
    }
    ~Savepoint()
    {
        if (!m_released) {
            m_db.tryExec("ROLLBACK TO " + m_name);
            m_db.tryExec("RELEASE " + m_name);
        }
    }
    Savepoint(const Savepoint &) = delete;
    Savepoint &operator=(const Savepoint &) = delete;
    void release()
    {
        m_db.exec("RELEASE " + m_name);
        m_released = true;
    }

private:
    SQLite::Database &m_db;
    std::string m_name;
    bool m_released = false;
};

// Hashes std::string keys and looks them up by std::string_view.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// Loaded scans repeat the same symbologies and device names and ids many times;
// sharing one QString per distinct text keeps a large store small in memory.
class StringPool {
public:
    QString get(sqlite3_stmt *row, int column)
    {
        const std::string_view view = textView(row, column);
        // A column usually holds a handful of texts: comparing against those
        // is cheaper than hashing.
        for (const auto &[text, value] : m_few) {
            if (text == view) {
                return value;
            }
        }
        QString value = QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
        if (m_few.size() < fewEntries) {
            m_few.emplace_back(std::string(view), value);
            return value;
        }
        const auto it = m_pool.find(view);
        if (it != m_pool.end()) {
            return it->second;
        }
        if (m_pool.size() < maxEntries) {
            m_pool.emplace(std::string(view), value);
        }
        return value;
    }

private:
    static constexpr size_t fewEntries = 8;
    static constexpr size_t maxEntries = 4096;
    std::vector<std::pair<std::string, QString>> m_few;
    std::unordered_map<std::string, QString, TextHash, std::equal_to<>> m_pool;
};

// Reads the first columns of a scan row (in the order of scanColumns, starting at
// `first`) into a ScanEntry.
class ScanReader {
public:
    explicit ScanReader(const QString &filePath) : m_filePath(filePath) {}

    // Fills the default-made `entry` in place: the lists of a large store are
    // built without a temporary scan per row.
    void readInto(ScanEntry &entry, sqlite3_stmt *row, int first)
    {
        entry.id = qtext(row, first);
        entry.rawValue = qtext(row, first + 1);
        if (sqlite3_column_type(row, first + 2) != SQLITE_NULL) {
            const char *data = static_cast<const char *>(sqlite3_column_blob(row, first + 2));
            entry.rawBytes = QByteArray(data, sqlite3_column_bytes(row, first + 2));
        }
        entry.symbology = m_symbologies.get(row, first + 3);
        entry.deviceName = m_deviceNames.get(row, first + 4);
        entry.deviceId = m_deviceIds.get(row, first + 5);
        const std::string_view scannedAt = textView(row, first + 6);
        const std::optional<ScanTime> time = m_times.read(scannedAt);
        if (!time) {
            throw DatabaseError(QStringLiteral("%1: scan %2 has a scanned_at that is not an "
                                               "ISO-8601 time: \"%3\"")
                                    .arg(m_filePath, entry.id, qtext(row, first + 6))
                                    .toStdString());
        }
        entry.scannedAt = *time;
        entry.scanCount = sqlite3_column_int(row, first + 7);
    }

private:
    ScanTimeReader m_times;
    QString m_filePath;
    StringPool m_symbologies;
    StringPool m_deviceNames;
    StringPool m_deviceIds;
};

} // namespace

namespace {

// A statement used through the C interface, for the loops that read every stored
// scan at start-up, where the wrapper's per-column objects are measurable.
class RawStatement {
public:
    RawStatement(sqlite3 *db, const std::string &sql)
    {
        const int rc = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr);
        if (rc != SQLITE_OK) {
            throw SQLite::Exception(db, rc);
        }
        m_db = db;
    }
    ~RawStatement() { sqlite3_finalize(m_statement); }
    RawStatement(const RawStatement &) = delete;
    RawStatement &operator=(const RawStatement &) = delete;

    sqlite3_stmt *get() const { return m_statement; }
    void bindText(int index, const std::string &text)
    {
        check(sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
    }
    // True while there is a row; throws on an error.
    bool step()
    {
        const int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc != SQLITE_DONE) {
            check(rc);
        }
        return false;
    }
    void reset() { sqlite3_reset(m_statement); }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK) {
            throw SQLite::Exception(m_db, rc);
        }
    }

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_statement = nullptr;
};

// Resets a raw statement after use, also when the use throws.
struct RawUse {
    RawStatement &statement;
    ~RawUse() { statement.reset(); }
};

} // namespace

struct VidezerDatabase::Statements {
    std::unique_ptr<RawStatement> loadScans, loadAllScans;
    std::unique_ptr<SQLite::Statement> loadSettings, setSetting, deleteSetting, loadBatchNames,
        upsertBatch, deleteBatchScans, deleteBatchRow, upsertScan, deleteScanById, deleteScansChunk,
        loadWorkflows, upsertWorkflow, deleteWorkflow, loadExportConfigs, upsertExportConfig,
        deleteExportConfig, loadDeviceMetadata, upsertDeviceMetadata, loadDeviceWorkflows,
        upsertDeviceWorkflows, deleteDeviceWorkflows;
};

namespace {

// The cached statement in `slot`, prepared on first use.
StatementUse prepared(SQLite::Database &db, std::unique_ptr<SQLite::Statement> &slot,
                      const std::string &sql)
{
    if (!slot) {
        slot = std::make_unique<SQLite::Statement>(db, sql);
    }
    return StatementUse(*slot);
}

// Runs one operation and turns every failure into a DatabaseError that names the
// file and the operation.
template <typename F>
auto guarded(const QString &filePath, const char *operation, F &&body) -> decltype(body())
{
    try {
        return body();
    } catch (const DatabaseError &) {
        throw;
    } catch (const std::exception &error) {
        throw DatabaseError(QStringLiteral("%1: %2 failed: %3")
                                .arg(filePath, QLatin1String(operation), describe(error))
                                .toStdString());
    }
}

} // namespace

VidezerDatabase::VidezerDatabase(QString filePath, DiagLog *log)
    : m_filePath(std::move(filePath)), m_log(log ? log : &DiagLog::instance()),
      m_statements(std::make_unique<Statements>())
{
}

VidezerDatabase::~VidezerDatabase()
{
    // The checkpoint thread ends first, so that closing the connection (the last
    // one) copies the log back and removes it. Statements must be finalized
    // before their connection closes.
    m_checkpointer.reset();
    m_statements.reset();
}

SQLite::Database &VidezerDatabase::db()
{
    if (!m_db) {
        throw DatabaseError(
            QStringLiteral("%1: the database is not open").arg(m_filePath).toStdString());
    }
    return *m_db;
}

// Rejects a file that is not SQLite or was written by a newer schema before
// anything writes to it: switching to WAL alone would already change its header.
void VidezerDatabase::checkExistingFile() const
{
    QFile file(m_filePath);
    if (!file.exists() || file.size() == 0) {
        return;
    }
    const auto reject = [this](const QString &reason) {
        throw DatabaseError(QStringLiteral("Cannot open the station database %1: %2. The file "
                                           "was left unchanged.")
                                .arg(QDir::toNativeSeparators(m_filePath), reason)
                                .toStdString());
    };
    if (!file.open(QIODevice::ReadOnly)) {
        reject(QStringLiteral("the file cannot be read (%1)").arg(file.errorString()));
    }
    static const QByteArray magic("SQLite format 3\0", 16);
    const QByteArray header = file.read(100);
    file.close();
    if (header.size() < 100 || !header.startsWith(magic)) {
        reject(QStringLiteral("it is not a SQLite database"));
    }
    const QFileInfo wal(m_filePath + QStringLiteral("-wal"));
    const bool walHasPages = wal.exists() && wal.size() > 0;
    int version = 0;
    try {
        // Read-only, so nothing is recovered or converted. Without a write-ahead
        // log the file is opened as immutable, which creates no side files; with
        // one, the current version may sit in that log and must be read through it.
        const std::string name =
            walHasPages
                ? utf8(m_filePath)
                : "file:" + QUrl::toPercentEncoding(m_filePath, "/").toStdString() + "?immutable=1";
        SQLite::Database reader(name, SQLite::OPEN_READONLY | SQLite::OPEN_URI);
        reader.execAndGet("SELECT count(*) FROM sqlite_master");
        version = reader.execAndGet("PRAGMA user_version").getInt();
    } catch (const SQLite::Exception &error) {
        const int code = error.getErrorCode();
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
            reject(QStringLiteral("it is not a SQLite database or is damaged (%1)")
                       .arg(describe(error)));
        }
        // Anything else (a lock, a journal to recover) is for the read-write open.
        return;
    }
    if (version > schemaVersion) {
        reject(QStringLiteral("it was written by a newer version of Tarnwick Videzer (schema "
                              "version %1; this version reads up to %2)")
                   .arg(version)
                   .arg(schemaVersion));
    }
    if (version < 0) {
        reject(QStringLiteral("its schema version %1 is not valid").arg(version));
    }
}

void VidezerDatabase::open()
{
    const QFileInfo info(m_filePath);
    if (!QDir().mkpath(info.absolutePath())) {
        throw DatabaseError(QStringLiteral("Cannot create the folder %1 for the station database")
                                .arg(QDir::toNativeSeparators(info.absolutePath()))
                                .toStdString());
    }
    checkExistingFile();
    m_checkpointer.reset();
    guarded(m_filePath, "open", [&] {
        m_statements = std::make_unique<Statements>();
        m_db = std::make_unique<SQLite::Database>(
            utf8(m_filePath), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
        m_db->setBusyTimeout(5000);
        m_db->exec("PRAGMA journal_mode=WAL");
        m_db->exec("PRAGMA synchronous=NORMAL");
        // Deleted rows are overwritten, so a secret moved out of the settings table
        // does not linger in free pages of the file.
        m_db->exec("PRAGMA secure_delete=ON");
        const int version = m_db->execAndGet("PRAGMA user_version").getInt();
        SQLite::Transaction transaction(*m_db);
        if (version == 0) {
            createSchema();
        } else if (version < schemaVersion) {
            upgradeSchema(version);
        }
        if (version != schemaVersion) {
            m_db->exec("PRAGMA user_version = " + std::to_string(schemaVersion));
        }
        transaction.commit();
    });
    try {
        m_checkpointer = std::make_unique<WalCheckpointer>(m_db->getHandle(), utf8(m_filePath));
    } catch (const std::exception &e) {
        m_log->log(QStringLiteral("Database: checkpoints stay inside commits (%1)")
                       .arg(QString::fromUtf8(e.what())));
    }
}

void VidezerDatabase::openReadOnly()
{
    if (!QFileInfo::exists(m_filePath)) {
        throw DatabaseError(QStringLiteral("There is no station database at %1 yet")
                                .arg(QDir::toNativeSeparators(m_filePath))
                                .toStdString());
    }
    checkExistingFile();
    int version = 0;
    guarded(m_filePath, "open", [&] {
        m_statements = std::make_unique<Statements>();
        m_db = std::make_unique<SQLite::Database>(utf8(m_filePath),
                                                  SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX);
        m_db->setBusyTimeout(5000);
        version = m_db->execAndGet("PRAGMA user_version").getInt();
    });
    if (version != schemaVersion) {
        m_db.reset();
        throw DatabaseError(QStringLiteral("The station database %1 has not been brought up to "
                                           "date yet; start the station once")
                                .arg(QDir::toNativeSeparators(m_filePath))
                                .toStdString());
    }
}

void VidezerDatabase::createSchema()
{
    m_db->exec(createSettings);
    m_db->exec(createBatches);
    m_db->exec(createScans);
    m_db->exec(createRules);
    m_db->exec(std::string("CREATE TABLE") + exportConfigsColumns);
    m_db->exec(createDeviceMetadata);
    m_db->exec(createDeviceWorkflows);
}

void VidezerDatabase::upgradeSchema(int oldVersion)
{
    if (oldVersion < 2) {
        m_db->exec(std::string("CREATE TABLE IF NOT EXISTS") + exportConfigsColumns);
    }
    if (oldVersion < 3) {
        m_db->exec("CREATE TABLE IF NOT EXISTS device_metadata (device_name TEXT PRIMARY KEY, "
                   "os TEXT NOT NULL DEFAULT '', local_ip TEXT NOT NULL DEFAULT '')");
        m_db->exec("CREATE TABLE IF NOT EXISTS device_workflows (device_name TEXT PRIMARY KEY, "
                   "workflow_ids TEXT NOT NULL)");
    }
    if (oldVersion < 4) {
        // Devices used to be keyed by name; those records cannot be carried over.
        m_db->exec("ALTER TABLE scans ADD COLUMN device_id TEXT NOT NULL DEFAULT ''");
        m_db->exec("DROP TABLE IF EXISTS device_metadata");
        m_db->exec(createDeviceMetadata);
        m_db->exec("DROP TABLE IF EXISTS device_workflows");
        m_db->exec(createDeviceWorkflows);
    }
    if (oldVersion < 5) {
        m_db->exec("ALTER TABLE scans ADD COLUMN raw_bytes BLOB");
    }
}

QMap<QString, QString> VidezerDatabase::loadSettings()
{
    return guarded(m_filePath, "loadSettings", [&] {
        StatementUse query =
            prepared(db(), m_statements->loadSettings, "SELECT key, value FROM settings");
        QMap<QString, QString> settings;
        while (query->executeStep()) {
            const SQLite::Column key = query->getColumn(0);
            const SQLite::Column value = query->getColumn(1);
            if (!key.isText() || !value.isText()) {
                throw DatabaseError(
                    QStringLiteral("%1: a settings row holds a value that is not text (key %2)")
                        .arg(m_filePath, textOf(key))
                        .toStdString());
            }
            settings.insert(textOf(key), textOf(value));
        }
        return settings;
    });
}

void VidezerDatabase::setSetting(const QString &key, const QString &value)
{
    guarded(m_filePath, "setSetting", [&] {
        StatementUse write = prepared(db(), m_statements->setSetting,
                                      "INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)");
        write->bind(1, utf8(key));
        write->bind(2, utf8(value));
        write->exec();
    });
}

void VidezerDatabase::deleteSetting(const QString &key)
{
    guarded(m_filePath, "deleteSetting", [&] {
        StatementUse write =
            prepared(db(), m_statements->deleteSetting, "DELETE FROM settings WHERE key = ?");
        write->bind(1, utf8(key));
        write->exec();
    });
}

QStringList VidezerDatabase::loadBatchNames()
{
    return guarded(m_filePath, "loadBatchNames", [&] {
        StatementUse query = prepared(db(), m_statements->loadBatchNames,
                                      "SELECT name FROM batches ORDER BY sort_order ASC");
        QStringList names;
        while (query->executeStep()) {
            names.append(textOf(query->getColumn(0)));
        }
        return names;
    });
}

void VidezerDatabase::upsertBatch(const QString &name, int sortOrder)
{
    guarded(m_filePath, "upsertBatch", [&] {
        StatementUse write =
            prepared(db(), m_statements->upsertBatch,
                     "INSERT OR REPLACE INTO batches (name, sort_order) VALUES (?, ?)");
        write->bind(1, utf8(name));
        write->bind(2, sortOrder);
        write->exec();
    });
}

void VidezerDatabase::deleteBatch(const QString &name)
{
    guarded(m_filePath, "deleteBatch", [&] {
        Savepoint transaction(db(), "delete_batch");
        {
            StatementUse scans = prepared(db(), m_statements->deleteBatchScans,
                                          "DELETE FROM scans WHERE batch_name = ?");
            scans->bind(1, utf8(name));
            scans->exec();
        }
        {
            StatementUse batch =
                prepared(db(), m_statements->deleteBatchRow, "DELETE FROM batches WHERE name = ?");
            batch->bind(1, utf8(name));
            batch->exec();
        }
        transaction.release();
    });
}

// Rows come in rowid order, which is the order of their last insert: a scan that
// was replaced by a counted repeat comes after the scans written before it.
QList<ScanEntry> VidezerDatabase::loadScans(const QString &batchName)
{
    return guarded(m_filePath, "loadScans", [&] {
        auto &slot = m_statements->loadScans;
        if (!slot) {
            slot = std::make_unique<RawStatement>(
                db().getHandle(), std::string("SELECT ") + scanColumns +
                                      " FROM scans WHERE batch_name = ? ORDER BY rowid");
        }
        const RawUse use{*slot};
        slot->bindText(1, utf8(batchName));
        ScanReader reader(m_filePath);
        QList<ScanEntry> scans;
        while (slot->step()) {
            reader.readInto(scans.emplaceBack(), slot->get(), 0);
        }
        return scans;
    });
}

QHash<QString, qsizetype> VidezerDatabase::countScansByBatch()
{
    return guarded(m_filePath, "countScansByBatch", [&] {
        SQLite::Statement query(db(), "SELECT batch_name, count(*) FROM scans GROUP BY batch_name");
        QHash<QString, qsizetype> counts;
        while (query.executeStep()) {
            counts.insert(textOf(query.getColumn(0)), query.getColumn(1).getInt64());
        }
        return counts;
    });
}

QHash<QString, QList<ScanEntry>> VidezerDatabase::loadAllScans()
{
    return guarded(m_filePath, "loadAllScans", [&] {
        auto &slot = m_statements->loadAllScans;
        if (!slot) {
            slot = std::make_unique<RawStatement>(db().getHandle(),
                                                  std::string("SELECT batch_name, ") + scanColumns +
                                                      " FROM scans ORDER BY rowid");
        }
        const RawUse use{*slot};
        ScanReader reader(m_filePath);
        // Rows of all batches come interleaved. A row finds its batch's list by
        // the stored bytes of the name, so no name is converted or hashed as a
        // QString per row; texts that decode alike share one list.
        std::vector<std::pair<QString, QList<ScanEntry>>> groups;
        std::unordered_map<std::string, size_t, TextHash, std::equal_to<>> groupOfText;
        QHash<QString, size_t> groupOfName;
        std::string currentText;
        size_t current = 0;
        while (slot->step()) {
            const std::string_view text = textView(slot->get(), 0);
            if (groups.empty() || text != currentText) {
                auto it = groupOfText.find(text);
                if (it == groupOfText.end()) {
                    const QString name =
                        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
                    auto named = groupOfName.constFind(name);
                    if (named == groupOfName.constEnd()) {
                        groups.emplace_back(name, QList<ScanEntry>());
                        named = groupOfName.insert(name, groups.size() - 1);
                    }
                    it = groupOfText.emplace(std::string(text), *named).first;
                }
                current = it->second;
                currentText.assign(text);
            }
            reader.readInto(groups[current].second.emplaceBack(), slot->get(), 1);
        }
        QHash<QString, QList<ScanEntry>> scans;
        scans.reserve(static_cast<qsizetype>(groups.size()));
        for (auto &[name, list] : groups) {
            scans.insert(name, std::move(list));
        }
        return scans;
    });
}

void VidezerDatabase::upsertScan(const QString &batchName, const ScanEntry &entry)
{
    guarded(m_filePath, "upsertScan", [&] {
        StatementUse write =
            prepared(db(), m_statements->upsertScan,
                     "INSERT OR REPLACE INTO scans (id, batch_name, raw_value, raw_bytes, "
                     "symbology, device_name, device_id, scanned_at, scan_count) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        write->bind(1, utf8(entry.id));
        write->bind(2, utf8(batchName));
        write->bind(3, utf8(entry.rawValue));
        if (entry.rawBytes) {
            // constData() is never null, so an empty payload stays an empty BLOB.
            write->bind(4, static_cast<const void *>(entry.rawBytes->constData()),
                        static_cast<int>(entry.rawBytes->size()));
        } else {
            write->bind(4);
        }
        write->bind(5, utf8(entry.symbology));
        write->bind(6, utf8(entry.deviceName));
        write->bind(7, utf8(entry.deviceId));
        write->bind(8, utf8(entry.scannedAt.toIso()));
        write->bind(9, entry.scanCount);
        write->exec();
    });
}

void VidezerDatabase::deleteScanById(const QString &id)
{
    guarded(m_filePath, "deleteScanById", [&] {
        StatementUse write =
            prepared(db(), m_statements->deleteScanById, "DELETE FROM scans WHERE id = ?");
        write->bind(1, utf8(id));
        write->exec();
    });
}

void VidezerDatabase::deleteScansById(const QStringList &ids)
{
    if (ids.isEmpty()) {
        return;
    }
    guarded(m_filePath, "deleteScansById", [&] {
        const auto statementFor = [](qsizetype count) {
            std::string sql = "DELETE FROM scans WHERE id IN (";
            for (qsizetype i = 0; i < count; ++i) {
                sql += i == 0 ? "?" : ", ?";
            }
            return sql + ")";
        };
        Savepoint transaction(db(), "delete_scans");
        for (qsizetype start = 0; start < ids.size(); start += maxIdsPerStatement) {
            const qsizetype count = std::min<qsizetype>(maxIdsPerStatement, ids.size() - start);
            std::unique_ptr<SQLite::Statement> oneOff;
            SQLite::Statement *statement;
            if (count == maxIdsPerStatement) {
                if (!m_statements->deleteScansChunk) {
                    m_statements->deleteScansChunk =
                        std::make_unique<SQLite::Statement>(db(), statementFor(count));
                }
                statement = m_statements->deleteScansChunk.get();
            } else {
                oneOff = std::make_unique<SQLite::Statement>(db(), statementFor(count));
                statement = oneOff.get();
            }
            StatementUse write(*statement);
            for (qsizetype i = 0; i < count; ++i) {
                write->bind(static_cast<int>(i + 1), utf8(ids.at(start + i)));
            }
            write->exec();
        }
        transaction.release();
    });
}

void VidezerDatabase::clearBatchScans(const QString &name)
{
    guarded(m_filePath, "clearBatchScans", [&] {
        StatementUse write = prepared(db(), m_statements->deleteBatchScans,
                                      "DELETE FROM scans WHERE batch_name = ?");
        write->bind(1, utf8(name));
        write->exec();
    });
}

namespace {

// Decodes the JSON rows of `rules` or `export_configs`. A row that does not decode
// is skipped and logged, so one damaged record does not stop the station; the row
// itself stays in the file.
template <typename Record>
QList<Record> decodeRecords(SQLite::Statement &query, DiagLog &log, const QString &filePath,
                            const QString &table)
{
    QList<Record> records;
    while (query.executeStep()) {
        const QString id = textOf(query.getColumn(0));
        const SQLite::Column data = query.getColumn(1);
        try {
            const Json json = json::parse(QByteArray(data.getText(), data.getBytes()));
            if (!json.is_object()) {
                throw std::runtime_error("data_json is not a JSON object");
            }
            records.append(Record::fromJson(json));
        } catch (const std::exception &error) {
            log.err(QStringLiteral("database"),
                    QStringLiteral("skipped row %1 of %2 in %3: %4")
                        .arg(id, table, QDir::toNativeSeparators(filePath), describe(error)));
        }
    }
    return records;
}

} // namespace

QList<Workflow> VidezerDatabase::loadWorkflows()
{
    return guarded(m_filePath, "loadWorkflows", [&] {
        StatementUse query = prepared(db(), m_statements->loadWorkflows,
                                      "SELECT id, data_json FROM rules ORDER BY sort_order ASC");
        return decodeRecords<Workflow>(*query, *m_log, m_filePath, QStringLiteral("rules"));
    });
}

void VidezerDatabase::upsertWorkflow(const Workflow &workflow, int sortOrder)
{
    guarded(m_filePath, "upsertWorkflow", [&] {
        StatementUse write =
            prepared(db(), m_statements->upsertWorkflow,
                     "INSERT OR REPLACE INTO rules (id, sort_order, data_json) VALUES (?, ?, ?)");
        write->bind(1, utf8(workflow.id));
        write->bind(2, sortOrder);
        write->bind(3, json::dump(workflow.toJson()).toStdString());
        write->exec();
    });
}

void VidezerDatabase::deleteWorkflow(const QString &id)
{
    guarded(m_filePath, "deleteWorkflow", [&] {
        StatementUse write =
            prepared(db(), m_statements->deleteWorkflow, "DELETE FROM rules WHERE id = ?");
        write->bind(1, utf8(id));
        write->exec();
    });
}

QList<ExportConfig> VidezerDatabase::loadExportConfigs()
{
    return guarded(m_filePath, "loadExportConfigs", [&] {
        StatementUse query =
            prepared(db(), m_statements->loadExportConfigs,
                     "SELECT id, data_json FROM export_configs ORDER BY sort_order ASC");
        return decodeRecords<ExportConfig>(*query, *m_log, m_filePath,
                                           QStringLiteral("export_configs"));
    });
}

void VidezerDatabase::upsertExportConfig(const ExportConfig &config, int sortOrder)
{
    guarded(m_filePath, "upsertExportConfig", [&] {
        StatementUse write = prepared(
            db(), m_statements->upsertExportConfig,
            "INSERT OR REPLACE INTO export_configs (id, sort_order, data_json) VALUES (?, ?, ?)");
        write->bind(1, utf8(config.id));
        write->bind(2, sortOrder);
        write->bind(3, json::dump(config.toJson()).toStdString());
        write->exec();
    });
}

void VidezerDatabase::deleteExportConfig(const QString &id)
{
    guarded(m_filePath, "deleteExportConfig", [&] {
        StatementUse write = prepared(db(), m_statements->deleteExportConfig,
                                      "DELETE FROM export_configs WHERE id = ?");
        write->bind(1, utf8(id));
        write->exec();
    });
}

QMap<QString, DeviceMetadata> VidezerDatabase::loadDeviceMetadata()
{
    return guarded(m_filePath, "loadDeviceMetadata", [&] {
        StatementUse query =
            prepared(db(), m_statements->loadDeviceMetadata,
                     "SELECT device_id, device_name, os, local_ip FROM device_metadata");
        QMap<QString, DeviceMetadata> devices;
        while (query->executeStep()) {
            DeviceMetadata record;
            record.name = textOf(query->getColumn(1));
            record.os = textOf(query->getColumn(2));
            record.ip = textOf(query->getColumn(3));
            devices.insert(textOf(query->getColumn(0)), record);
        }
        return devices;
    });
}

void VidezerDatabase::upsertDeviceMetadata(const QString &deviceId, const QString &name,
                                           const QString &os, const QString &ip)
{
    guarded(m_filePath, "upsertDeviceMetadata", [&] {
        StatementUse write = prepared(db(), m_statements->upsertDeviceMetadata,
                                      "INSERT OR REPLACE INTO device_metadata (device_id, "
                                      "device_name, os, local_ip) VALUES (?, ?, ?, ?)");
        write->bind(1, utf8(deviceId));
        write->bind(2, utf8(name));
        write->bind(3, utf8(os));
        write->bind(4, utf8(ip));
        write->exec();
    });
}

QMap<QString, QStringList> VidezerDatabase::loadDeviceWorkflows()
{
    return guarded(m_filePath, "loadDeviceWorkflows", [&] {
        StatementUse query = prepared(db(), m_statements->loadDeviceWorkflows,
                                      "SELECT device_id, workflow_ids FROM device_workflows");
        QMap<QString, QStringList> assignments;
        while (query->executeStep()) {
            const QString key = textOf(query->getColumn(0));
            const SQLite::Column data = query->getColumn(1);
            QStringList ids;
            bool valid = false;
            try {
                const Json json = json::parse(QByteArray(data.getText(), data.getBytes()));
                valid = json.is_array();
                for (auto item = json.begin(); valid && item != json.end(); ++item) {
                    valid = item->is_string();
                    if (valid) {
                        ids.append(json::toQString(item->get<std::string>()));
                    }
                }
            } catch (const Json::exception &) {
                valid = false;
            }
            if (!valid) {
                throw DatabaseError(QStringLiteral("%1: the workflow assignment of device \"%2\" "
                                                   "is not a JSON array of texts")
                                        .arg(m_filePath, key)
                                        .toStdString());
            }
            assignments.insert(key, ids);
        }
        return assignments;
    });
}

void VidezerDatabase::upsertDeviceWorkflows(const QString &deviceKey, const QStringList &ids)
{
    guarded(m_filePath, "upsertDeviceWorkflows", [&] {
        StatementUse write = prepared(
            db(), m_statements->upsertDeviceWorkflows,
            "INSERT OR REPLACE INTO device_workflows (device_id, workflow_ids) VALUES (?, ?)");
        write->bind(1, utf8(deviceKey));
        write->bind(2, json::dump(json::fromStringList(ids)).toStdString());
        write->exec();
    });
}

void VidezerDatabase::deleteDeviceWorkflows(const QString &deviceKey)
{
    guarded(m_filePath, "deleteDeviceWorkflows", [&] {
        StatementUse write = prepared(db(), m_statements->deleteDeviceWorkflows,
                                      "DELETE FROM device_workflows WHERE device_id = ?");
        write->bind(1, utf8(deviceKey));
        write->exec();
    });
}

void VidezerDatabase::resetAllData()
{
    guarded(m_filePath, "resetAllData", [&] {
        Savepoint transaction(db(), "reset_all");
        for (const char *table : {"scans", "batches", "rules", "export_configs", "device_metadata",
                                  "device_workflows"}) {
            db().exec(std::string("DELETE FROM ") + table);
        }
        transaction.release();
    });
}

void VidezerDatabase::beginGroup()
{
    guarded(m_filePath, "begin", [&] { db().exec("BEGIN"); });
}

void VidezerDatabase::commitGroup()
{
    guarded(m_filePath, "commit", [&] { db().exec("COMMIT"); });
}

void VidezerDatabase::rollbackGroup() noexcept
{
    if (m_db && inGroup()) {
        m_db->tryExec("ROLLBACK");
    }
}

bool VidezerDatabase::inGroup() const
{
    return m_db && sqlite3_get_autocommit(m_db->getHandle()) == 0;
}

void VidezerDatabase::atomically(const std::function<void()> &body)
{
    guarded(m_filePath, "atomically", [&] {
        Savepoint savepoint(db(), "atomically");
        body();
        savepoint.release();
    });
}
