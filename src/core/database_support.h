#pragma once

// What the parts of VidezerDatabase share: statement handling, error wrapping and
// the cached statements. Included only by the database's own source files.

#include "core/videzer_database.h"

#include <QString>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <memory>
#include <string>

namespace dbsupport {

inline std::string utf8(const QString &text)
{
    return text.toStdString();
}

inline QString textOf(const SQLite::Column &column)
{
    const char *text = column.getText();
    return QString::fromUtf8(text, column.getBytes());
}

inline QString describe(const std::exception &error)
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

// The cached statement in `slot`, prepared on first use.
inline StatementUse prepared(SQLite::Database &db, std::unique_ptr<SQLite::Statement> &slot,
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
                                .toStdString(),
                            error.what());
    }
}

} // namespace dbsupport

struct VidezerDatabase::Statements {
    std::unique_ptr<dbsupport::RawStatement> loadScans, loadAllScans;
    std::unique_ptr<SQLite::Statement> loadSettings, setSetting, deleteSetting, loadBatchNames,
        upsertBatch, deleteBatchScans, deleteBatchRow, upsertScan, deleteScanById, deleteScansChunk,
        loadWorkflows, upsertWorkflow, deleteWorkflow, loadExportConfigs, upsertExportConfig,
        deleteExportConfig, loadDeviceMetadata, upsertDeviceMetadata, loadDeviceWorkflows,
        upsertDeviceWorkflows, deleteDeviceWorkflows;
};
