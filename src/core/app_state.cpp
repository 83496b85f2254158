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

const QString kDefaultBatch = QStringLiteral("Default");
const QString kClientSecretKey = QStringLiteral("googleClientSecret");
const QString kRefreshTokenKey = QStringLiteral("googleRefreshToken");
// Traces kept per workflow, newest first.
constexpr int kTracesKept = 30;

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

// Pages a write of a scan's row may change: its table and id-index pages, and
// the overflow pages of a long value (UTF-8 takes up to three bytes per unit).
int scanPages(const ScanEntry &scan)
{
    const qsizetype bytes = scan.rawValue.size() * 3 + (scan.rawBytes ? scan.rawBytes->size() : 0);
    return 2 + static_cast<int>(bytes / 4000);
}

int scanPages(const QList<ScanEntry> &scans)
{
    int pages = 2;
    for (const ScanEntry &scan : scans) {
        pages += scanPages(scan);
    }
    return pages;
}

// A setting, batch, device or assignment row and its key's index entry.
constexpr int kRowPages = 2;
// A workflow or export configuration, stored as JSON.
constexpr int kRecordPages = 4;

} // namespace

AppState::AppState(const Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
    m_settings.settingsVersion = newUuid();
}

QString AppState::duplicateScanRefusal()
{
    return QStringLiteral("Duplicate scan: barcode already exists in this batch.");
}

QString AppState::emptyBatchNameRefusal()
{
    return QStringLiteral("Name cannot be empty.");
}

QString AppState::batchNameTakenRefusal()
{
    return QStringLiteral("A batch with this name already exists.");
}

QString AppState::batchNotFoundRefusal(const QString &batchName)
{
    return QStringLiteral("Batch \"%1\" not found.").arg(batchName);
}

// ---- storage -------------------------------------------------------------

AppState::~AppState()
{
    // A failure to index matters to nobody any more.
    if (m_indexer.joinable()) {
        m_indexer.join();
    }
    // What is still queued is committed now; the workflows of those scans would
    // run after the station has stopped, and nobody listens any more.
    m_runner = nullptr;
    blockSignals(true);
    m_queue.reset();
}

void AppState::logWriteFailure(const QString &line)
{
    if (m_errorLogger) {
        m_errorLogger(line);
    } else {
        qWarning("%s", qPrintable(line));
    }
}

void AppState::writeThrough(const char *what, int pages, std::vector<Touch> touched,
                            std::function<void(VidezerDatabase &)> write,
                            std::function<void()> undo, std::function<void()> stored)
{
    if (!m_queue) {
        return;
    }
    m_queue->add(
        {what, pages, std::move(touched), std::move(write), std::move(undo), std::move(stored)});
}

void AppState::changesTakenBack(const DatabaseWriter::Failure &failure, size_t count)
{
    logWriteFailure(
        QStringLiteral("AppState: %1 changes taken back, \"%2\" failed: %3")
            .arg(count)
            .arg(QString::fromStdString(failure.what), QString::fromStdString(failure.reason)));
    emit storeFailed(QString::fromStdString(failure.cause));
    announce();
}

void AppState::flushWrites()
{
    if (m_queue) {
        m_queue->flush();
    }
}

quint64 AppState::changeMark() const
{
    return m_queue ? m_queue->mark() : 0;
}

void AppState::whenStored(quint64 mark, std::function<void(const StoreOutcome &)> done)
{
    if (!m_queue) {
        done(std::nullopt);
        return;
    }
    m_queue->whenStored(mark, std::move(done));
}

void AppState::writeSetting(const QString &key, const QString &value, std::function<void()> undo)
{
    writeThrough(
        "store setting", kRowPages, {Touch::of(Touch::Kind::setting, key)},
        [key, value](VidezerDatabase &db) { db.setSetting(key, value); }, std::move(undo));
}

void AppState::writeCredential(const QString &key, const QString &value)
{
    if (m_credentials) {
        m_credentials->write(key, value);
    }
}

void AppState::load(VidezerDatabase *database)
{
    m_queue.reset();
    m_db = database;
    m_queue = std::make_unique<StoreQueue>(
        *database, [this](const DatabaseWriter::Failure &failure, size_t count) {
            changesTakenBack(failure, count);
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
            // credential store. Its row goes only once the store keeps it for the
            // next run: a store that fell back to memory would lose it at exit.
            value = stored.value(key);
            writeCredential(key, value);
            if (m_credentials && m_credentials->keepsSecretsAcrossRuns()) {
                m_db->deleteSetting(key);
            }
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
        writeThrough("store export configuration", kRecordPages,
                     {Touch::of(Touch::Kind::exportConfigs, {})},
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
            logWriteFailure(QStringLiteral("AppState: reset storage failed: ") +
                            QString::fromUtf8(e.what()));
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
        return batchNotFoundRefusal(batchName);
    }
    const Placement placed = placeScan(*bi, deviceName, rawValue, scannedAt, symbology, options);
    const QString storedName = m_batches[*bi].name;
    const ScanEntry scan = m_batches[*bi].scans.at(placed.position);
    if (placed.refused) {
        // The refusal says the scan is stored: until it is, the refusal waits
        // for it and fails with it.
        if (m_queue) {
            m_queue->waitFor(Touch::scan(storedName, scan.id, scan.rawValue, scan.rawBytes));
        }
        return duplicateScanRefusal();
    }
    rememberDevice(deviceName, options);
    std::function<void()> run = [this, scan, foregroundHwnd = options.foregroundHwnd] {
        runWorkflows(scan, foregroundHwnd);
    };
    // Queued before the announcement, so that a listener asking whenStored
    // learns when this change is in the file.
    writeThrough(
        "store scan", scanPages(scan),
        {Touch::scan(storedName, scan.id, scan.rawValue, scan.rawBytes)},
        [storedName, scan](VidezerDatabase &db) { db.upsertScan(storedName, scan); },
        [this, storedName, id = scan.id, before = placed.before] {
            undoPlacedScan(storedName, id, before);
        },
        m_queue ? run : nullptr);
    announce();
    if (!m_queue) {
        run();
    }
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
    writeThrough(
        "store batch", kRowPages, {Touch::of(Touch::Kind::batch, batchName)},
        [batchName, bi](VidezerDatabase &db) { db.upsertBatch(batchName, bi); },
        [this, batchName] { undoNewBatch(batchName); });
    return bi;
}

AppState::Placement AppState::placeScan(int bi, const QString &deviceName, const QString &rawValue,
                                        const ScanTime &scannedAt, const QString &symbology,
                                        const AddScanOptions &options)
{
    const std::optional<int> existing = m_indexes[static_cast<size_t>(bi)].findFirst(
        m_batches.at(bi).scans, rawValue, options.rawBytes);
    if (existing) {
        if (!m_settings.allowDuplicateScans) {
            return {*existing, true, std::nullopt};
        }
        ScanEntry &scan = m_batches[bi].scans[*existing];
        Placement placed{*existing, false, scan};
        scan.scanCount += 1;
        scan.scannedAt = scannedAt;
        return placed;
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
    return {static_cast<int>(m_batches[bi].scans.size()) - 1, false, std::nullopt};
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
    writeThrough(
        "store device", kRowPages, {Touch::of(Touch::Kind::device, options.deviceId)},
        [deviceId = options.deviceId, device](VidezerDatabase &db) {
            db.upsertDeviceMetadata(deviceId, device.name, device.os, device.ip);
        },
        [this, deviceId = options.deviceId, old] {
            if (old) {
                m_deviceMetadata.insert(deviceId, *old);
            } else {
                m_deviceMetadata.remove(deviceId);
            }
        });
}

void AppState::undoPlacedScan(const QString &batchName, const QString &id,
                              const std::optional<ScanEntry> &before)
{
    const int bi = findBatch(batchName);
    if (bi < 0) {
        return;
    }
    const QList<int> at =
        m_indexes[static_cast<size_t>(bi)].positionsOfId(m_batches.at(bi).scans, id);
    if (at.isEmpty()) {
        return;
    }
    if (before) {
        ScanEntry &scan = m_batches[bi].scans[at.first()];
        scan.scanCount = before->scanCount;
        scan.scannedAt = before->scannedAt;
        return;
    }
    removeScansAt(bi, at);
}

void AppState::undoNewBatch(const QString &name)
{
    const int bi = findBatch(name);
    if (bi < 0) {
        return;
    }
    m_batches.removeAt(bi);
    m_indexes.erase(m_indexes.begin() + bi);
}

void AppState::undoRemovedBatch(int at, const BatchData &batch,
                                const std::shared_ptr<BatchIndex> &index)
{
    const int bi = std::min(at, static_cast<int>(m_batches.size()));
    m_batches.insert(bi, batch);
    m_indexes.insert(m_indexes.begin() + bi, std::move(*index));
}

void AppState::undoClearedBatch(const QString &name, const QList<ScanEntry> &scans,
                                const std::shared_ptr<BatchIndex> &index)
{
    // Scans added since the clear were taken back before this.
    const int bi = findBatch(name);
    if (bi < 0) {
        return;
    }
    m_batches[bi].scans = scans;
    m_indexes[static_cast<size_t>(bi)] = std::move(*index);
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
        return emptyBatchNameRefusal();
    }
    if (findBatch(trimmed) >= 0) {
        return batchNameTakenRefusal();
    }
    awaitIndexes();
    appendBatch(trimmed);
    const int sortOrder = static_cast<int>(m_batches.size()) - 1;
    writeThrough(
        "store batch", kRowPages, {Touch::of(Touch::Kind::batch, trimmed)},
        [trimmed, sortOrder](VidezerDatabase &db) { db.upsertBatch(trimmed, sortOrder); },
        [this, trimmed] { undoNewBatch(trimmed); });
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
    const QString storedName = m_batches.at(bi).name;
    const QList<ScanEntry> scans = std::exchange(m_batches[bi].scans, {});
    auto index = std::make_shared<BatchIndex>(std::move(m_indexes[static_cast<size_t>(bi)]));
    m_indexes[static_cast<size_t>(bi)] = BatchIndex();
    writeThrough(
        "clear batch", scanPages(scans), {Touch::of(Touch::Kind::batch, storedName)},
        [storedName](VidezerDatabase &db) { db.clearBatchScans(storedName); },
        [this, storedName, scans, index] { undoClearedBatch(storedName, scans, index); });
    announce();
}

AppState::Result AppState::deleteBatch(const QString &name)
{
    const int bi = findBatch(name);
    if (bi < 0) {
        return QStringLiteral("Batch not found.");
    }
    awaitIndexes();
    const BatchData batch = m_batches.takeAt(bi);
    auto index = std::make_shared<BatchIndex>(std::move(m_indexes[static_cast<size_t>(bi)]));
    m_indexes.erase(m_indexes.begin() + bi);
    writeThrough(
        "delete batch", scanPages(batch.scans), {Touch::of(Touch::Kind::batch, batch.name)},
        [storedName = batch.name](VidezerDatabase &db) { db.deleteBatch(storedName); },
        [this, bi, batch, index] { undoRemovedBatch(bi, batch, index); });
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
    const QString storedName = m_batches.at(bi).name;
    QList<QPair<int, ScanEntry>> removed;
    std::vector<Touch> touched;
    int pages = 2;
    for (const int position : std::as_const(positions)) {
        const ScanEntry &scan = m_batches.at(bi).scans.at(position);
        removed.append({position, scan});
        touched.push_back(Touch::scan(storedName, scan.id, scan.rawValue, scan.rawBytes));
        pages += scanPages(scan);
    }
    removeScansAt(bi, positions);
    const RemovedTraces traces = pruneTraces(found);
    QHash<QString, QHash<QString, QString>> outputs;
    for (const QString &id : found) {
        if (const auto it = m_workflowOutputs.constFind(id); it != m_workflowOutputs.constEnd()) {
            outputs.insert(id, *it);
            m_workflowOutputs.remove(id);
        }
    }
    writeThrough(
        "delete scans", pages, std::move(touched),
        [ids = QStringList(found.begin(), found.end())](VidezerDatabase &db) {
            db.deleteScansById(ids);
        },
        [this, storedName, removed, traces, outputs] {
            // Scans added since were taken back before this, unless they build
            // on nothing removed here; the removed ones go back where they were.
            const int b = findBatch(storedName);
            if (b >= 0) {
                QList<ScanEntry> &scans = m_batches[b].scans;
                for (const auto &[position, scan] : removed) {
                    scans.insert(std::min(position, static_cast<int>(scans.size())), scan);
                }
                m_indexes[static_cast<size_t>(b)].rebuild(scans);
            }
            restoreTraces(traces);
            m_workflowOutputs.insert(outputs);
        });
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
    const std::optional<QStringList> old = getDeviceWorkflowIds(deviceKey);
    auto undo = [this, deviceKey, old] {
        if (old) {
            m_deviceWorkflows.insert(deviceKey, *old);
        } else {
            m_deviceWorkflows.remove(deviceKey);
        }
    };
    const std::vector<Touch> touched{Touch::of(Touch::Kind::deviceWorkflows, deviceKey)};
    if (!ids) {
        m_deviceWorkflows.remove(deviceKey);
        writeThrough(
            "delete device workflows", kRowPages, touched,
            [deviceKey](VidezerDatabase &db) { db.deleteDeviceWorkflows(deviceKey); }, undo);
        announce();
        return;
    }
    m_deviceWorkflows.insert(deviceKey, *ids);
    writeThrough(
        "store device workflows", kRowPages, touched,
        [deviceKey, list = *ids](VidezerDatabase &db) {
            db.upsertDeviceWorkflows(deviceKey, list);
        },
        undo);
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

void AppState::storeWorkflows(const char *what, int records,
                              std::function<void(VidezerDatabase &)> write,
                              const QList<Workflow> &before, const QList<Workflow> &changed,
                              const QList<TraceEntry> &traces)
{
    writeThrough(what, kRecordPages * records, {Touch::of(Touch::Kind::workflows, {})},
                 std::move(write), [this, before, changed, traces] {
                     m_workflows = before;
                     // The passwords saved with the changed workflows go, those of
                     // the workflows as they were come back.
                     for (const Workflow &workflow : changed) {
                         const int j = indexOfId(before, workflow.id);
                         if (m_credentials && j < 0) {
                             removeEmailPasswords(workflow, *m_credentials);
                         } else if (m_credentials) {
                             storeEmailPasswords(before.at(j), *m_credentials);
                         }
                         if (!traces.isEmpty()) {
                             m_traces.insert(workflow.id, traces);
                         }
                     }
                 });
}

void AppState::addWorkflow(const Workflow &workflow)
{
    if (m_credentials) {
        storeEmailPasswords(workflow, *m_credentials);
    }
    const QList<Workflow> before = m_workflows;
    m_workflows.append(workflow);
    const int sortOrder = static_cast<int>(m_workflows.size()) - 1;
    storeWorkflows(
        "store workflow", 1,
        [workflow, sortOrder](VidezerDatabase &db) { db.upsertWorkflow(workflow, sortOrder); },
        before, {workflow});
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
    const QList<Workflow> before = m_workflows;
    m_workflows[i] = workflow;
    storeWorkflows("store workflow", 1,
                   [workflow, i](VidezerDatabase &db) { db.upsertWorkflow(workflow, i); }, before,
                   {workflow});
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
    const QList<Workflow> before = m_workflows;
    m_workflows.removeAt(i);
    storeWorkflows(
        "delete workflow", static_cast<int>(before.size()) - i,
        [id, i, workflows = m_workflows](VidezerDatabase &db) {
            db.deleteWorkflow(id);
            for (int k = i; k < workflows.size(); ++k) {
                db.upsertWorkflow(workflows.at(k), k);
            }
        },
        before, {before.at(i)}, m_traces.take(id));
    announce();
}

void AppState::reorderWorkflows(int oldIndex, int newIndex)
{
    if (oldIndex < 0 || oldIndex >= m_workflows.size()) {
        return;
    }
    const QList<Workflow> before = m_workflows;
    const Workflow moved = m_workflows.takeAt(oldIndex);
    const int target =
        std::clamp(reorderTarget(oldIndex, newIndex), 0, static_cast<int>(m_workflows.size()));
    m_workflows.insert(target, moved);
    storeWorkflows("store workflows", static_cast<int>(m_workflows.size()),
                   [workflows = m_workflows](VidezerDatabase &db) {
                       for (int k = 0; k < workflows.size(); ++k) {
                           db.upsertWorkflow(workflows.at(k), k);
                       }
                   },
                   before, {});
    announce();
}

void AppState::storeExportConfigs(const char *what, int records,
                                  std::function<void(VidezerDatabase &)> write,
                                  const QList<ExportConfig> &before)
{
    writeThrough(what, kRecordPages * records, {Touch::of(Touch::Kind::exportConfigs, {})},
                 std::move(write), [this, before] { m_exportConfigs = before; });
}

void AppState::addExportConfig(const ExportConfig &config)
{
    const QList<ExportConfig> before = m_exportConfigs;
    m_exportConfigs.append(config);
    const int sortOrder = static_cast<int>(m_exportConfigs.size()) - 1;
    storeExportConfigs(
        "store export configuration", 1,
        [config, sortOrder](VidezerDatabase &db) { db.upsertExportConfig(config, sortOrder); },
        before);
    announce();
}

void AppState::updateExportConfig(const ExportConfig &config)
{
    const int i = indexOfId(m_exportConfigs, config.id);
    if (i < 0) {
        return;
    }
    const QList<ExportConfig> before = m_exportConfigs;
    m_exportConfigs[i] = config;
    storeExportConfigs(
        "store export configuration", 1,
        [config, i](VidezerDatabase &db) { db.upsertExportConfig(config, i); }, before);
    announce();
}

void AppState::removeExportConfig(const QString &id)
{
    const int i = indexOfId(m_exportConfigs, id);
    if (i < 0) {
        return;
    }
    const QList<ExportConfig> before = m_exportConfigs;
    m_exportConfigs.removeAt(i);
    storeExportConfigs(
        "delete export configuration", static_cast<int>(before.size()) - i,
        [id, i, configs = m_exportConfigs](VidezerDatabase &db) {
            db.deleteExportConfig(id);
            for (int k = i; k < configs.size(); ++k) {
                db.upsertExportConfig(configs.at(k), k);
            }
        },
        before);
    announce();
}

void AppState::reorderExportConfigs(int oldIndex, int newIndex)
{
    if (oldIndex < 0 || oldIndex >= m_exportConfigs.size()) {
        return;
    }
    const QList<ExportConfig> before = m_exportConfigs;
    const ExportConfig moved = m_exportConfigs.takeAt(oldIndex);
    const int target =
        std::clamp(reorderTarget(oldIndex, newIndex), 0, static_cast<int>(m_exportConfigs.size()));
    m_exportConfigs.insert(target, moved);
    storeExportConfigs(
        "store export configurations", static_cast<int>(m_exportConfigs.size()),
        [configs = m_exportConfigs](VidezerDatabase &db) {
            for (int k = 0; k < configs.size(); ++k) {
                db.upsertExportConfig(configs.at(k), k);
            }
        },
        before);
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
    if (list.size() > kTracesKept) {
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
    pruneTraces(scanIds);
}

AppState::RemovedTraces AppState::pruneTraces(const QSet<QString> &scanIds)
{
    RemovedTraces removed;
    for (auto it = m_traces.begin(); it != m_traces.end(); ++it) {
        QList<TraceEntry> &list = *it;
        for (int i = 0, original = 0; i < list.size(); ++original) {
            if (scanIds.contains(list.at(i).scanId)) {
                removed[it.key()].append({original, list.takeAt(i)});
            } else {
                ++i;
            }
        }
    }
    return removed;
}

void AppState::restoreTraces(const RemovedTraces &removed)
{
    for (auto it = removed.constBegin(); it != removed.constEnd(); ++it) {
        QList<TraceEntry> &list = m_traces[it.key()];
        for (const auto &[position, trace] : *it) {
            list.insert(std::min(position, static_cast<int>(list.size())), trace);
        }
        while (list.size() > kTracesKept) {
            list.removeLast();
        }
    }
}

// ---- settings ---------------------------------------------------------------

// The undo of a setting's change: puts the value it replaced back.
template <typename T> std::function<void()> AppState::restoring(T AppSettings::*field)
{
    return [this, field, old = m_settings.*field] { m_settings.*field = old; };
}

void AppState::updatePort(int port)
{
    auto undo = restoring(&AppSettings::port);
    m_settings.port = port;
    writeSetting(QStringLiteral("port"), QString::number(port), std::move(undo));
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
    auto undo = restoring(&AppSettings::batchesEnabled);
    m_settings.batchesEnabled = value;
    writeSetting(QLatin1String(AppSettings::switchKey(&AppSettings::batchesEnabled)),
                 AppSettings::boolText(value), std::move(undo));
    _bumpSettingsVersion();
    announce();
}

void AppState::updateSwitch(bool AppSettings::*field, bool value)
{
    auto undo = restoring(field);
    m_settings.*field = value;
    writeSetting(QLatin1String(AppSettings::switchKey(field)), AppSettings::boolText(value),
                 std::move(undo));
    announce();
}

void AppState::_bumpSettingsVersion()
{
    auto undo = restoring(&AppSettings::settingsVersion);
    m_settings.settingsVersion = newUuid();
    writeSetting(QStringLiteral("settingsVersion"), m_settings.settingsVersion, std::move(undo));
}

void AppState::updateSeparatorDisplay(const QString &value)
{
    auto undo = restoring(&AppSettings::separatorDisplay);
    m_settings.separatorDisplay = value;
    writeSetting(QStringLiteral("separatorDisplay"), value, std::move(undo));
    announce();
}

void AppState::updateThemeMode(ThemeMode mode)
{
    const ThemeMode old = m_settings.themeMode;
    m_settings.themeMode = mode;
    emit themeModeChanged(mode);
    writeSetting(QStringLiteral("themeMode"), themeModeName(mode), [this, old] {
        m_settings.themeMode = old;
        emit themeModeChanged(old);
    });
    announce();
}

void AppState::updatePreferredLanguage(const QString &value)
{
    if (value == m_settings.preferredLanguage) {
        return;
    }
    auto undo = restoring(&AppSettings::preferredLanguage);
    m_settings.preferredLanguage = value;
    writeSetting(QStringLiteral("preferredLanguage"), value, std::move(undo));
    announce();
}

void AppState::updateVidezerNameOverride(const QString &value)
{
    auto undo = restoring(&AppSettings::videzerNameOverride);
    m_settings.videzerNameOverride = value.trimmed();
    writeSetting(QStringLiteral("videzerNameOverride"), m_settings.videzerNameOverride,
                 std::move(undo));
    announce();
}

void AppState::updateUpdateMode(const QString &value)
{
    if (value != QLatin1String("disabled") && value != QLatin1String("notify") &&
        value != QLatin1String("auto")) {
        return;
    }
    auto undo = restoring(&AppSettings::updateMode);
    m_settings.updateMode = value;
    writeSetting(QStringLiteral("updateMode"), value, std::move(undo));
    announce();
}

void AppState::updateTileConfig(const TileConfig &config)
{
    const TileConfig old = m_tileConfig;
    m_tileConfig = config;
    writeSetting(QStringLiteral("tileConfig"), m_tileConfig.toJsonString(),
                 [this, old] { m_tileConfig = old; });
    announce();
}

void AppState::updateGoogleClientId(const QString &value)
{
    auto undo = restoring(&AppSettings::googleClientId);
    m_settings.googleClientId = value;
    writeSetting(QStringLiteral("googleClientId"), value, std::move(undo));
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
    auto undo = restoring(&AppSettings::disabledScanActions);
    if (enabled) {
        m_settings.disabledScanActions.removeAll(kindId);
    } else if (!m_settings.disabledScanActions.contains(kindId)) {
        m_settings.disabledScanActions.append(kindId);
    }
    writeSetting(QStringLiteral("disabledScanActions"),
                 AppSettings::scanActionsText(m_settings.disabledScanActions), std::move(undo));
    announce();
}
