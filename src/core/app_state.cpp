#include "core/app_state.h"

#include "core/base/uuid.h"
#include "core/database_writer.h"
#include "platform/credential_store.h"

#include <QPointer>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <thread>

namespace {

const QString kDuplicateScan =
    QStringLiteral("Duplicate scan: barcode already exists in this batch.");
const QString kDefaultBatch = QStringLiteral("Default");
const QString kClientSecretKey = QStringLiteral("googleClientSecret");
const QString kRefreshTokenKey = QStringLiteral("googleRefreshToken");

template <typename T> int indexOfId(const QList<T> &list, const QString &id)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).id == id) {
            return i;
        }
    }
    return -1;
}

// Reads an optional string key of a Bluetooth payload: absent and null give
// nothing, another type makes the payload fail.
std::optional<QString> optionalString(const Json &payload, const char *key, bool &ok)
{
    const auto it = payload.find(key);
    if (it == payload.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        ok = false;
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

std::optional<QByteArray> decodeBase64(const QString &text)
{
    const auto result =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result || text.size() % 4 != 0) {
        return std::nullopt;
    }
    return result.decoded;
}

} // namespace

AppState::AppState(const Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
    m_settings.settingsVersion = newUuid();
    // A zero timer fires once the loop has handled everything that is ready now,
    // so all changes of this pass go into one group. Unlike a posted call, it
    // does not signal the loop's wake-up descriptor, which costs a write and a
    // read of it for every group.
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(0);
    connect(&m_flushTimer, &QTimer::timeout, this, &AppState::sendGroup);
}

// ---- storage -------------------------------------------------------------

AppState::~AppState()
{
    // A failure to index matters to nobody any more.
    if (m_indexer.joinable()) {
        m_indexer.join();
    }
    if (m_db) {
        flushWrites();
    }
}

void AppState::logWriteFailure(const char *what, const char *reason)
{
    const QString line = QStringLiteral("AppState: %1 failed: %2")
                             .arg(QLatin1String(what), QString::fromUtf8(reason));
    if (m_errorLogger) {
        m_errorLogger(line);
    } else {
        qWarning("%s", qPrintable(line));
    }
}

void AppState::writeThrough(const char *what, std::function<void(VidezerDatabase &)> write)
{
    if (!m_db) {
        return;
    }
    m_pendingWrites.push_back({what, std::move(write)});
    if (!m_flushTimer.isActive()) {
        m_flushTimer.start();
    }
}

void AppState::sendGroup()
{
    if (m_writer->busy()) {
        return; // the completion of the group in flight sends this one
    }
    if (m_pendingWrites.empty()) {
        for (const auto &done : std::exchange(m_storedWaiters, {})) {
            done();
        }
        return;
    }
    std::vector<DatabaseWriter::Write> writes;
    writes.reserve(m_pendingWrites.size());
    for (PendingWrite &pending : m_pendingWrites) {
        writes.push_back({pending.what, std::move(pending.write)});
    }
    m_pendingWrites.clear();
    m_writer->submit(std::move(writes), [this, waiters = std::exchange(m_storedWaiters, {})](
                                            const std::vector<DatabaseWriter::Failure> &failures) {
        for (const DatabaseWriter::Failure &failure : failures) {
            logWriteFailure(failure.what, failure.reason.c_str());
        }
        // What gathered meanwhile goes to the disk before the answers of this
        // group are sent.
        if (!m_pendingWrites.empty()) {
            sendGroup();
        }
        for (const auto &done : waiters) {
            done();
        }
        // Releases the waiters that came while nothing else was queued.
        sendGroup();
    });
}

void AppState::flushWrites()
{
    if (m_writer) {
        while (m_writer->busy() || !m_pendingWrites.empty()) {
            sendGroup();
            m_writer->waitIdle();
            m_writer->deliverFinished();
        }
    }
    for (const auto &done : std::exchange(m_storedWaiters, {})) {
        done();
    }
}

void AppState::whenStored(std::function<void()> done)
{
    if (m_pendingWrites.empty() && !(m_writer && m_writer->busy())) {
        done();
        return;
    }
    m_storedWaiters.push_back(std::move(done));
}

void AppState::writeSetting(const QString &key, const QString &value)
{
    writeThrough("write setting", [key, value](VidezerDatabase &db) { db.setSetting(key, value); });
}

void AppState::writeCredential(const QString &key, const QString &value)
{
    if (m_credentials) {
        m_credentials->write(key, value);
    }
}

void AppState::load(VidezerDatabase *database)
{
    if (m_writer) {
        flushWrites();
        m_writer.reset();
    }
    m_db = database;
    // Posted, as the completions run on this object's thread.
    m_writer = std::make_unique<DatabaseWriter>(*database, [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_writer) {
                    m_writer->deliverFinished();
                }
            },
            Qt::QueuedConnection);
    });
    loadSettings();
    loadBatches();
    loadRecords();
    // What start-up seeded is in the file before the first request is served.
    flushWrites();
}

void AppState::loadSettings()
{
    const QMap<QString, QString> stored = m_db->loadSettings();
    m_settings.applyStored(stored);
    if (!stored.contains(QStringLiteral("settingsVersion"))) {
        writeSetting(QStringLiteral("settingsVersion"), m_settings.settingsVersion);
    }
    for (const QString &key : {kClientSecretKey, kRefreshTokenKey}) {
        QString value = m_credentials ? m_credentials->read(key) : QString();
        if (stored.contains(key)) {
            // A secret left in the settings table by an older version moves to the
            // credential store and its row goes.
            value = stored.value(key);
            writeCredential(key, value);
            m_db->deleteSetting(key);
        }
        (key == kClientSecretKey ? m_settings.googleClientSecret : m_settings.googleRefreshToken) =
            value;
    }
    if (stored.contains(QStringLiteral("tileConfig"))) {
        m_tileConfig = TileConfig::fromJsonString(stored.value(QStringLiteral("tileConfig")));
    }
}

void AppState::loadBatches()
{
    awaitIndexes();
    m_batches.clear();
    m_indexes.clear();
    const QStringList names = m_db->loadBatchNames();
    if (names.isEmpty()) {
        appendBatch(kDefaultBatch);
        m_db->upsertBatch(kDefaultBatch, 0);
        return;
    }
    // One pass over the scans table instead of one per batch; each batch takes
    // its loaded list over as it is, without copying a scan.
    QHash<QString, QList<ScanEntry>> stored = m_db->loadAllScans();
    m_batches.reserve(names.size());
    m_indexes.reserve(static_cast<size_t>(names.size()));
    for (const QString &name : names) {
        appendBatch(name);
        m_batches.last().scans = stored.take(name);
    }
    // Each index is built at its exact size from its own batch, which nothing
    // changes meanwhile, on two threads of their own: requests that need no
    // index are served while they work.
    m_indexer = std::thread([this] {
        const auto indexEvery = [this](size_t first) {
            for (size_t i = first; i < m_indexes.size(); i += 2) {
                m_indexes[i].rebuild(std::as_const(m_batches).at(static_cast<qsizetype>(i)).scans);
            }
        };
        std::exception_ptr helperFailure;
        std::thread helper([&] {
            try {
                indexEvery(1);
            } catch (...) {
                helperFailure = std::current_exception();
            }
        });
        try {
            indexEvery(0);
        } catch (...) {
            m_indexerFailure = std::current_exception();
        }
        helper.join();
        if (!m_indexerFailure) {
            m_indexerFailure = helperFailure;
        }
    });
}

void AppState::awaitIndexes() const
{
    if (m_indexer.joinable()) {
        m_indexer.join();
        if (m_indexerFailure) {
            std::rethrow_exception(std::exchange(m_indexerFailure, nullptr));
        }
    }
}

void AppState::loadRecords()
{
    m_workflows = m_db->loadWorkflows();
    if (m_credentials) {
        for (Workflow &w : m_workflows) {
            loadEmailPasswords(w, *m_credentials);
        }
    }
    m_exportConfigs = m_db->loadExportConfigs();
    if (m_exportConfigs.isEmpty()) {
        seedDefaultExportConfigs();
    }
    m_deviceMetadata = m_db->loadDeviceMetadata();
    m_deviceWorkflows = m_db->loadDeviceWorkflows();
}

void AppState::seedDefaultExportConfigs()
{
    m_exportConfigs = ExportConfig::defaultConfigs();
    for (int i = 0; i < m_exportConfigs.size(); ++i) {
        const ExportConfig &config = m_exportConfigs.at(i);
        writeThrough("store export configuration",
                     [config, i](VidezerDatabase &db) { db.upsertExportConfig(config, i); });
    }
}

AppState::Result AppState::resetAllData()
{
    const TileConfig tiles = TileConfig::defaults();
    const QList<ExportConfig> configs = ExportConfig::defaultConfigs();
    if (m_db) {
        // The file is reset first and as one unit: when that fails, memory keeps
        // what the file still holds, so the next start shows the same.
        flushWrites();
        try {
            m_db->atomically([&] {
                m_db->resetAllData();
                m_db->setSetting(QStringLiteral("tileConfig"), tiles.toJsonString());
                m_db->upsertBatch(kDefaultBatch, 0);
                for (int i = 0; i < configs.size(); ++i) {
                    m_db->upsertExportConfig(configs.at(i), i);
                }
            });
        } catch (const std::exception &e) {
            logWriteFailure("reset storage", e.what());
            return QString::fromUtf8(e.what());
        }
    }
    if (m_credentials) {
        for (const Workflow &w : std::as_const(m_workflows)) {
            removeEmailPasswords(w, *m_credentials);
        }
    }
    awaitIndexes();
    m_batches.clear();
    m_indexes.clear();
    m_workflows.clear();
    m_exportConfigs.clear();
    m_deviceMetadata.clear();
    m_deviceWorkflows.clear();
    m_tileConfig = tiles;
    appendBatch(kDefaultBatch);
    m_exportConfigs = configs;
    announce();
    return std::nullopt;
}

// ---- batches and scans -----------------------------------------------------

int AppState::findBatch(const QString &name) const
{
    // Names are unique without regard to case, so a batch of exactly this name
    // is the one; senders mostly spell it as stored, and this costs no copy.
    for (int i = 0; i < m_batches.size(); ++i) {
        if (m_batches.at(i).name == name) {
            return i;
        }
    }
    const QString lower = name.toLower();
    for (int i = 0; i < m_batches.size(); ++i) {
        if (m_batches.at(i).name.toLower() == lower) {
            return i;
        }
    }
    return -1;
}

void AppState::appendBatch(const QString &name)
{
    m_batches.append(BatchData{name, {}});
    m_indexes.emplace_back();
}

void AppState::appendScan(int batchIndex, ScanEntry scan)
{
    QList<ScanEntry> &scans = m_batches[batchIndex].scans;
    scans.append(std::move(scan));
    m_indexes[static_cast<size_t>(batchIndex)].appendLast(scans);
}

bool AppState::scanIdInUse(const QString &id) const
{
    for (size_t i = 0; i < m_indexes.size(); ++i) {
        if (m_indexes[i].containsId(m_batches.at(static_cast<qsizetype>(i)).scans, id)) {
            return true;
        }
    }
    return false;
}

void AppState::removeScansAt(int batchIndex, const QList<int> &positions)
{
    if (positions.isEmpty()) {
        return;
    }
    m_indexes[static_cast<size_t>(batchIndex)].removeScans(m_batches[batchIndex].scans, positions);
}

AppState::Result AppState::addScan(const QString &batchName, const QString &deviceName,
                                   const QString &rawValue, const ScanTime &scannedAt,
                                   const QString &symbology, const AddScanOptions &options)
{
    awaitIndexes();
    const std::optional<int> bi = batchForScan(batchName, options.createIfMissing);
    if (!bi) {
        return QStringLiteral("Batch \"%1\" not found.").arg(batchName);
    }
    const std::optional<int> position =
        placeScan(*bi, deviceName, rawValue, scannedAt, symbology, options);
    if (!position) {
        return kDuplicateScan;
    }
    rememberDevice(deviceName, options);
    const ScanEntry scan = m_batches[*bi].scans.at(*position);
    writeThrough("store scan", [storedName = m_batches[*bi].name, scan](VidezerDatabase &db) {
        db.upsertScan(storedName, scan);
    });
    // Queued before the announcement, so that a listener asking whenStored
    // learns when this change is in the file.
    announce();
    runWorkflows(scan, options.foregroundHwnd);
    return std::nullopt;
}

std::optional<int> AppState::batchForScan(const QString &batchName, bool createIfMissing)
{
    const int found = findBatch(batchName);
    if (found >= 0) {
        return found;
    }
    if (!createIfMissing) {
        return std::nullopt;
    }
    appendBatch(batchName);
    const int bi = static_cast<int>(m_batches.size()) - 1;
    writeThrough("store batch",
                 [batchName, bi](VidezerDatabase &db) { db.upsertBatch(batchName, bi); });
    return bi;
}

std::optional<int> AppState::placeScan(int bi, const QString &deviceName, const QString &rawValue,
                                       const ScanTime &scannedAt, const QString &symbology,
                                       const AddScanOptions &options)
{
    const std::optional<int> existing = m_indexes[static_cast<size_t>(bi)].findFirst(
        m_batches.at(bi).scans, rawValue, options.rawBytes);
    if (existing) {
        if (!m_settings.allowDuplicateScans) {
            return std::nullopt;
        }
        ScanEntry &scan = m_batches[bi].scans[*existing];
        scan.scanCount += 1;
        scan.scannedAt = scannedAt;
        return existing;
    }
    ScanEntry scan;
    // A sender's id that already names another scan would take over that scan's
    // stored row; such a scan gets a fresh id instead.
    scan.id = (options.id && !options.id->isEmpty() && !scanIdInUse(*options.id)) ? *options.id
                                                                                  : newUuid();
    scan.rawValue = rawValue;
    scan.rawBytes = options.rawBytes;
    scan.symbology = symbology;
    scan.deviceName = deviceName;
    scan.deviceId = options.deviceId;
    scan.scannedAt = scannedAt;
    scan.scanCount = 1;
    appendScan(bi, std::move(scan));
    return static_cast<int>(m_batches[bi].scans.size()) - 1;
}

void AppState::rememberDevice(const QString &deviceName, const AddScanOptions &options)
{
    if (options.deviceId.isEmpty()) {
        return;
    }
    const auto it = m_deviceMetadata.constFind(options.deviceId);
    const std::optional<DeviceMetadata> old =
        it == m_deviceMetadata.constEnd() ? std::nullopt : std::optional(*it);
    DeviceMetadata device;
    device.os = !options.deviceOs.isEmpty() ? options.deviceOs : (old ? old->os : QString());
    device.ip = !options.deviceIp.isEmpty() ? options.deviceIp : (old ? old->ip : QString());
    device.name = deviceName;
    if (old && *old == device) {
        return;
    }
    m_deviceMetadata.insert(options.deviceId, device);
    writeThrough("store device", [deviceId = options.deviceId, device](VidezerDatabase &db) {
        db.upsertDeviceMetadata(deviceId, device.name, device.os, device.ip);
    });
}

void AppState::runWorkflows(const ScanEntry &scan, const std::optional<qint64> &foregroundHwnd)
{
    if (!m_runner) {
        return;
    }
    const QString deviceKey = scan.deviceId.isEmpty() ? scan.deviceName : scan.deviceId;
    QPointer<AppState> self(this);
    TraceRecorder traceRecorder;
    if (m_settings.recordWorkflowActivity) {
        traceRecorder = [self](const TraceEntry &trace) {
            if (self) {
                self->_recordTrace(trace);
            }
        };
    }
    OutputRecorder outputRecorder = [self](const QString &scanId, const QString &workflowId,
                                           const QString &output) {
        if (self) {
            self->_recordOutput(scanId, workflowId, output);
        }
    };
    m_runner->evaluateAll(workflowsForDevice(deviceKey), scan, foregroundHwnd,
                          std::move(traceRecorder), std::move(outputRecorder));
}

QList<Workflow> AppState::workflowsForDevice(const QString &deviceKey) const
{
    const auto it = m_deviceWorkflows.constFind(deviceKey);
    if (it == m_deviceWorkflows.constEnd()) {
        return m_workflows;
    }
    QList<Workflow> chosen;
    for (const Workflow &w : m_workflows) {
        if (it->contains(w.id)) {
            chosen.append(w);
        }
    }
    return chosen;
}

AppState::Result AppState::addScanFromBle(const Json &payload)
{
    if (!payload.is_object()) {
        return QStringLiteral("The scan message is not a JSON object.");
    }
    bool ok = true;
    const auto batchName = optionalString(payload, "batchName", ok);
    const auto rawValue = optionalString(payload, "rawValue", ok);
    const auto symbology = optionalString(payload, "symbology", ok);
    const auto deviceName = optionalString(payload, "deviceName", ok);
    const auto deviceId = optionalString(payload, "deviceId", ok);
    const auto deviceOs = optionalString(payload, "deviceOs", ok);
    const auto deviceIp = optionalString(payload, "deviceIp", ok);
    const auto rawBytesText = optionalString(payload, "rawBytes", ok);
    if (!ok) {
        return QStringLiteral("Every field of a scan message must be a string.");
    }
    std::optional<ScanTime> scannedAt;
    const auto timeIt = payload.find("scannedAt");
    if (timeIt != payload.end() && timeIt->is_string()) {
        scannedAt = ScanTime::parseIso(QString::fromStdString(timeIt->get<std::string>()));
    }
    AddScanOptions options;
    options.createIfMissing = true;
    options.deviceId = deviceId.value_or(QString());
    options.deviceOs = deviceOs.value_or(QString());
    options.deviceIp = deviceIp.value_or(QString());
    if (rawBytesText) {
        options.rawBytes = decodeBase64(*rawBytesText);
    }
    // An empty name would make a batch that no screen can show or name again.
    const QString batch = batchName.value_or(QString());
    return addScan(batch.isEmpty() ? kDefaultBatch : batch,
                   deviceName.value_or(QStringLiteral("Bluetooth Device")),
                   rawValue.value_or(QString()), scannedAt.value_or(m_clock.now()),
                   symbology.value_or(QStringLiteral("Barcode")), options);
}

AppState::Result AppState::createBatch(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        return QStringLiteral("Name cannot be empty.");
    }
    if (findBatch(trimmed) >= 0) {
        return QStringLiteral("A batch with this name already exists.");
    }
    awaitIndexes();
    appendBatch(trimmed);
    const int sortOrder = static_cast<int>(m_batches.size()) - 1;
    writeThrough("store batch",
                 [trimmed, sortOrder](VidezerDatabase &db) { db.upsertBatch(trimmed, sortOrder); });
    announce();
    return std::nullopt;
}

void AppState::clearBatch(const QString &name)
{
    const int bi = findBatch(name);
    if (bi < 0) {
        return;
    }
    awaitIndexes();
    m_batches[bi].scans.clear();
    m_indexes[static_cast<size_t>(bi)].clear();
    writeThrough("clear batch", [storedName = m_batches[bi].name](VidezerDatabase &db) {
        db.clearBatchScans(storedName);
    });
    announce();
}

AppState::Result AppState::deleteBatch(const QString &name)
{
    const int bi = findBatch(name);
    if (bi < 0) {
        return QStringLiteral("Batch not found.");
    }
    awaitIndexes();
    const QString storedName = m_batches[bi].name;
    m_batches.removeAt(bi);
    m_indexes.erase(m_indexes.begin() + bi);
    writeThrough("delete batch", [storedName](VidezerDatabase &db) { db.deleteBatch(storedName); });
    announce();
    return std::nullopt;
}

void AppState::deleteScan(const QString &batchName, const QString &scanId)
{
    deleteScans(batchName, {scanId});
}

void AppState::deleteScans(const QString &batchName, const QStringList &scanIds)
{
    const int bi = findBatch(batchName);
    if (bi < 0) {
        return;
    }
    awaitIndexes();
    // Only ids of this batch go, everywhere: an id of another batch names a
    // scan the caller did not ask about.
    const QSet<QString> idSet(scanIds.begin(), scanIds.end());
    QSet<QString> found;
    QList<int> positions;
    for (const QString &id : idSet) {
        const QList<int> at =
            m_indexes[static_cast<size_t>(bi)].positionsOfId(m_batches.at(bi).scans, id);
        if (!at.isEmpty()) {
            found.insert(id);
            positions.append(at);
        }
    }
    if (found.isEmpty()) {
        return;
    }
    std::sort(positions.begin(), positions.end());
    removeScansAt(bi, positions);
    _pruneTraces(found);
    for (const QString &id : found) {
        m_workflowOutputs.remove(id);
    }
    writeThrough("delete scans", [ids = QStringList(found.begin(), found.end())](
                                     VidezerDatabase &db) { db.deleteScansById(ids); });
    announce();
}

const QList<ScanEntry> *AppState::getScans(const QString &name) const
{
    const int bi = findBatch(name);
    return bi < 0 ? nullptr : &m_batches.at(bi).scans;
}

QStringList AppState::batchNames() const
{
    QStringList names;
    names.reserve(m_batches.size());
    for (const BatchData &batch : m_batches) {
        names.append(batch.name);
    }
    return names;
}

QList<QPair<QString, ScanEntry>> AppState::allScansWithBatch() const
{
    QList<QPair<QString, ScanEntry>> all;
    all.reserve(totalScanCount());
    for (const BatchData &batch : m_batches) {
        for (const ScanEntry &scan : batch.scans) {
            all.append({batch.name, scan});
        }
    }
    return all;
}

qsizetype AppState::totalScanCount() const
{
    qsizetype total = 0;
    for (const BatchData &batch : m_batches) {
        total += batch.scans.size();
    }
    return total;
}

// ---- devices ---------------------------------------------------------------

QSet<QString> AppState::ambiguousDeviceNames() const
{
    QHash<QString, int> idsPerName;
    for (auto it = m_deviceMetadata.constBegin(); it != m_deviceMetadata.constEnd(); ++it) {
        ++idsPerName[it->name];
    }
    QSet<QString> ambiguous;
    for (auto it = idsPerName.constBegin(); it != idsPerName.constEnd(); ++it) {
        if (it.value() > 1) {
            ambiguous.insert(it.key());
        }
    }
    return ambiguous;
}

QString AppState::deviceDisplayLabel(const QString &deviceId, const QString &deviceName) const
{
    if (!deviceId.isEmpty() && ambiguousDeviceNames().contains(deviceName)) {
        return deviceName + QStringLiteral(" \u00B7 ") + deviceId;
    }
    return deviceName;
}

void AppState::setDeviceWorkflows(const QString &deviceKey, const std::optional<QStringList> &ids)
{
    if (!ids) {
        m_deviceWorkflows.remove(deviceKey);
        writeThrough("delete device workflows",
                     [deviceKey](VidezerDatabase &db) { db.deleteDeviceWorkflows(deviceKey); });
        announce();
        return;
    }
    m_deviceWorkflows.insert(deviceKey, *ids);
    writeThrough("store device workflows", [deviceKey, list = *ids](VidezerDatabase &db) {
        db.upsertDeviceWorkflows(deviceKey, list);
    });
    announce();
}

std::optional<QStringList> AppState::getDeviceWorkflowIds(const QString &deviceKey) const
{
    const auto it = m_deviceWorkflows.constFind(deviceKey);
    if (it == m_deviceWorkflows.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

// ---- workflows and export configurations ---------------------------------------

int AppState::reorderTarget(int oldIndex, int newIndex)
{
    return oldIndex < newIndex ? newIndex - 1 : newIndex;
}

void AppState::addWorkflow(const Workflow &workflow)
{
    if (m_credentials) {
        storeEmailPasswords(workflow, *m_credentials);
    }
    m_workflows.append(workflow);
    const int sortOrder = static_cast<int>(m_workflows.size()) - 1;
    writeThrough("store workflow", [workflow, sortOrder](VidezerDatabase &db) {
        db.upsertWorkflow(workflow, sortOrder);
    });
    announce();
}

void AppState::updateWorkflow(const Workflow &workflow)
{
    const int i = indexOfId(m_workflows, workflow.id);
    if (i < 0) {
        return;
    }
    if (m_credentials) {
        storeEmailPasswords(workflow, *m_credentials);
    }
    m_workflows[i] = workflow;
    writeThrough("store workflow",
                 [workflow, i](VidezerDatabase &db) { db.upsertWorkflow(workflow, i); });
    announce();
}

void AppState::removeWorkflow(const QString &id)
{
    const int i = indexOfId(m_workflows, id);
    if (i < 0) {
        return;
    }
    if (m_credentials) {
        removeEmailPasswords(m_workflows.at(i), *m_credentials);
    }
    m_workflows.removeAt(i);
    m_traces.remove(id);
    writeThrough("delete workflow", [id, i, workflows = m_workflows](VidezerDatabase &db) {
        db.deleteWorkflow(id);
        for (int k = i; k < workflows.size(); ++k) {
            db.upsertWorkflow(workflows.at(k), k);
        }
    });
    announce();
}

void AppState::reorderWorkflows(int oldIndex, int newIndex)
{
    if (oldIndex < 0 || oldIndex >= m_workflows.size()) {
        return;
    }
    const Workflow moved = m_workflows.takeAt(oldIndex);
    const int target =
        std::clamp(reorderTarget(oldIndex, newIndex), 0, static_cast<int>(m_workflows.size()));
    m_workflows.insert(target, moved);
    writeThrough("store workflows", [workflows = m_workflows](VidezerDatabase &db) {
        for (int k = 0; k < workflows.size(); ++k) {
            db.upsertWorkflow(workflows.at(k), k);
        }
    });
    announce();
}

void AppState::addExportConfig(const ExportConfig &config)
{
    m_exportConfigs.append(config);
    const int sortOrder = static_cast<int>(m_exportConfigs.size()) - 1;
    writeThrough("store export configuration", [config, sortOrder](VidezerDatabase &db) {
        db.upsertExportConfig(config, sortOrder);
    });
    announce();
}

void AppState::updateExportConfig(const ExportConfig &config)
{
    const int i = indexOfId(m_exportConfigs, config.id);
    if (i < 0) {
        return;
    }
    m_exportConfigs[i] = config;
    writeThrough("store export configuration",
                 [config, i](VidezerDatabase &db) { db.upsertExportConfig(config, i); });
    announce();
}

void AppState::removeExportConfig(const QString &id)
{
    const int i = indexOfId(m_exportConfigs, id);
    if (i < 0) {
        return;
    }
    m_exportConfigs.removeAt(i);
    writeThrough("delete export configuration",
                 [id, i, configs = m_exportConfigs](VidezerDatabase &db) {
                     db.deleteExportConfig(id);
                     for (int k = i; k < configs.size(); ++k) {
                         db.upsertExportConfig(configs.at(k), k);
                     }
                 });
    announce();
}

void AppState::reorderExportConfigs(int oldIndex, int newIndex)
{
    if (oldIndex < 0 || oldIndex >= m_exportConfigs.size()) {
        return;
    }
    const ExportConfig moved = m_exportConfigs.takeAt(oldIndex);
    const int target =
        std::clamp(reorderTarget(oldIndex, newIndex), 0, static_cast<int>(m_exportConfigs.size()));
    m_exportConfigs.insert(target, moved);
    writeThrough("store export configurations", [configs = m_exportConfigs](VidezerDatabase &db) {
        for (int k = 0; k < configs.size(); ++k) {
            db.upsertExportConfig(configs.at(k), k);
        }
    });
    announce();
}

// ---- traces and outputs ------------------------------------------------------

QList<TraceEntry> AppState::tracesFor(const QString &workflowId) const
{
    return m_traces.value(workflowId);
}

void AppState::_recordTrace(const TraceEntry &trace)
{
    QList<TraceEntry> &list = m_traces[trace.workflowId];
    list.prepend(trace);
    if (list.size() > 30) {
        list.removeLast();
    }
    announce();
}

void AppState::_recordOutput(const QString &scanId, const QString &workflowId,
                             const QString &output)
{
    m_workflowOutputs[scanId].insert(workflowId, output);
    announce();
}

void AppState::_pruneTraces(const QSet<QString> &scanIds)
{
    for (auto it = m_traces.begin(); it != m_traces.end(); ++it) {
        it->removeIf([&](const TraceEntry &t) { return scanIds.contains(t.scanId); });
    }
}

// ---- settings ---------------------------------------------------------------

void AppState::updatePort(int port)
{
    m_settings.port = port;
    writeSetting(QStringLiteral("port"), QString::number(port));
    announce();
}

void AppState::updateAllowDuplicateScans(bool value)
{
    updateSwitch(&AppSettings::allowDuplicateScans, value);
}

void AppState::updateAllowRemoteDeletion(bool value)
{
    updateSwitch(&AppSettings::allowRemoteDeletion, value);
}

void AppState::updateRecordWorkflowActivity(bool value)
{
    updateSwitch(&AppSettings::recordWorkflowActivity, value);
}

void AppState::updateKeepAwake(bool value)
{
    updateSwitch(&AppSettings::keepAwake, value);
}

void AppState::updateBluetoothEnabled(bool value)
{
    updateSwitch(&AppSettings::bluetoothEnabled, value);
}

void AppState::updateBatchesEnabled(bool value)
{
    updateSwitch(&AppSettings::batchesEnabled, value);
    _bumpSettingsVersion();
}

void AppState::updateSwitch(bool AppSettings::*field, bool value)
{
    m_settings.*field = value;
    writeSetting(QLatin1String(AppSettings::switchKey(field)), AppSettings::boolText(value));
    announce();
}

void AppState::_bumpSettingsVersion()
{
    m_settings.settingsVersion = newUuid();
    writeSetting(QStringLiteral("settingsVersion"), m_settings.settingsVersion);
}

void AppState::updateSeparatorDisplay(const QString &value)
{
    m_settings.separatorDisplay = value;
    writeSetting(QStringLiteral("separatorDisplay"), value);
    announce();
}

void AppState::updateThemeMode(ThemeMode mode)
{
    m_settings.themeMode = mode;
    emit themeModeChanged(mode);
    writeSetting(QStringLiteral("themeMode"), themeModeName(mode));
    announce();
}

void AppState::updatePreferredLanguage(const QString &value)
{
    if (value == m_settings.preferredLanguage) {
        return;
    }
    m_settings.preferredLanguage = value;
    writeSetting(QStringLiteral("preferredLanguage"), value);
    announce();
}

void AppState::updateVidezerNameOverride(const QString &value)
{
    m_settings.videzerNameOverride = value.trimmed();
    writeSetting(QStringLiteral("videzerNameOverride"), m_settings.videzerNameOverride);
    announce();
}

void AppState::updateUpdateMode(const QString &value)
{
    if (value != QLatin1String("disabled") && value != QLatin1String("notify") &&
        value != QLatin1String("auto")) {
        return;
    }
    m_settings.updateMode = value;
    writeSetting(QStringLiteral("updateMode"), value);
    announce();
}

void AppState::updateTileConfig(const TileConfig &config)
{
    m_tileConfig = config;
    writeSetting(QStringLiteral("tileConfig"), m_tileConfig.toJsonString());
    announce();
}

void AppState::updateGoogleClientId(const QString &value)
{
    m_settings.googleClientId = value;
    writeSetting(QStringLiteral("googleClientId"), value);
}

void AppState::updateGoogleClientSecret(const QString &value)
{
    m_settings.googleClientSecret = value;
    writeCredential(kClientSecretKey, value);
}

void AppState::updateGoogleRefreshToken(const QString &value)
{
    m_settings.googleRefreshToken = value;
    announce();
    writeCredential(kRefreshTokenKey, value);
}

void AppState::toggleScanAction(const QString &kindId, bool enabled)
{
    if (enabled) {
        m_settings.disabledScanActions.removeAll(kindId);
    } else if (!m_settings.disabledScanActions.contains(kindId)) {
        m_settings.disabledScanActions.append(kindId);
    }
    writeSetting(QStringLiteral("disabledScanActions"),
                 AppSettings::scanActionsText(m_settings.disabledScanActions));
    announce();
}
