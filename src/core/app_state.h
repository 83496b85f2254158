#pragma once

#include "core/app_settings.h"
#include "core/base/clock.h"
#include "core/base/scan_entry.h"
#include "core/batch_index.h"
#include "core/videzer_database.h"
#include "core/workflow_runner.h"
#include "records/export_config.h"
#include "records/tile_config.h"
#include "records/trace.h"
#include "records/workflow.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class CredentialStore;
class DatabaseWriter;

// A named, ordered list of scans in arrival order.
struct BatchData {
    QString name;
    QList<ScanEntry> scans;
};

// Options of addScan beyond the five fields every scan has.
struct AddScanOptions {
    bool createIfMissing = false;
    QString deviceId;
    QString deviceIp;
    QString deviceOs;
    std::optional<qint64> foregroundHwnd;
    std::optional<QString> id;
    std::optional<QByteArray> rawBytes;
};

// The single in-memory model of the station and the only way into the scan
// pipeline. Every mutation changes memory and emits changed() once at once; its
// write to the database is queued. Queued writes go as one group, in order, to a
// writer thread that commits each group as one transaction; what is queued while
// a group is being committed forms the next group (whenStored tells when a
// change is in the file). A failed write is logged and does not undo memory.
class AppState : public QObject {
    Q_OBJECT

public:
    // Error texts are refusals a user or peer can cause; nothing means success.
    using Result = std::optional<QString>;

    explicit AppState(const Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~AppState() override;

    // Collaborators given at start-up; all optional for tests.
    void setWorkflowRunner(WorkflowRunner *runner) { m_runner = runner; }
    void setCredentialStore(CredentialStore *store) { m_credentials = store; }
    // Receives one line per failed write-through.
    void setErrorLogger(std::function<void(const QString &)> logger)
    {
        m_errorLogger = std::move(logger);
    }

    // Reads everything from the database (start-up only; does not announce).
    // Throws DatabaseError when a read fails.
    void load(VidezerDatabase *database);
    // Deletes every stored record except the settings, then seeds the defaults.
    // When the file cannot be reset, nothing changes and the reason is returned.
    Result resetAllData();

    // Commits the queued writes now and waits for them (they are otherwise
    // handed to the writer thread once per pass of the event loop), then
    // releases the whenStored callers.
    void flushWrites();
    // Calls `done` once every change made so far is committed (or has failed
    // and been logged): at once when no write is queued.
    void whenStored(std::function<void()> done);

    // Scan pipeline.
    Result addScan(const QString &batchName, const QString &deviceName, const QString &rawValue,
                   const ScanTime &scannedAt, const QString &symbology,
                   const AddScanOptions &options = {});
    // A scan message of the Bluetooth intake: every field an optional string.
    // Answers the refusal, or nothing when the scan was stored.
    Result addScanFromBle(const Json &payload);

    // Batches.
    Result createBatch(const QString &name);
    void clearBatch(const QString &name);
    Result deleteBatch(const QString &name);
    void deleteScan(const QString &batchName, const QString &scanId);
    void deleteScans(const QString &batchName, const QStringList &scanIds);
    // The live scan list of the batch (found without regard to case), or null.
    const QList<ScanEntry> *getScans(const QString &name) const;
    QList<BatchData> batches() const { return m_batches; }
    QStringList batchNames() const;
    QList<QPair<QString, ScanEntry>> allScansWithBatch() const;
    qsizetype totalScanCount() const;

    // Devices.
    QString deviceDisplayLabel(const QString &deviceId, const QString &deviceName) const;
    QSet<QString> ambiguousDeviceNames() const;
    QMap<QString, DeviceMetadata> deviceMetadata() const { return m_deviceMetadata; }
    void setDeviceWorkflows(const QString &deviceKey, const std::optional<QStringList> &ids);
    std::optional<QStringList> getDeviceWorkflowIds(const QString &deviceKey) const;

    // Workflows.
    QList<Workflow> workflows() const { return m_workflows; }
    void addWorkflow(const Workflow &workflow);
    void updateWorkflow(const Workflow &workflow);
    void removeWorkflow(const QString &id);
    void reorderWorkflows(int oldIndex, int newIndex);

    // Export configurations.
    QList<ExportConfig> exportConfigs() const { return m_exportConfigs; }
    void addExportConfig(const ExportConfig &config);
    void updateExportConfig(const ExportConfig &config);
    void removeExportConfig(const QString &id);
    void reorderExportConfigs(int oldIndex, int newIndex);

    // Traces and outputs.
    QList<TraceEntry> tracesFor(const QString &workflowId) const;
    QHash<QString, QHash<QString, QString>> workflowOutputs() const { return m_workflowOutputs; }

    // Settings.
    const AppSettings &settings() const { return m_settings; }
    ThemeMode themeMode() const { return m_settings.themeMode; }
    const TileConfig &tileConfig() const { return m_tileConfig; }
    void updatePort(int port);
    // Listens on `port` for this run only: memory changes, storage keeps the stored
    // port. Start-up only (before anything reads the port); announces nothing.
    void overridePortForRun(int port) { m_settings.port = port; }
    void updateAllowDuplicateScans(bool value);
    void updateAllowRemoteDeletion(bool value);
    void updateRecordWorkflowActivity(bool value);
    void updateKeepAwake(bool value);
    void updateBluetoothEnabled(bool value);
    void updateBatchesEnabled(bool value);
    void updateSeparatorDisplay(const QString &value);
    void updateThemeMode(ThemeMode mode);
    void updatePreferredLanguage(const QString &value);
    void updateVidezerNameOverride(const QString &value);
    void updateUpdateMode(const QString &value);
    void updateTileConfig(const TileConfig &config);
    void updateGoogleClientId(const QString &value);
    void updateGoogleClientSecret(const QString &value);
    void updateGoogleRefreshToken(const QString &value);
    void toggleScanAction(const QString &kindId, bool enabled);

    // Called by the rule engine through the recorders handed to it.
    void _recordTrace(const TraceEntry &trace);
    void _recordOutput(const QString &scanId, const QString &workflowId, const QString &output);
    void _pruneTraces(const QSet<QString> &scanIds);

signals:
    // Once per announced change; screens coalesce it.
    void changed();
    void themeModeChanged(ThemeMode mode);

private:
    int findBatch(const QString &name) const;
    struct PendingWrite {
        const char *what;
        std::function<void(VidezerDatabase &)> write;
    };

    void announce() { emit changed(); }
    void writeThrough(const char *what, std::function<void(VidezerDatabase &)> write);
    // Hands the queued writes to the writer as one group unless a group is
    // still being committed; with nothing queued, releases the waiters.
    void sendGroup();
    void logWriteFailure(const char *what, const char *reason);
    void writeSetting(const QString &key, const QString &value);
    void writeCredential(const QString &key, const QString &value);
    void _bumpSettingsVersion();
    // The steps of load: settings and secrets, batches with their scans, and the
    // workflows, export configurations and device records.
    void loadSettings();
    void loadBatches();
    void awaitIndexes() const;
    void loadRecords();
    // The steps of addScan: the batch (made when missing and allowed), the scan
    // placed as new or as a counted repeat (nothing for a refused duplicate), the
    // sending device remembered, and the workflows run on the stored scan.
    std::optional<int> batchForScan(const QString &batchName, bool createIfMissing);
    std::optional<int> placeScan(int bi, const QString &deviceName, const QString &rawValue,
                                 const ScanTime &scannedAt, const QString &symbology,
                                 const AddScanOptions &options);
    void rememberDevice(const QString &deviceName, const AddScanOptions &options);
    void runWorkflows(const ScanEntry &scan, const std::optional<qint64> &foregroundHwnd);
    // Sets, stores and announces one switch of AppSettings::switches.
    void updateSwitch(bool AppSettings::*field, bool value);
    void appendBatch(const QString &name);
    void appendScan(int batchIndex, ScanEntry scan);
    void removeScansAt(int batchIndex, const QList<int> &positions);
    bool scanIdInUse(const QString &id) const;
    QList<Workflow> workflowsForDevice(const QString &deviceKey) const;
    void seedDefaultExportConfigs();
    static int reorderTarget(int oldIndex, int newIndex);

    const Clock &m_clock;
    VidezerDatabase *m_db = nullptr;
    WorkflowRunner *m_runner = nullptr;
    CredentialStore *m_credentials = nullptr;
    std::function<void(const QString &)> m_errorLogger;
    std::unique_ptr<DatabaseWriter> m_writer;
    std::vector<PendingWrite> m_pendingWrites;
    std::vector<std::function<void()>> m_storedWaiters;
    QTimer m_flushTimer{this};

    AppSettings m_settings;
    QList<BatchData> m_batches;
    std::vector<BatchIndex> m_indexes; // parallel to m_batches
    // Builds the indexes of the batches loaded at start-up, which nothing needs
    // before the first change to a batch: every public operation that reads an
    // index or changes a batch first waits for it with awaitIndexes.
    mutable std::thread m_indexer;
    mutable std::exception_ptr m_indexerFailure;
    QList<Workflow> m_workflows;
    QList<ExportConfig> m_exportConfigs;
    QHash<QString, QList<TraceEntry>> m_traces;
    QMap<QString, DeviceMetadata> m_deviceMetadata;
    QMap<QString, QStringList> m_deviceWorkflows;
    QHash<QString, QHash<QString, QString>> m_workflowOutputs;
    TileConfig m_tileConfig = TileConfig::defaults();
};
