#include "core/videzer_database.h"

#include "core/database_support.h"
#include "core/diag_log.h"
#include "core/wal_checkpointer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <SQLiteCpp/Transaction.h>

#include <utility>

using namespace dbsupport;

namespace {

// How long a statement waits for a lock another connection holds.
constexpr int kBusyTimeoutMs = 5000;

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
constexpr const char *createExportConfigs =
    "CREATE TABLE export_configs (id TEXT PRIMARY KEY, sort_order INTEGER NOT NULL DEFAULT 0, "
    "data_json TEXT NOT NULL)";
// Version 1 files lack the table.
constexpr const char *addExportConfigs =
    "CREATE TABLE IF NOT EXISTS export_configs (id TEXT PRIMARY KEY, "
    "sort_order INTEGER NOT NULL DEFAULT 0, data_json TEXT NOT NULL)";
constexpr const char *createDeviceMetadata =
    "CREATE TABLE device_metadata (device_id TEXT PRIMARY KEY, "
    "device_name TEXT NOT NULL DEFAULT '', os TEXT NOT NULL DEFAULT '', "
    "local_ip TEXT NOT NULL DEFAULT '')";
constexpr const char *createDeviceWorkflows =
    "CREATE TABLE device_workflows (device_id TEXT PRIMARY KEY, workflow_ids TEXT NOT NULL)";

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
        m_db->setBusyTimeout(kBusyTimeoutMs);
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
        m_db->setBusyTimeout(kBusyTimeoutMs);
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
    m_db->exec(createExportConfigs);
    m_db->exec(createDeviceMetadata);
    m_db->exec(createDeviceWorkflows);
}

void VidezerDatabase::upgradeSchema(int oldVersion)
{
    if (oldVersion < 2) {
        m_db->exec(addExportConfigs);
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
    guarded(m_filePath, "begin", [&] { db().exec("BEGIN IMMEDIATE"); });
}

bool VidezerDatabase::beginGroupIfFree()
{
    return guarded(m_filePath, "begin", [&] {
        SQLite::Database &connection = db();
        connection.setBusyTimeout(0);
        const int rc =
            sqlite3_exec(connection.getHandle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        connection.setBusyTimeout(kBusyTimeoutMs);
        if ((rc & 0xff) == SQLITE_BUSY) {
            return false;
        }
        if (rc != SQLITE_OK) {
            throw SQLite::Exception(connection.getHandle(), rc);
        }
        return true;
    });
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

bool VidezerDatabase::checkpointInPlaceDue(int pages) const
{
    return m_checkpointer && m_checkpointer->copyInPlaceDue(pages);
}

void VidezerDatabase::atomically(const std::function<void()> &body)
{
    guarded(m_filePath, "atomically", [&] {
        Savepoint savepoint(db(), "atomically");
        body();
        savepoint.release();
    });
}
