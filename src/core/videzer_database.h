#pragma once

#include "core/base/scan_entry.h"
#include "export/records/export_config.h"
#include "workflow/records/workflow.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

namespace SQLite {
class Database;
}
class DiagLog;
class WalCheckpointer;

// Stored facts about one sending device.
struct DeviceMetadata {
    QString ip;
    QString name;
    QString os;

    bool operator==(const DeviceMetadata &other) const = default;
};

// Raised by every operation whose SQLite work failed. The text names the file
// and the operation; cause() is only the reason ("database is locked"), fit to
// show to a peer that must not learn where the station keeps its files.
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const std::string &message, std::string cause = {})
        : std::runtime_error(message), m_cause(cause.empty() ? message : std::move(cause))
    {
    }
    const std::string &cause() const { return m_cause; }

private:
    std::string m_cause;
};

// The station's SQLite store (videzer.db). One connection; every operation runs
// synchronously on the caller's thread, in the order called, so a write has
// reached the file (WAL) when the call returns.
class VidezerDatabase {
public:
    static constexpr int schemaVersion = 5;

    // `log` receives the lines about skipped rows; the process-wide log when null.
    explicit VidezerDatabase(QString filePath, DiagLog *log = nullptr);
    ~VidezerDatabase();
    VidezerDatabase(const VidezerDatabase &) = delete;
    VidezerDatabase &operator=(const VidezerDatabase &) = delete;

    // Creates the folder, opens or creates the file and brings it to version 5.
    // Throws DatabaseError when the file is not a SQLite database or was written
    // by a newer schema; such a file is left untouched.
    void open();
    // Opens the existing file for reading only, beside a station that may be
    // writing it (WAL readers do not block the writer). Nothing is created,
    // upgraded or written. Throws DatabaseError when the file is missing, is not
    // a station database, or is not at version 5.
    void openReadOnly();
    QString filePath() const { return m_filePath; }

    QMap<QString, QString> loadSettings();
    void setSetting(const QString &key, const QString &value);
    void deleteSetting(const QString &key);

    QStringList loadBatchNames();
    void upsertBatch(const QString &name, int sortOrder);
    void deleteBatch(const QString &name);

    QList<ScanEntry> loadScans(const QString &batchName);
    // Every stored scan in one pass, grouped by exact batch name; each list is in
    // the order loadScans gives for that batch. Start-up uses it so a large store
    // is read once rather than once per batch.
    QHash<QString, QList<ScanEntry>> loadAllScans();
    // The number of stored scans per exact batch name, without reading the scans.
    QHash<QString, qsizetype> countScansByBatch();
    void upsertScan(const QString &batchName, const ScanEntry &entry);
    void deleteScanById(const QString &id);
    void deleteScansById(const QStringList &ids);
    void clearBatchScans(const QString &name);

    QList<Workflow> loadWorkflows();
    void upsertWorkflow(const Workflow &workflow, int sortOrder);
    void deleteWorkflow(const QString &id);

    QList<ExportConfig> loadExportConfigs();
    void upsertExportConfig(const ExportConfig &config, int sortOrder);
    void deleteExportConfig(const QString &id);

    QMap<QString, DeviceMetadata> loadDeviceMetadata();
    void upsertDeviceMetadata(const QString &deviceId, const QString &name, const QString &os,
                              const QString &ip);

    QMap<QString, QStringList> loadDeviceWorkflows();
    void upsertDeviceWorkflows(const QString &deviceKey, const QStringList &ids);
    void deleteDeviceWorkflows(const QString &deviceKey);

    void resetAllData();

    // Group commit: the writes between beginGroup and commitGroup form one
    // transaction, which holds the file's write lock from its start. beginGroup
    // waits for a lock held by another connection up to the busy time-out;
    // beginGroupIfFree does not wait and answers false when the lock is held.
    // A failed commitGroup leaves the group open; rollbackGroup ends it without
    // its changes.
    void beginGroup();
    bool beginGroupIfFree();
    void commitGroup();
    void rollbackGroup() noexcept;
    // True while a transaction is open (SQLite may end one by itself when a
    // write fails hard, e.g. on a full disk).
    bool inGroup() const;
    // True when a commit that writes `pages` pages may have to copy the
    // write-ahead log into the file itself, with two disk flushes (see
    // WalCheckpointer).
    bool checkpointInPlaceDue(int pages) const;
    // Runs `body` so that either all of its writes take effect or none; nests
    // inside a group.
    void atomically(const std::function<void()> &body);

private:
    struct Statements;

    void checkExistingFile() const;
    void createSchema();
    void upgradeSchema(int oldVersion);
    SQLite::Database &db();

    QString m_filePath;
    DiagLog *m_log;
    std::unique_ptr<SQLite::Database> m_db;
    std::unique_ptr<Statements> m_statements;
    // Declared last: it stops before the connection it serves closes.
    std::unique_ptr<WalCheckpointer> m_checkpointer;
};
