#pragma once

#include "core/app_settings.h"
#include "core/base/clock.h"
#include "core/base/scan_entry.h"
#include "core/batch_index.h"
#include "core/database_writer.h"
#include "core/store_queue.h"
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

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class CredentialStore;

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
// change is in the file).
//
// A group is in the file whole or not at all. When its commit fails, each of
// its changes is taken back out of memory, and so is every change queued since
// that builds on one of them (a repeat of a scan that is not stored, a scan
// into a batch whose creation failed): memory again holds what the file holds.
// The take-back is announced through changed() like any change, storeFailed()
// says why, and the waiters of those changes learn it through whenStored. The
// workflows of a scan run once the scan is stored, so a scan that is taken back
// has run none.
class AppState : public QObject {
    Q_OBJECT

public:
    // Error texts are refusals a user or peer can cause; nothing means success.
    using Result = std::optional<QString>;
    // What became of changes waited for with whenStored: nothing when each of
    // them is in the file, otherwise SQLite's reason why one of them is not
    // ("database is locked"), which names no file.
    using StoreOutcome = std::optional<QString>;

    explicit AppState(const Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~AppState() override;

    // Refusals that screens put in their own words; these texts are the ones
    // the HTTP API answers with.
    static QString duplicateScanRefusal();
    static QString emptyBatchNameRefusal();
    static QString batchNameTakenRefusal();
    static QString batchNotFoundRefusal(const QString &batchName);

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
    // Marks the changes made from now on, for whenStored.
    quint64 changeMark() const;
    // Calls `done` with their outcome once every change made since `mark` (from
    // changeMark, taken before them) is in the file or has been taken back out
    // of memory; at once when none of them waits for the disk. Mark 0 covers
    // every change made so far. Ask before returning to the event loop after
    // the changes, e.g. while answering the request that made them:
    //
    //     const quint64 mark = state.changeMark();
    //     if (auto refusal = state.addScan(...)) { ... }
    //     state.whenStored(mark, [](const AppState::StoreOutcome &failure) { ... });
    //
    // A request that changed nothing is released at once, also while the
    // changes of others wait for the disk. A scan refused as a duplicate of a
    // scan that is not stored yet counts as a change of its own that builds on
    // that scan: its waiter learns when that scan is stored, or that it failed.
    void whenStored(quint64 mark, std::function<void(const StoreOutcome &)> done);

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
    // Changes could not be stored and were taken back out of memory (changed()
    // follows); `reason` is SQLite's.
    void storeFailed(const QString &reason);

private:
    using Touch = StoreQueue::Touch;

    int findBatch(const QString &name) const;
    void announce() { emit changed(); }
    // Queues the write of a change just made to memory (nothing without a
    // database). `touched` names what the change touched, `undo` takes it back
    // out of memory should the write fail, and `stored` runs once the write is
    // in the file.
    void writeThrough(const char *what, int pages, std::vector<Touch> touched,
                      std::function<void(VidezerDatabase &)> write, std::function<void()> undo = {},
                      std::function<void()> stored = {});
    void changesTakenBack(const DatabaseWriter::Failure &failure, size_t count);
    void logWriteFailure(const QString &line);
    // Stores one setting; `undo` puts its former value back into memory.
    void writeSetting(const QString &key, const QString &value, std::function<void()> undo = {});
    void writeCredential(const QString &key, const QString &value);
    void _bumpSettingsVersion();
    // The steps of load: settings and secrets, batches with their scans, and the
    // workflows, export configurations and device records.
    void loadSettings();
    void loadBatches();
    void awaitIndexes() const;
    void loadRecords();
    // The steps of addScan: the batch (made when missing and allowed), the scan
    // placed as new or as a counted repeat (or refused as a duplicate), the
    // sending device remembered, and the workflows run on the stored scan.
    struct Placement {
        int position; // of the scan placed, or of the one a refused scan repeats
        bool refused;
        std::optional<ScanEntry> before; // a counted repeat's scan as it was
    };
    std::optional<int> batchForScan(const QString &batchName, bool createIfMissing);
    Placement placeScan(int bi, const QString &deviceName, const QString &rawValue,
                        const ScanTime &scannedAt, const QString &symbology,
                        const AddScanOptions &options);
    void rememberDevice(const QString &deviceName, const AddScanOptions &options);
    void runWorkflows(const ScanEntry &scan, const std::optional<qint64> &foregroundHwnd);
    // Sets, stores and announces one switch of AppSettings::switches.
    void updateSwitch(bool AppSettings::*field, bool value);
    template <typename T> std::function<void()> restoring(T AppSettings::*field);
    void appendBatch(const QString &name);
    void appendScan(int batchIndex, ScanEntry scan);
    void removeScansAt(int batchIndex, const QList<int> &positions);
    bool scanIdInUse(const QString &id) const;
    QList<Workflow> workflowsForDevice(const QString &deviceKey) const;
    void seedDefaultExportConfigs();
    static int reorderTarget(int oldIndex, int newIndex);
    // Queue a change of the workflow or export configuration list that writes
    // `records` rows; memory returns to `before` should it fail. A workflow
    // change names the workflows it saved or removed, whose mail passwords then
    // return to what they were, and the traces it dropped.
    void storeWorkflows(const char *what, int records, std::function<void(VidezerDatabase &)> write,
                        const QList<Workflow> &before, const QList<Workflow> &changed,
                        const QList<TraceEntry> &traces = {});
    void storeExportConfigs(const char *what, int records,
                            std::function<void(VidezerDatabase &)> write,
                            const QList<ExportConfig> &before);
    // Take back what a failed change did to the batches.
    void undoPlacedScan(const QString &batchName, const QString &id,
                        const std::optional<ScanEntry> &before);
    void undoNewBatch(const QString &name);
    void undoRemovedBatch(int at, const BatchData &batch, const std::shared_ptr<BatchIndex> &index);
    void undoClearedBatch(const QString &name, const QList<ScanEntry> &scans,
                          const std::shared_ptr<BatchIndex> &index);
    // Traces removed by _pruneTraces, per workflow: position and trace.
    using RemovedTraces = QHash<QString, QList<QPair<int, TraceEntry>>>;
    RemovedTraces pruneTraces(const QSet<QString> &scanIds);
    void restoreTraces(const RemovedTraces &removed);

    const Clock &m_clock;
    VidezerDatabase *m_db = nullptr;
    WorkflowRunner *m_runner = nullptr;
    CredentialStore *m_credentials = nullptr;
    std::function<void(const QString &)> m_errorLogger;
    std::unique_ptr<StoreQueue> m_queue;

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
