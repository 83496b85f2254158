// AppState against a real videzer.db: what load reads, and that every mutation
// reaches the file, the changes of one pass of the event loop in one commit.

#include "core/app_state.h"
#include "core/diag_log.h"
#include "core/videzer_database.h"
#include "platform/fake_platform.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "file_size_limit.h"
#include <sys/resource.h>

#include <csignal>
#include <map>

namespace {

// Both names serve twice: as keys of rows in the settings table and as keys in the credential
// store. The tests look under the same name in both places to see where a secret ended up.
const QString kSecretKey = QStringLiteral("googleClientSecret");
const QString kTokenKey = QStringLiteral("googleRefreshToken");

// Everything AppState keeps in storage, as one comparable text.
QString storedView(const AppState &state)
{
    // Batches, scans, workflows and export configurations are listed in the order the state gives
    // them, so two views are equal only when the order agrees too. Recorded traces and workflow
    // outputs are not part of the text; tests that care about them compare them separately.
    QStringList lines;
    for (const BatchData &batch : state.batches()) {
        lines << QStringLiteral("batch ") + batch.name;
        for (const ScanEntry &scan : batch.scans) {
            lines << QStringLiteral("  ") + json::dumpString(scan.toJson());
        }
    }
    for (const Workflow &workflow : state.workflows()) {
        lines << QStringLiteral("workflow ") + json::dumpString(workflow.toJson());
    }
    for (const ExportConfig &config : state.exportConfigs()) {
        lines << QStringLiteral("export ") + json::dumpString(config.toJson());
    }
    const QMap<QString, DeviceMetadata> devices = state.deviceMetadata();
    // Assignments are asked for one key at a time, so the candidate keys are gathered first: the
    // devices with metadata, and for each scan its device id or, when that is empty, its device
    // name. In populate, "Zebra" has no id and so is looked up by name. An assignment to a key
    // found in neither place does not appear in the view.
    QSet<QString> deviceKeys;
    for (auto it = devices.begin(); it != devices.end(); ++it) {
        lines << QStringLiteral("device %1 %2/%3/%4").arg(it.key(), it->name, it->os, it->ip);
        deviceKeys.insert(it.key());
    }
    for (const auto &[batch, scan] : state.allScansWithBatch()) {
        deviceKeys.insert(scan.deviceId.isEmpty() ? scan.deviceName : scan.deviceId);
    }
    QStringList sortedKeys(deviceKeys.begin(), deviceKeys.end());
    sortedKeys.sort();
    for (const QString &key : sortedKeys) {
        // A device without an assignment adds no line, while one assigned an empty list adds
        // "assigned Zebra []", so the view tells the two apart.
        if (const auto ids = state.getDeviceWorkflowIds(key)) {
            lines << QStringLiteral("assigned %1 [%2]").arg(key, ids->join(u','));
        }
    }
    const AppSettings &s = state.settings();
    // The last arg call takes two strings and fills %8 and %9 in one go, so a percent sign in the
    // first is not taken for a marker by the second. A new setting has to be added to one of these
    // lines, or the storage tests will not notice when it is lost.
    lines << QStringLiteral("settings %1 %2 %3 %4 %5 %6 %7 %8 %9")
                 .arg(s.port)
                 .arg(s.allowDuplicateScans)
                 .arg(s.allowRemoteDeletion)
                 .arg(s.recordWorkflowActivity)
                 .arg(s.keepAwake)
                 .arg(s.bluetoothEnabled)
                 .arg(s.batchesEnabled)
                 .arg(s.settingsVersion, s.separatorDisplay);
    lines << QStringLiteral("settings %1 %2 %3 %4 %5 [%6]")
                 .arg(themeModeName(s.themeMode), s.googleClientId, s.preferredLanguage,
                      s.videzerNameOverride, s.updateMode,
                      s.disabledScanActions.join(QLatin1Char(',')));
    lines << QStringLiteral("secrets %1 %2").arg(s.googleClientSecret, s.googleRefreshToken);
    // Default tile fields get fresh ids at each start until the configuration is
    // first stored; only what the fields show is compared.
    static const QRegularExpression fieldId(QStringLiteral(R"("id":"[^"]*",?)"));
    // The pattern also takes the comma after the id, so {"id":"k1","x":1} becomes {"x":1}.
    lines << QStringLiteral("tiles ") + state.tileConfig().toJsonString().remove(fieldId);
    return lines.join(QLatin1Char('\n'));
}

// Runs the event loop until every change made so far is in the file or taken
// back (the writer thread commits them and reports back through the loop), and
// answers what became of them.
AppState::StoreOutcome waitStored(AppState &state, quint64 mark = 0)
{
    // Two layers of optional: the outer one is empty until the callback has run, the inner one is
    // empty when the changes were stored and otherwise holds the reason they were taken back. A
    // mark from changeMark() limits the answer to changes made after it; the default 0 sets no
    // such limit. On a timeout the test is marked failed and a text is returned, so that the
    // result cannot pass for success.
    std::optional<AppState::StoreOutcome> outcome;
    state.whenStored(mark, [&](const AppState::StoreOutcome &result) { outcome = result; });
    EXPECT_TRUE(vztest::waitUntil([&] { return outcome.has_value(); }));
    return outcome.value_or(QStringLiteral("never settled"));
}

// Gives each test a directory, clock, log and credential store of its own. The stations a test
// starts one after another, or side by side, share them, so a second start() stands for a restart
// on the same file with the same stored secrets.
class AppStateStorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("data/videzer.db"));
        m_clock.set(ScanTime::fromMicroseconds(1'772'874'300'123'456LL, false));
    }

    // A station started on the file: database opened, state loaded.
    struct Station {
        // AppState is handed a plain pointer to the database, so db is declared before state:
        // members are destroyed in reverse order, and the state can still write its queued changes
        // to an open database while it shuts down.
        std::unique_ptr<VidezerDatabase> db;
        std::unique_ptr<AppState> state;
        QStringList errors;
    };

    // Does what a program start does, in the order load needs: the database is open, and the
    // credential store and the error logger are set before load runs, because load moves secrets
    // into the store and may already have something to report.
    std::unique_ptr<Station> start()
    {
        auto station = std::make_unique<Station>();
        station->db = std::make_unique<VidezerDatabase>(m_path, &m_log);
        station->db->open();
        station->state = std::make_unique<AppState>(m_clock);
        station->state->setCredentialStore(&m_credentials);
        // The logger keeps this pointer. It stays valid when the unique_ptr is returned, because
        // moving the unique_ptr does not move the Station.
        Station *raw = station.get();
        station->state->setErrorLogger([raw](const QString &line) { raw->errors << line; });
        station->state->load(station->db.get());
        return station;
    }

    std::unique_ptr<VidezerDatabase> openFile()
    {
        auto db = std::make_unique<VidezerDatabase>(m_path, &m_log);
        db->open();
        return db;
    }

    // Counts from the fixed clock, which stands still unless a test advances it: at(0) is the
    // clock's time however often it is asked for, at(5) is 5,000,000 microseconds later.
    ScanTime at(int seconds) const
    {
        return ScanTime::fromMicroseconds(
            m_clock.now().microsecondsSinceEpoch() + seconds * 1'000'000LL, false);
    }

    QTemporaryDir m_dir;
    QString m_path;
    FixedClock m_clock{ScanTime()};
    DiagLog m_log;
    // Stands for the desktop's store, which keeps secrets across runs.
    FakeCredentialStore m_credentials;
};

// The file is read straight after start(), with no wait for the event loop, so what load seeds has
// to be written by the time load returns. The restart then shows that the seeds are read back
// rather than made anew: a different settings version would change the view.
TEST_F(AppStateStorageTest, EmptyStoreGetsDefaultBatchSeedsAndASettingsVersion)
{
    auto first = start();
    EXPECT_EQ(first->state->batchNames(), QStringList{QStringLiteral("Default")});
    EXPECT_EQ(first->state->exportConfigs().size(), ExportConfig::defaultConfigs().size());
    const QString version = first->state->settings().settingsVersion;
    EXPECT_FALSE(version.isEmpty());

    // All of it is in the file, so the next start reads the same.
    EXPECT_EQ(first->db->loadBatchNames(), QStringList{QStringLiteral("Default")});
    EXPECT_EQ(first->db->loadSettings().value(QStringLiteral("settingsVersion")), version);
    EXPECT_EQ(first->db->loadExportConfigs().size(), ExportConfig::defaultConfigs().size());
    const QString view = storedView(*first->state);
    first.reset();
    EXPECT_EQ(storedView(*start()->state), view);
}

TEST_F(AppStateStorageTest, LoadReadsEveryTableInItsOrder)
{
    {
        auto db = openFile();
        db->setSetting(QStringLiteral("port"), QStringLiteral("7411"));
        db->setSetting(QStringLiteral("allowDuplicateScans"), QStringLiteral("true"));
        db->setSetting(QStringLiteral("settingsVersion"), QStringLiteral("v-1"));
        db->setSetting(QStringLiteral("somethingUnknown"), QStringLiteral("x"));
        // Batches and workflows are written in the reverse of the order expected back, so the
        // position has to decide, not the order of insertion. Positions may have gaps, as 4 and 0
        // do here.
        db->upsertBatch(QStringLiteral("Later"), 4);
        db->upsertBatch(QStringLiteral("First"), 0);
        ScanEntry a;
        a.id = QStringLiteral("a");
        a.rawValue = QStringLiteral("A");
        a.scannedAt = at(0);
        // b takes over a's time, so the order in which the two come back cannot be derived from
        // scannedAt.
        ScanEntry b = a;
        b.id = QStringLiteral("b");
        b.rawValue = QStringLiteral("B");
        db->upsertScan(QStringLiteral("First"), a);
        db->upsertScan(QStringLiteral("First"), b);
        a.scanCount = 2;
        db->upsertScan(QStringLiteral("First"), a); // a counted repeat goes last
        db->upsertWorkflow(Workflow(QStringLiteral("Second"), QStringLiteral("w2")), 1);
        db->upsertWorkflow(Workflow(QStringLiteral("First"), QStringLiteral("w1")), 0);
        ExportConfig config;
        config.id = QStringLiteral("e1");
        config.name = QStringLiteral("Mine");
        db->upsertExportConfig(config, 0);
        db->upsertDeviceMetadata(QStringLiteral("d1"), QStringLiteral("Pixel"),
                                 QStringLiteral("android"), QStringLiteral("192.0.2.1"));
        db->upsertDeviceWorkflows(QStringLiteral("d1"), {QStringLiteral("w2")});
    }
    auto station = start();
    const AppState &state = *station->state;
    EXPECT_EQ(state.settings().port, 7411);
    EXPECT_TRUE(state.settings().allowDuplicateScans);
    EXPECT_EQ(state.settings().settingsVersion, QStringLiteral("v-1"));
    EXPECT_EQ(state.batchNames(), (QStringList{QStringLiteral("First"), QStringLiteral("Later")}));
    // Asked for in lower case on purpose: the batch is found without regard to case. The pointer
    // leads into the state's own list, and the count read through it at the end of the test
    // includes the scan added in between.
    const QList<ScanEntry> *scans = state.getScans(QStringLiteral("first"));
    ASSERT_NE(scans, nullptr);
    ASSERT_EQ(scans->size(), 2);
    EXPECT_EQ(scans->at(0).id, QStringLiteral("b"));
    EXPECT_EQ(scans->at(1).id, QStringLiteral("a"));
    EXPECT_EQ(scans->at(1).scanCount, 2);
    ASSERT_EQ(state.workflows().size(), 2);
    EXPECT_EQ(state.workflows()[0].id, QStringLiteral("w1"));
    // Stored export configurations are not seeded over.
    ASSERT_EQ(state.exportConfigs().size(), 1);
    EXPECT_EQ(state.exportConfigs()[0].name, QStringLiteral("Mine"));
    EXPECT_EQ(state.deviceMetadata().value(QStringLiteral("d1")).os, QStringLiteral("android"));
    EXPECT_EQ(state.getDeviceWorkflowIds(QStringLiteral("d1")), QStringList{QStringLiteral("w2")});

    // The duplicate index is built from the loaded scans.
    EXPECT_EQ(station->state->addScan(QStringLiteral("First"), QStringLiteral("P"),
                                      QStringLiteral("A"), at(5), QStringLiteral("QR")),
              std::nullopt);
    // Scan a was loaded with a count of 2 and is the last of its batch. Duplicates are allowed by
    // the stored setting, so the added "A" raises its count to 3 instead of being refused.
    EXPECT_EQ(scans->at(1).scanCount, 3);
    EXPECT_TRUE(station->errors.isEmpty()) << station->errors.join(u'\n').toStdString();
}

// Scans of several batches are stored interleaved, as phones send them; each
// batch's duplicate index, built while they are read, must hold only its own.
TEST_F(AppStateStorageTest, InterleavedScansAreIndexedPerBatch)
{
    {
        auto db = openFile();
        db->upsertBatch(QStringLiteral("One"), 0);
        db->upsertBatch(QStringLiteral("Two"), 1);
        // Traced through: One loads v1, v2 and v3, is refused v1 and v3 and accepts v9, which
        // makes 4 scans. Two loads v1 and v3, is refused v3, accepts v2, loses b and accepts v1
        // again, which makes 3. Orphan has no row among the batches, and its v9 must not count as
        // a duplicate in One.
        const struct {
            const char *batch, *id, *value;
            bool bytes;
        } rows[] = {{"One", "a", "v1", false},    {"Two", "b", "v1", false},
                    {"Orphan", "o", "v9", false}, {"One", "c", "v2", false},
                    {"Two", "d", "v3", false},    {"One", "e", "v3", true}};
        for (const auto &row : rows) {
            ScanEntry scan;
            scan.id = QLatin1String(row.id);
            scan.rawValue = QLatin1String(row.value);
            if (row.bytes) {
                scan.rawBytes = QByteArray("\x01", 1);
            }
            scan.scannedAt = at(0);
            db->upsertScan(QLatin1String(row.batch), scan);
        }
    }
    auto station = start();
    AppState &state = *station->state;
    const auto add = [&](const char *batch, const char *value) {
        return state.addScan(QLatin1String(batch), QStringLiteral("P"), QLatin1String(value), at(1),
                             QStringLiteral("QR"));
    };
    EXPECT_NE(add("One", "v1"), std::nullopt);
    EXPECT_NE(add("Two", "v3"), std::nullopt);
    EXPECT_NE(add("One", "v3"), std::nullopt); // text against a stored scan with bytes
    EXPECT_EQ(add("Two", "v2"), std::nullopt);
    EXPECT_EQ(add("One", "v9"), std::nullopt);
    // Deleting b has to take v1 out of Two's index as well, or the next line would be refused as a
    // duplicate.
    state.deleteScan(QStringLiteral("Two"), QStringLiteral("b"));
    EXPECT_EQ(add("Two", "v1"), std::nullopt);
    EXPECT_EQ(state.getScans(QStringLiteral("One"))->size(), 4);
    EXPECT_EQ(state.getScans(QStringLiteral("Two"))->size(), 3);
}

// The whole message is compared, so a change of wording in AppState has to be made here and in
// ChangesBuiltOnAFailedOneAreTakenBackWithIt, which spells it out again.
const QString kDuplicate = QStringLiteral("Duplicate scan: barcode already exists in this batch.");

// The indexes of a large store are built while the station already serves
// requests; the first change of any kind must find them complete.
struct FirstChangeCase {
    const char *name;
    std::function<void(AppState &, const std::function<ScanTime(int)> &)> check;
};

class FirstChangeAfterStartUp : public AppStateStorageTest,
                                public ::testing::WithParamInterface<FirstChangeCase> {};

TEST_P(FirstChangeAfterStartUp, FindsEveryLoadedScanIndexed)
{
    {
        auto db = openFile();
        // Writes the 60,000 scans as one group instead of one at a time. Ids run from "One-0" to
        // "Three-19999" and are unique, while the values repeat from batch to batch, so each batch
        // needs an index of its own.
        db->beginGroup();
        for (const char *batch : {"One", "Two", "Three"}) {
            db->upsertBatch(QLatin1String(batch), 0);
            for (int i = 0; i < 20'000; ++i) {
                ScanEntry scan;
                scan.id = QStringLiteral("%1-%2").arg(QLatin1String(batch)).arg(i);
                scan.rawValue = QStringLiteral("value %1").arg(i);
                scan.scannedAt = at(0);
                db->upsertScan(QLatin1String(batch), scan);
            }
        }
        db->commitGroup();
    }
    auto station = start();
    GetParam().check(*station->state, [this](int seconds) { return at(seconds); });
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FirstChangeAfterStartUp,
    ::testing::Values(
        FirstChangeCase{"duplicate",
                        [](AppState &state, const auto &at) {
                            EXPECT_EQ(state.addScan(u"Three"_qs, u"P"_qs, u"value 19999"_qs, at(1),
                                                    u"QR"_qs),
                                      AppState::Result(kDuplicate));
                        }},
        FirstChangeCase{"senderIdInUse",
                        [](AppState &state, const auto &at) {
                            // An id offered by the sender must be free in the whole station, not
                            // just in the target batch. Two-19999 is taken by a scan of Two, so
                            // the new scan is still accepted into One but gets another id.
                            AddScanOptions options;
                            options.id = u"Two-19999"_qs;
                            EXPECT_EQ(state.addScan(u"One"_qs, u"P"_qs, u"new"_qs, at(1), u"QR"_qs,
                                                    options),
                                      std::nullopt);
                            EXPECT_NE(state.getScans(u"One"_qs)->last().id, u"Two-19999"_qs);
                        }},
        FirstChangeCase{"deleteById",
                        [](AppState &state, const auto &) {
                            // One-5 exists, but in another batch than the one named, so it is
                            // passed over: Two goes from 20,000 to 19,999 scans and One keeps its
                            // 20,000.
                            state.deleteScans(u"Two"_qs, {u"Two-19998"_qs, u"One-5"_qs});
                            EXPECT_EQ(state.getScans(u"Two"_qs)->size(), 19'999);
                            EXPECT_EQ(state.getScans(u"One"_qs)->size(), 20'000);
                        }},
        FirstChangeCase{
            "deleteBatch",
            [](AppState &state, const auto &at) {
                // Removing one batch must leave the indexes of the others whole. Three still knows
                // "value 7", while "value 20000" lies past the loaded range of 0 to 19999 and so
                // is new to Two.
                EXPECT_EQ(state.deleteBatch(u"One"_qs), std::nullopt);
                EXPECT_EQ(state.addScan(u"Three"_qs, u"P"_qs, u"value 7"_qs, at(1), u"QR"_qs),
                          AppState::Result(kDuplicate));
                EXPECT_EQ(state.addScan(u"Two"_qs, u"P"_qs, u"value 20000"_qs, at(1), u"QR"_qs),
                          std::nullopt);
            }}),
    [](const ::testing::TestParamInfo<FirstChangeCase> &info) { return info.param.name; });

TEST_F(AppStateStorageTest, CredentialsMoveFromTheSettingsTableToTheStore)
{
    // An empty optional means that there is no such row or stored secret at the start of the case.
    // A row wins over the credential store: with row-secret-43 in the table and "old" in the
    // store, both the settings and the store end up with row-secret-43.
    const struct {
        const char *name;
        std::optional<QString> rowSecret, rowToken; // rows left by an older version
        std::optional<QString> storedSecret;        // already in the credential store
        QString expectedSecret, expectedToken;
        // A store that lost the Secret Service keeps secrets for this run only:
        // the rows stay, or the secrets would be gone after it.
        bool storeKeepsThem = true;
    } cases[] = {
        {"nothing anywhere", {}, {}, {}, QString(), QString()},
        {"only in the store", {}, {}, QStringLiteral("kept"), QStringLiteral("kept"), QString()},
        {"both rows",
         QStringLiteral("row-secret-41"),
         QStringLiteral("row-token-42"),
         {},
         QStringLiteral("row-secret-41"),
         QStringLiteral("row-token-42")},
        {"row wins over the store",
         QStringLiteral("row-secret-43"),
         {},
         QStringLiteral("old"),
         QStringLiteral("row-secret-43"),
         QString()},
        {"store in memory only",
         QStringLiteral("row-secret-44"),
         QStringLiteral("row-token-45"),
         {},
         QStringLiteral("row-secret-44"),
         QStringLiteral("row-token-45"),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one test and so one path. The -wal and -shm files go along with the
        // database, since SQLite would otherwise find the log of the previous case next to a new
        // file.
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            QFile::remove(m_path + suffix);
        }
        m_credentials = FakeCredentialStore();
        m_credentials.persistent = c.storeKeepsThem;
        if (c.storedSecret) {
            m_credentials.write(kSecretKey, *c.storedSecret);
        }
        {
            auto db = openFile();
            db->setSetting(QStringLiteral("googleClientId"), QStringLiteral("client-id"));
            if (c.rowSecret) {
                db->setSetting(kSecretKey, *c.rowSecret);
            }
            if (c.rowToken) {
                db->setSetting(kTokenKey, *c.rowToken);
            }
        }
        {
            auto station = start();
            EXPECT_EQ(station->state->settings().googleClientSecret, c.expectedSecret);
            EXPECT_EQ(station->state->settings().googleRefreshToken, c.expectedToken);
            EXPECT_EQ(station->state->settings().googleClientId, QStringLiteral("client-id"));
            EXPECT_EQ(m_credentials.read(kSecretKey), c.expectedSecret);
            EXPECT_EQ(m_credentials.read(kTokenKey), c.expectedToken);
            const QMap<QString, QString> rows = station->db->loadSettings();
            // With a store that keeps secrets, the rows must be gone, or at least empty, after the
            // start; otherwise they must still hold the secrets. The optionals are dereferenced in
            // that second case, so a case with storeKeepsThem set to false needs both rows.
            EXPECT_EQ(rows.value(kSecretKey), c.storeKeepsThem ? QString() : *c.rowSecret);
            EXPECT_EQ(rows.value(kTokenKey), c.storeKeepsThem ? QString() : *c.rowToken);
        }
        if (!c.storeKeepsThem) {
            continue;
        }
        // Once the connection is closed, no file of the data folder holds the
        // secrets in the clear, not even in freed pages.
        QDirIterator files(QFileInfo(m_path).absolutePath(), QDir::Files);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            // The search is for the common beginning of the row values, so a new case needs row
            // texts that start with row-secret- or row-token- to be covered.
            EXPECT_FALSE(bytes.contains("row-secret-")) << file.fileName().toStdString();
            EXPECT_FALSE(bytes.contains("row-token-")) << file.fileName().toStdString();
        }
    }
}

// ---- write-through ------------------------------------------------------------

struct MutationCase {
    const char *name;
    std::function<void(AppState &, const FixedClock &)> mutate;
};

class AppStateWriteThrough : public AppStateStorageTest,
                             public ::testing::WithParamInterface<MutationCase> {};

// The id follows from the name, "A" giving "wf-A", so the tables below can refer to a workflow
// without asking the state for its id. exportNamed does the same with "ex-".
Workflow workflowNamed(const char *name)
{
    return Workflow(QLatin1String(name), QStringLiteral("wf-") + QLatin1String(name));
}

ExportConfig exportNamed(const char *name)
{
    ExportConfig config;
    config.id = QStringLiteral("ex-") + QLatin1String(name);
    config.name = QLatin1String(name);
    return config;
}

// A state with a bit of everything, so that each mutation has something to act on.
void populate(AppState &state, const FixedClock &clock)
{
    // Afterwards Default holds 111 and 222 and Inbound holds 333, next to the workflows and export
    // configurations A, B and C, and wf-B is assigned to dev-1. Several cases count on exactly
    // this, for instance on 111 being the first and 222 the last scan of Default.
    state.createBatch(QStringLiteral("Inbound"));
    AddScanOptions withDevice;
    withDevice.deviceId = QStringLiteral("dev-1");
    withDevice.deviceOs = QStringLiteral("android");
    withDevice.deviceIp = QStringLiteral("192.0.2.7");
    withDevice.rawBytes = QByteArray("\x01\x02\x03", 3);
    state.addScan(QStringLiteral("Default"), QStringLiteral("Pixel"), QStringLiteral("111"),
                  clock.now(), QStringLiteral("EAN-13"), withDevice);
    state.addScan(QStringLiteral("Default"), QStringLiteral("Pixel"), QStringLiteral("222"),
                  clock.now(), QStringLiteral("QR"));
    state.addScan(QStringLiteral("Inbound"), QStringLiteral("Zebra"), QStringLiteral("333"),
                  clock.now(), QStringLiteral("Code 128"));
    for (const char *name : {"A", "B", "C"}) {
        state.addWorkflow(workflowNamed(name));
        state.addExportConfig(exportNamed(name));
    }
    state.setDeviceWorkflows(QStringLiteral("dev-1"), QStringList{QStringLiteral("wf-B")});
}

// Declared early because the FailedChange table uses it before its definition. The default for id
// stands here and must not be repeated at the definition, which C++ does not allow.
void addValue(AppState &state, const char *batch, const char *value, const ScanTime &time,
              std::optional<QString> id = std::nullopt);

QString firstScanId(const AppState &state, const char *batch)
{
    // Ids of scans added without one are made by the state, so the tables have to ask for them.
    // The batch must exist and hold at least one scan, as neither is checked here.
    return state.getScans(QLatin1String(batch))->first().id;
}

TEST_P(AppStateWriteThrough, ChangeIsInTheFileOnceItsPassIsOver)
{
    {
        // The first station fills the store and is gone at the end of the block; the mutation then
        // works on loaded data, not on what is still in memory from adding it.
        auto station = start();
        populate(*station->state, m_clock);
    }
    auto station = start();
    m_clock.advanceMilliseconds(1500);
    GetParam().mutate(*station->state, m_clock);
    const QString inMemory = storedView(*station->state);
    waitStored(*station->state);
    EXPECT_TRUE(station->errors.isEmpty()) << station->errors.join(u'\n').toStdString();

    // A second station reads the same file while the first is still running,
    // as after a crash right after the operation.
    AppStateStorageTest::Station reader;
    // A reader with a connection and a state of its own, but the same credential store, since
    // secrets are not in the file and would otherwise be missing from its view.
    reader.db = openFile();
    reader.state = std::make_unique<AppState>(m_clock);
    reader.state->setCredentialStore(&m_credentials);
    reader.state->load(reader.db.get());
    EXPECT_EQ(storedView(*reader.state).toStdString(), inMemory.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Operations, AppStateWriteThrough,
                         ::testing::Values(MutationCase{"AddScanNew",
                                                        [](AppState &s, const FixedClock &c) {
                                                            AddScanOptions o;
                                                            o.id = QStringLiteral("sender-id");
                                                            s.addScan(QStringLiteral("inbound"),
                                                                      QStringLiteral("Zebra"),
                                                                      QStringLiteral("444"),
                                                                      c.now(), QStringLiteral("QR"),
                                                                      o);
                                                        }},
                                           MutationCase{"AddScanCreatingBatch",
                                                        [](AppState &s, const FixedClock &c) {
                                                            AddScanOptions o;
                                                            o.createIfMissing = true;
                                                            o.deviceId = QStringLiteral("dev-2");
                                                            o.deviceOs = QStringLiteral("ios");
                                                            s.addScan(QStringLiteral("Returns"),
                                                                      QStringLiteral("iPhone"),
                                                                      QStringLiteral("555"),
                                                                      c.now(), QStringLiteral("QR"),
                                                                      o);
                                                        }},
                                           MutationCase{"AddScanRepeatOfLastScan",
                                                        [](AppState &s, const FixedClock &c) {
                                                            // Duplicates have to be allowed first, or the repeat
                                                            // would be refused. It matters that 222 is the last
                                                            // scan of Default: a counted repeat reloads as the
                                                            // last of its batch, while memory leaves it in
                                                            // place, so repeating 111 would make the two views
                                                            // differ in order.
                                                            s.updateAllowDuplicateScans(true);
                                                            s.addScan(QStringLiteral("Default"),
                                                                      QStringLiteral("Other"),
                                                                      QStringLiteral("222"),
                                                                      c.now(),
                                                                      QStringLiteral("QR"));
                                                        }},
                                           MutationCase{"AddScanFromBle",
                                                        [](AppState &s, const FixedClock &) {
                                                            s.addScanFromBle(
                                                                Json{{"rawValue", "ble-1"},
                                                                     {"batchName", "Bluetooth"},
                                                                     {"deviceId", "ble-dev"},
                                                                     {"rawBytes", "AQID"}});
                                                        }},
                                           MutationCase{"CreateBatch",
                                                        [](AppState &s, const FixedClock &) {
                                                            s.createBatch(QStringLiteral(" New "));
                                                        }},
                                           MutationCase{"ClearBatch",
                                                        [](AppState &s, const FixedClock &) {
                                                            // Names the batch in another case than the one
                                                            // stored, so the write must address the stored
                                                            // spelling. DeleteBatch does the same.
                                                            s.clearBatch(QStringLiteral("default"));
                                                        }},
                                           MutationCase{"DeleteBatch",
                                                        [](AppState &s, const FixedClock &) {
                                                            s.deleteBatch(
                                                                QStringLiteral("DEFAULT"));
                                                        }},
                                           MutationCase{"DeleteScan",
                                                        [](AppState &s, const FixedClock &) {
                                                            s.deleteScan(QStringLiteral("Default"),
                                                                         firstScanId(s, "Default"));
                                                        }},
                                           MutationCase{"DeleteScans",
                                                        [](AppState &s, const FixedClock &) {
                                                            s.deleteScans(
                                                                QStringLiteral("Default"),
                                                                {firstScanId(s, "Default"),
                                                                 QStringLiteral("unknown")});
                                                        }},
                                           MutationCase{"AddUpdateWorkflows",
                                                        [](AppState &s, const FixedClock &) {
                                                            s.addWorkflow(workflowNamed("D"));
                                                            Workflow renamed = s.workflows()[0];
                                                            renamed.name =
                                                                QStringLiteral("Renamed");
                                                            renamed.enabled = false;
                                                            s.updateWorkflow(renamed);
                                                        }},
                                           MutationCase{"RemoveWorkflow",
                                                        [](AppState &s, const FixedClock &) {
                                                            s.removeWorkflow(
                                                                QStringLiteral("wf-A"));
                                                        }},
                                           MutationCase{"ReorderWorkflows",
                                                        [](AppState &s, const FixedClock &) {
                                                            s.reorderWorkflows(0, 3);
                                                        }},
                                           MutationCase{
                                               "ExportConfigs",
                                               [](AppState &s, const FixedClock &) {
                                                   // Four changes to one list in a single pass. The
                                                   // indexes refer to the list as the previous step
                                                   // left it, so the steps cannot be swapped without
                                                   // changing what they hit.
                                                   s.addExportConfig(exportNamed("D"));
                                                   ExportConfig renamed = s.exportConfigs()[1];
                                                   renamed.name = QStringLiteral("Renamed");
                                                   s.updateExportConfig(renamed);
                                                   s.removeExportConfig(s.exportConfigs()[0].id);
                                                   s.reorderExportConfigs(2, 0);
                                               }},
                                           MutationCase{
                                               "DeviceWorkflows",
                                               [](AppState &s, const FixedClock &) {
                                                   // An empty list and nullopt are different requests:
                                                   // the first stores an assignment of no workflows,
                                                   // the second removes the assignment. "Zebra" is
                                                   // addressed by name because its scan has no device
                                                   // id.
                                                   s.setDeviceWorkflows(QStringLiteral("Zebra"),
                                                                        QStringList{});
                                                   s.setDeviceWorkflows(QStringLiteral("dev-1"),
                                                                        std::nullopt);
                                               }},
                                           MutationCase{"Settings",
                                                        [](AppState &s, const FixedClock &) {
                                                            // storedView prints each field changed here, so a
                                                            // setter that altered memory without writing its row
                                                            // would show up as a difference between the two
                                                            // views.
                                                            s.updatePort(7412);
                                                            s.updateAllowRemoteDeletion(false);
                                                            s.updateRecordWorkflowActivity(false);
                                                            s.updateKeepAwake(true);
                                                            s.updateBluetoothEnabled(true);
                                                            s.updateBatchesEnabled(true);
                                                            s.updateSeparatorDisplay(
                                                                QStringLiteral("remove"));
                                                            s.updateThemeMode(ThemeMode::dark);
                                                            s.updatePreferredLanguage(
                                                                QStringLiteral("de"));
                                                            s.updateVidezerNameOverride(
                                                                QStringLiteral(
                                                                    "  station.example  "));
                                                            s.updateUpdateMode(
                                                                QStringLiteral("auto"));
                                                            s.updateGoogleClientId(
                                                                QStringLiteral("id.apps"));
                                                            s.toggleScanAction(
                                                                QStringLiteral("url"), false);
                                                            s.toggleScanAction(
                                                                QStringLiteral("wifi"), false);
                                                        }},
                                           MutationCase{"Credentials",
                                                        [](AppState &s, const FixedClock &) {
                                                            // These two do not travel through the database: the
                                                            // reader sees them because it shares the credential
                                                            // store.
                                                            s.updateGoogleClientSecret(
                                                                QStringLiteral("secret"));
                                                            s.updateGoogleRefreshToken(
                                                                QStringLiteral("token"));
                                                        }},
                                           MutationCase{"TileConfig",
                                                        [](AppState &s, const FixedClock &) {
                                                            TileConfig tiles = s.tileConfig();
                                                            tiles.fields.removeLast();
                                                            s.updateTileConfig(tiles);
                                                        }},
                                           MutationCase{"ResetAllData",
                                                        [](AppState &s, const FixedClock &) {
                                                            s.resetAllData();
                                                        }}),
                         [](const auto &info) { return std::string(info.param.name); });

// Shows where the order in memory and the order after a restart part ways. Adding 1, 2, 3 and 1
// again leaves "1" first in memory with a count of 2; its row moved to the end of the table, so
// the reload gives 2, 3, 1. No wait is needed before the restart, since destroying the station
// stores what is queued.
TEST_F(AppStateStorageTest, CountedRepeatReloadsAsTheLastScanOfItsBatch)
{
    {
        auto station = start();
        station->state->updateAllowDuplicateScans(true);
        for (const char *value : {"1", "2", "3", "1"}) {
            station->state->addScan(QStringLiteral("Default"), QStringLiteral("P"),
                                    QLatin1String(value), at(0), QStringLiteral("QR"));
        }
        EXPECT_EQ(station->state->getScans(QStringLiteral("Default"))->first().scanCount, 2);
    }
    // Copies the list out of a station that lives just until the end of this statement; a kept
    // pointer or reference would be left dangling.
    const QList<ScanEntry> scans = *start()->state->getScans(QStringLiteral("Default"));
    ASSERT_EQ(scans.size(), 3);
    EXPECT_EQ(scans.last().rawValue, QStringLiteral("1"));
    EXPECT_EQ(scans.last().scanCount, 2);
}

TEST_F(AppStateStorageTest, SecretsNeverReachTheSettingsTable)
{
    auto station = start();
    station->state->updateGoogleClientSecret(QStringLiteral("s3cret"));
    station->state->updateGoogleRefreshToken(QStringLiteral("t0ken"));
    // Looks through the values of all rows, not just under the two known keys, so a secret written
    // under another name would be found as well.
    const QMap<QString, QString> rows = station->db->loadSettings();
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        EXPECT_FALSE(it.value().contains(QLatin1String("s3cret"))) << it.key().toStdString();
        EXPECT_FALSE(it.value().contains(QLatin1String("t0ken"))) << it.key().toStdString();
    }
    EXPECT_EQ(m_credentials.read(kSecretKey), QStringLiteral("s3cret"));
    EXPECT_EQ(m_credentials.read(kTokenKey), QStringLiteral("t0ken"));
}

using vztest::FileSizeLimit;

TEST_F(AppStateStorageTest, FailedWriteIsTakenBackOutOfMemory)
{
    auto station = start();
    QStringList failures;
    QObject::connect(station->state.get(), &AppState::storeFailed,
                     [&](const QString &reason) { failures << reason; });
    {
        // Caps file growth at the present size of the write-ahead log, so a commit that needs to
        // lengthen it fails, much as on a full disk. The limit ends with the block, which lets the
        // station store again further down.
        const FileSizeLimit full(QFileInfo(m_path + QStringLiteral("-wal")).size());
        const quint64 mark = station->state->changeMark();
        // The long value is there to make the write need new room. The call itself still succeeds
        // and memory shows the scan at once; the failure comes out later, through the waiter, the
        // storeFailed signal and the error log.
        EXPECT_EQ(station->state->addScan(QStringLiteral("Default"), QStringLiteral("P"),
                                          QString(30000, QLatin1Char('x')), at(0),
                                          QStringLiteral("QR")),
                  std::nullopt);
        EXPECT_EQ(station->state->getScans(QStringLiteral("Default"))->size(), 1);
        const AppState::StoreOutcome outcome = waitStored(*station->state, mark);
        ASSERT_TRUE(outcome.has_value());
        EXPECT_FALSE(outcome->contains(m_path)) << "names the file: " << outcome->toStdString();
    }
    EXPECT_TRUE(station->state->getScans(QStringLiteral("Default"))->isEmpty());
    EXPECT_EQ(failures.size(), 1);
    ASSERT_EQ(station->errors.size(), 1);
    EXPECT_TRUE(station->errors[0].contains(QLatin1String("failed")))
        << station->errors[0].toStdString();

    // The station keeps running: the next scan is stored.
    station->state->addScan(QStringLiteral("Default"), QStringLiteral("P"), QStringLiteral("after"),
                            at(1), QStringLiteral("QR"));
    station.reset();
    const QList<ScanEntry> stored = *start()->state->getScans(QStringLiteral("Default"));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].rawValue, QStringLiteral("after"));
}

// ---- group commit ---------------------------------------------------------------

// Reads the file through its own connection, as a second process would.
class FileReader {
public:
    // Read-only, so that it cannot change the file under test. The number from commitMark has a
    // meaning just within one connection: compare values from the same FileReader, not from two of
    // them.
    explicit FileReader(const QString &path) : m_db(path.toStdString(), SQLite::OPEN_READONLY) {}

    // Changes whenever another connection has committed.
    int commitMark() { return m_db.execAndGet("PRAGMA data_version").getInt(); }
    QStringList values(const char *batch)
    {
        // rowid order is the order in which scans reload, so the list can be compared with what a
        // restart would show. A missing batch and an empty one both give an empty list; hasBatch
        // tells them apart.
        SQLite::Statement query(m_db, "SELECT raw_value FROM scans WHERE batch_name = ? "
                                      "ORDER BY rowid");
        query.bind(1, batch);
        QStringList values;
        while (query.executeStep()) {
            values << QString::fromStdString(query.getColumn(0).getString());
        }
        return values;
    }
    bool hasBatch(const char *name)
    {
        SQLite::Statement query(m_db, "SELECT count(*) FROM batches WHERE name = ?");
        query.bind(1, name);
        return query.executeStep() && query.getColumn(0).getInt() == 1;
    }

private:
    SQLite::Database m_db;
};

TEST_F(AppStateStorageTest, ChangesOfOnePassAreCommittedTogetherInOrder)
{
    auto station = start();
    AppState &state = *station->state;
    // Opened before the changes and kept to the end, because the mark from before has to be
    // compared with one from the same connection.
    FileReader file(m_path);
    const int before = file.commitMark();

    AddScanOptions withId;
    withId.id = QStringLiteral("x");
    // A scan added and deleted within the same pass: applied to the file the wrong way round, the
    // two changes would leave "gone" behind.
    state.addScan(QStringLiteral("Default"), QStringLiteral("P"), QStringLiteral("gone"), at(0),
                  QStringLiteral("QR"), withId);
    state.deleteScan(QStringLiteral("Default"), QStringLiteral("x"));
    state.addScan(QStringLiteral("Default"), QStringLiteral("P"), QStringLiteral("kept"), at(1),
                  QStringLiteral("QR"));
    state.createBatch(QStringLiteral("Second"));
    state.addScan(QStringLiteral("Second"), QStringLiteral("P"), QStringLiteral("other"), at(2),
                  QStringLiteral("QR"));
    bool stored = false;
    // The callback is registered while the five changes are still queued. Nothing runs the event
    // loop before the checks that follow, so it cannot have been called by then.
    state.whenStored(0, [&](const AppState::StoreOutcome &) { stored = true; });

    // Memory has every change at once; the file has none of them yet.
    EXPECT_EQ(state.getScans(QStringLiteral("Default"))->size(), 1);
    EXPECT_FALSE(stored);
    EXPECT_EQ(file.commitMark(), before);
    EXPECT_FALSE(file.hasBatch("Second"));

    ASSERT_TRUE(vztest::waitUntil([&] { return stored; }));
    EXPECT_EQ(file.commitMark(), before + 1);
    EXPECT_EQ(file.values("Default"), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(file.values("Second"), QStringList{QStringLiteral("other")});
    EXPECT_TRUE(station->errors.isEmpty()) << station->errors.join(u'\n').toStdString();

    // With nothing queued, a waiter is released at once.
    bool atOnce = false;
    // The callback runs inside whenStored, before it returns, so callers have to be ready for
    // that.
    state.whenStored(0, [&](const AppState::StoreOutcome &) { atOnce = true; });
    EXPECT_TRUE(atOnce);
}

// A group of a few writes is committed by the event loop itself, a larger one
// on the writer thread; a failed commit takes every change of either back.
class FailedCommit : public AppStateStorageTest, public ::testing::WithParamInterface<int> {};

TEST_P(FailedCommit, TakesEveryChangeOfItsGroupBack)
{
    // The group consists of the new batch and this many scans: 2 changes for a parameter of 1, 13
    // for 12, and the logged count must say so.
    const int scans = GetParam();
    auto station = start();
    const QString before = storedView(*station->state);
    {
        const FileSizeLimit full(QFileInfo(m_path + QStringLiteral("-wal")).size());
        station->state->createBatch(QStringLiteral("Second"));
        for (int i = 0; i < scans; ++i) {
            // Each scan is filled with another letter, 'a' to 'l' for twelve, since equal values
            // would be refused as duplicates and the group would have fewer changes than the test
            // counts.
            station->state->addScan(QStringLiteral("Second"), QStringLiteral("P"),
                                    QString(30000, QLatin1Char('a' + i)), at(0),
                                    QStringLiteral("QR"));
        }
        EXPECT_TRUE(waitStored(*station->state).has_value());
    }
    ASSERT_EQ(station->errors.size(), 1) << station->errors.join(u'\n').toStdString();
    EXPECT_TRUE(station->errors[0].startsWith(
        QStringLiteral("AppState: %1 changes taken back, ").arg(1 + scans)))
        << station->errors[0].toStdString();
    // The batch itself must be gone, which a null pointer says; an empty list would mean that the
    // batch had stayed behind without its scans.
    EXPECT_EQ(station->state->getScans(QStringLiteral("Second")), nullptr);
    EXPECT_EQ(storedView(*station->state), before);

    // The station goes on storing.
    station->state->addScan(QStringLiteral("Default"), QStringLiteral("P"), QStringLiteral("after"),
                            at(1), QStringLiteral("QR"));
    station.reset();
    auto restarted = start();
    EXPECT_EQ(restarted->state->batchNames(), QStringList{QStringLiteral("Default")});
    EXPECT_EQ(restarted->state->getScans(QStringLiteral("Default"))->size(), 1);
}

INSTANTIATE_TEST_SUITE_P(GroupSizes, FailedCommit, ::testing::Values(1, 12));

// Each kind of change whose write fails is taken back out of memory, its
// waiter and the screens are told, and a restart shows what memory shows. A
// trigger makes SQLite refuse the write.
struct FailedChangeCase {
    const char *name;
    // Goes into the text of CREATE TRIGGER as it is, so it has to name an SQL operation and a
    // table of the database. Workflows, for one, lie in the table rules. Changing an existing scan
    // arrives as an INSERT as well, as the CountedRepeat case shows.
    const char *refusedOn; // "INSERT ON settings", ...
    std::function<void(AppState &)> change;
};

class FailedChange : public AppStateStorageTest,
                     public ::testing::WithParamInterface<FailedChangeCase> {};

TEST_P(FailedChange, IsTakenBackAndSaidSo)
{
    {
        auto station = start();
        populate(*station->state, m_clock);
    }
    // The trigger is part of the file's schema: it outlives this short connection and applies to
    // the stations started later. RAISE(ABORT) fails the statement with the given text, and that
    // text is what the waiter and the signal must pass on.
    SQLite::Database(m_path.toStdString(), SQLite::OPEN_READWRITE)
        .exec(std::string("CREATE TRIGGER refuse BEFORE ") + GetParam().refusedOn +
              " BEGIN SELECT RAISE(ABORT, 'refused by a trigger'); END");
    auto station = start();
    AppState &state = *station->state;
    // What a workflow recorded about a scan goes with the scan and comes back with it.
    const QString scanId = firstScanId(state, "Default");
    // Traces and outputs are recorded before the change so that deletions have something to take
    // with them. The scan used is the first of Default, which DeleteScans, ClearBatch and
    // DeleteBatch all remove.
    TraceEntry trace;
    trace.scanId = scanId;
    trace.workflowId = QStringLiteral("wf-A");
    state._recordTrace(trace);
    state._recordOutput(scanId, QStringLiteral("wf-A"), QStringLiteral("out"));
    const QString before = storedView(state);
    const auto outputs = state.workflowOutputs();
    QStringList failures;
    QObject::connect(&state, &AppState::storeFailed,
                     [&](const QString &reason) { failures << reason; });
    int announced = 0;
    QObject::connect(&state, &AppState::changed, [&] { ++announced; });

    const quint64 mark = state.changeMark();
    GetParam().change(state);
    // Makes sure the change did show in memory; otherwise the comparisons after the wait would
    // hold without anything having been taken back.
    EXPECT_NE(storedView(state), before);
    // Remembers how often listeners were told so far. Taking the change back has to announce
    // itself too, or a screen would go on showing the change.
    const int announcedByTheChange = announced;
    const AppState::StoreOutcome outcome = waitStored(state, mark);
    EXPECT_EQ(outcome, QStringLiteral("refused by a trigger"));
    EXPECT_EQ(failures, QStringList{QStringLiteral("refused by a trigger")});
    EXPECT_GT(announced, announcedByTheChange);
    // Equal views mean that the order is restored as well: scans and workflows are back in their
    // old places, not appended.
    EXPECT_EQ(storedView(state).toStdString(), before.toStdString());
    EXPECT_EQ(state.workflowOutputs(), outputs);
    ASSERT_EQ(state.tracesFor(QStringLiteral("wf-A")).size(), 1);
    EXPECT_EQ(state.tracesFor(QStringLiteral("wf-A"))[0].scanId, scanId);

    station.reset();
    EXPECT_EQ(storedView(*start()->state).toStdString(), before.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FailedChange,
    ::testing::Values(
        FailedChangeCase{"NewScan", "INSERT ON scans",
                         [](AppState &s) { addValue(s, "Default", "new", ScanTime()); }},
        FailedChangeCase{"CountedRepeat", "INSERT ON scans",
                         [](AppState &s) {
                             // The setting goes to a table that refuses nothing here, but it is in
                             // the same group as the repeat and so must be undone with it. 111 is
                             // the first scan of Default, and its count has to go back without the
                             // scan changing its place.
                             s.updateAllowDuplicateScans(true);
                             addValue(s, "Default", "111", ScanTime());
                         }},
        FailedChangeCase{"ScanIntoANewBatch", "INSERT ON batches",
                         [](AppState &s) {
                             // The refused insert is that of the batch, yet the scan made by the
                             // same call has to go with it, since it cannot stand without its
                             // batch.
                             AddScanOptions o;
                             o.createIfMissing = true;
                             o.deviceId = QStringLiteral("dev-9");
                             s.addScan(QStringLiteral("Returns"), QStringLiteral("P"),
                                       QStringLiteral("9"), ScanTime(), QStringLiteral("QR"), o);
                         }},
        FailedChangeCase{"DeleteScans", "DELETE ON scans",
                         [](AppState &s) {
                             // The first and the last scan are the two that Default holds, so the
                             // batch is emptied and both must return in their old order.
                             s.deleteScans(QStringLiteral("Default"),
                                           {firstScanId(s, "Default"),
                                            s.getScans(QStringLiteral("Default"))->last().id});
                         }},
        FailedChangeCase{"ClearBatch", "DELETE ON scans",
                         [](AppState &s) { s.clearBatch(QStringLiteral("Default")); }},
        FailedChangeCase{"DeleteBatch", "DELETE ON batches",
                         [](AppState &s) { s.deleteBatch(QStringLiteral("default")); }},
        FailedChangeCase{"CreateBatch", "INSERT ON batches",
                         [](AppState &s) { s.createBatch(QStringLiteral("New")); }},
        FailedChangeCase{"Settings", "INSERT ON settings",
                         [](AppState &s) {
                             s.updatePort(7412);
                             s.updateThemeMode(ThemeMode::dark);
                             s.updateBatchesEnabled(true);
                             s.toggleScanAction(QStringLiteral("url"), false);
                             TileConfig tiles = s.tileConfig();
                             tiles.fields.removeLast();
                             s.updateTileConfig(tiles);
                         }},
        FailedChangeCase{"Workflows", "DELETE ON rules",
                         [](AppState &s) {
                             // The second change works on the list that the first rearranged, so
                             // both have to be undone for wf-A to be back at the front.
                             s.reorderWorkflows(0, 3);
                             s.removeWorkflow(QStringLiteral("wf-A"));
                         }},
        FailedChangeCase{"ExportConfigs", "INSERT ON export_configs",
                         [](AppState &s) {
                             s.addExportConfig(exportNamed("D"));
                             s.removeExportConfig(s.exportConfigs()[0].id);
                         }},
        FailedChangeCase{
            "DeviceWorkflows", "DELETE ON device_workflows",
            [](AppState &s) { s.setDeviceWorkflows(QStringLiteral("dev-1"), std::nullopt); }}),
    [](const auto &info) { return std::string(info.param.name); });

// Changes queued while a group commits go to the file after it. When that
// group fails, the queued changes that build on its changes are taken back
// with them, and the others are stored.
TEST_F(AppStateStorageTest, ChangesBuiltOnAFailedOneAreTakenBackWithIt)
{
    auto station = start();
    AppState &state = *station->state;
    // Another program holds the write lock while the first group waits for it.
    SQLite::Database other(m_path.toStdString(), SQLite::OPEN_READWRITE);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for a first write. Until
    // the COMMIT below, no other connection can commit, which keeps A's group in flight while the
    // later steps queue up behind it.
    other.exec("BEGIN IMMEDIATE");
    // Created inside the open transaction, so the trigger takes effect at the same moment as the
    // lock is released, and A's waiting insert is sure to meet it. Other values pass.
    other.exec("CREATE TRIGGER refuse_a BEFORE INSERT ON scans WHEN NEW.raw_value = 'A' "
               "BEGIN SELECT RAISE(ABORT, 'A is refused'); END");
    std::map<std::string, AppState::StoreOutcome> outcomes;
    const auto step = [&](const char *name, const std::function<void()> &change) {
        // The mark is taken just before the change and the waiter added just after it, so the
        // outcome recorded under this name belongs to this step and not to the ones before it.
        const quint64 mark = state.changeMark();
        change();
        state.whenStored(mark, [&outcomes, name](const AppState::StoreOutcome &outcome) {
            outcomes[name] = outcome;
        });
    };
    step("A", [&] { addValue(state, "Default", "A", at(0)); });
    QCoreApplication::processEvents(); // A's group is with the writer
    // Nothing is stored by this call, but its answer relied on A being there. When A is taken
    // back, this waiter has to hear of the failure too, or the sender would take the value for
    // stored.
    step("refused duplicate of A", [&] {
        EXPECT_EQ(state.addScan(QStringLiteral("Default"), QStringLiteral("P"), QStringLiteral("A"),
                                at(1), QStringLiteral("QR")),
                  AppState::Result(QStringLiteral("Duplicate scan: barcode already exists in "
                                                  "this batch.")));
    });
    // Does not build on A, so it must survive although it was queued behind A.
    step("setting", [&] { state.updateAllowDuplicateScans(true); });
    // With duplicates now allowed, this raises the count of the scan A instead of adding a scan.
    // Without A there is nothing to count, so it falls with A.
    step("repeat of A", [&] { addValue(state, "Default", "A", at(2)); });
    step("C", [&] { addValue(state, "Default", "C", at(3)); });
    EXPECT_TRUE(outcomes.empty());
    other.exec("COMMIT");

    ASSERT_TRUE(vztest::waitUntil([&] { return outcomes.size() == 5; }));
    for (const char *failed : {"A", "refused duplicate of A", "repeat of A"}) {
        EXPECT_EQ(outcomes[failed], QStringLiteral("A is refused")) << failed;
    }
    EXPECT_EQ(outcomes["setting"], std::nullopt);
    EXPECT_EQ(outcomes["C"], std::nullopt);
    const QString view = storedView(state);
    ASSERT_EQ(state.getScans(QStringLiteral("Default"))->size(), 1);
    EXPECT_EQ(state.getScans(QStringLiteral("Default"))->first().rawValue, QStringLiteral("C"));
    EXPECT_TRUE(state.settings().allowDuplicateScans);
    station.reset();
    EXPECT_EQ(storedView(*start()->state).toStdString(), view.toStdString());
}

// Steps given in separate passes of the event loop reach the file as separate
// groups, the later ones queued while an earlier one may still be committing;
// the file must end as the steps left memory.
struct GroupOrderCase {
    const char *name;
    std::vector<std::function<void(AppState &, const ScanTime &)>> steps;
    QStringList defaultValues;
    QStringList secondValues;
    // Kept apart from secondValues because an empty list of values does not say whether the batch
    // Second still exists.
    bool secondBatch;
};

class GroupOrder : public AppStateStorageTest,
                   public ::testing::WithParamInterface<GroupOrderCase> {};

TEST_P(GroupOrder, LaterGroupsApplyAfterEarlierOnes)
{
    auto station = start();
    for (const auto &step : GetParam().steps) {
        step(*station->state, at(0));
        // Hands this step's group to the writer without waiting for it.
        QCoreApplication::processEvents();
    }
    waitStored(*station->state);
    EXPECT_TRUE(station->errors.isEmpty()) << station->errors.join(u'\n').toStdString();
    // Reads the file itself rather than the state, which would show the right result even if the
    // groups had been applied in the wrong order.
    FileReader file(m_path);
    EXPECT_EQ(file.values("Default"), GetParam().defaultValues);
    EXPECT_EQ(file.values("Second"), GetParam().secondValues);
    EXPECT_EQ(file.hasBatch("Second"), GetParam().secondBatch);
}

void addValue(AppState &state, const char *batch, const char *value, const ScanTime &time,
              std::optional<QString> id)
{
    // Without an id the state makes one up. The answer of addScan is dropped, so a refused scan
    // shows up later as a missing value in what the test compares.
    AddScanOptions options;
    options.id = std::move(id);
    state.addScan(QLatin1String(batch), QStringLiteral("P"), QLatin1String(value), time,
                  QStringLiteral("QR"), options);
}

// The order of the groups decides the result. In ClearBetweenInserts, clearing first would leave a
// and b, and clearing last would leave nothing; the one right result is b alone.
INSTANTIATE_TEST_SUITE_P(
    Steps, GroupOrder,
    ::testing::Values(
        GroupOrderCase{"InsertThenDelete",
                       {[](AppState &s, const ScanTime &t) {
                            addValue(s, "Default", "gone", t, QStringLiteral("x"));
                        },
                        [](AppState &s, const ScanTime &) {
                            s.deleteScan(QStringLiteral("Default"), QStringLiteral("x"));
                        },
                        [](AppState &s, const ScanTime &t) { addValue(s, "Default", "kept", t); }},
                       {QStringLiteral("kept")},
                       {},
                       false},
        GroupOrderCase{
            "ClearBetweenInserts",
            {[](AppState &s, const ScanTime &t) { addValue(s, "Default", "a", t); },
             [](AppState &s, const ScanTime &) { s.clearBatch(QStringLiteral("Default")); },
             [](AppState &s, const ScanTime &t) { addValue(s, "Default", "b", t); }},
            {QStringLiteral("b")},
            {},
            false},
        GroupOrderCase{
            "BatchMadeFilledAndDeleted",
            {[](AppState &s, const ScanTime &) { s.createBatch(QStringLiteral("Second")); },
             [](AppState &s, const ScanTime &t) { addValue(s, "Second", "c", t); },
             [](AppState &s, const ScanTime &) { s.deleteBatch(QStringLiteral("Second")); }},
            {},
            {},
            false},
        GroupOrderCase{
            "DeletedBatchMadeAgain",
            {[](AppState &s, const ScanTime &t) {
                 // The deletion that follows must hit this batch and not the one made later under
                 // the same name: "old" goes, "new" stays, and Second exists at the end.
                 s.createBatch(QStringLiteral("Second"));
                 addValue(s, "Second", "old", t);
             },
             [](AppState &s, const ScanTime &) { s.deleteBatch(QStringLiteral("Second")); },
             [](AppState &s, const ScanTime &t) {
                 s.createBatch(QStringLiteral("Second"));
                 addValue(s, "Second", "new", t);
             }},
            {},
            {QStringLiteral("new")},
            true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(AppStateStorageTest, ShutdownWaitsForTheGroupInFlightAndTheQueuedOne)
{
    auto station = start();
    addValue(*station->state, "Default", "first", at(0));
    QCoreApplication::processEvents(); // the first group is with the writer
    addValue(*station->state, "Default", "second", at(1));
    bool released = false;
    // No pass of the event loop follows this registration, so the waiter has to be released from
    // within the destruction of the station, which must also leave both groups in the file.
    station->state->whenStored(0, [&](const AppState::StoreOutcome &) { released = true; });
    station.reset();
    EXPECT_TRUE(released);
    EXPECT_EQ(FileReader(m_path).values("Default"),
              (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

// A waiter that comes while a group is committing and nothing else is queued
// waits for that group.
TEST_F(AppStateStorageTest, WaiterDuringACommitWaitsForIt)
{
    auto station = start();
    addValue(*station->state, "Default", "v", at(0));
    QCoreApplication::processEvents();
    bool released = false;
    // Reads the file from inside the callback, to show that the value can be read at the very
    // moment the waiter is told. Should the commit be done before the waiter comes, it is called
    // at once and the same check holds.
    station->state->whenStored(0, [&](const AppState::StoreOutcome &) {
        released = true;
        EXPECT_EQ(FileReader(m_path).values("Default"), QStringList{QStringLiteral("v")});
    });
    EXPECT_TRUE(vztest::waitUntil([&] { return released; }));
}

// Deleting names a batch: an id found only in another batch is left alone in
// memory, in the recorded traces and outputs, and in the file.
struct ForeignDeleteCase {
    const char *name;
    std::function<void(AppState &)> remove;
};

class ForeignIdDelete : public AppStateStorageTest,
                        public ::testing::WithParamInterface<ForeignDeleteCase> {};

TEST_P(ForeignIdDelete, RemovesOnlyScansOfTheNamedBatch)
{
    {
        auto station = start();
        AppState &state = *station->state;
        state.createBatch(QStringLiteral("Other"));
        // The id doubles as the scanned value. Both scans get a trace and an output under the same
        // workflow, so a deletion has to pick them out by scan id.
        for (const auto &[batch, id] :
             {std::pair{"Default", "mine"}, std::pair{"Other", "theirs"}}) {
            AddScanOptions options;
            options.id = QLatin1String(id);
            state.addScan(QLatin1String(batch), QStringLiteral("P"), QLatin1String(id), at(0),
                          QStringLiteral("QR"), options);
            TraceEntry trace;
            trace.scanId = QLatin1String(id);
            trace.workflowId = QStringLiteral("wf");
            state._recordTrace(trace);
            state._recordOutput(QLatin1String(id), QStringLiteral("wf"), QStringLiteral("out"));
        }
        GetParam().remove(state);
        EXPECT_TRUE(state.getScans(QStringLiteral("Default"))->isEmpty());
        ASSERT_EQ(state.getScans(QStringLiteral("Other"))->size(), 1);
        EXPECT_TRUE(state.workflowOutputs().contains(QStringLiteral("theirs")));
        EXPECT_FALSE(state.workflowOutputs().contains(QStringLiteral("mine")));
        const QList<TraceEntry> traces = state.tracesFor(QStringLiteral("wf"));
        ASSERT_EQ(traces.size(), 1);
        EXPECT_EQ(traces[0].scanId, QStringLiteral("theirs"));
    }
    auto restarted = start();
    EXPECT_TRUE(restarted->state->getScans(QStringLiteral("Default"))->isEmpty());
    ASSERT_EQ(restarted->state->getScans(QStringLiteral("Other"))->size(), 1);
    EXPECT_EQ(restarted->state->getScans(QStringLiteral("Other"))->first().id,
              QStringLiteral("theirs"));
}

INSTANTIATE_TEST_SUITE_P(
    Deletes, ForeignIdDelete,
    ::testing::Values(
        ForeignDeleteCase{"DeleteScanEach",
                          [](AppState &s) {
                              // The foreign id is tried first and on its own; then "mine" is
                              // deleted with the batch in lower case, which finds Default all the
                              // same.
                              s.deleteScan(QStringLiteral("Default"), QStringLiteral("theirs"));
                              s.deleteScan(QStringLiteral("default"), QStringLiteral("mine"));
                          }},
        ForeignDeleteCase{"DeleteScansMixed",
                          [](AppState &s) {
                              // The foreign id comes first in the list and must neither be deleted
                              // nor stop the deletion of the one behind it.
                              s.deleteScans(QStringLiteral("Default"),
                                            {QStringLiteral("theirs"), QStringLiteral("mine")});
                          }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(AppStateStorageTest, FailedResetKeepsMemoryAndFileAsTheyWere)
{
    {
        // The reset needs something to delete: a SQLite trigger fires per affected row, so without
        // the workflows stored here it would not fire and the reset would go through.
        auto station = start();
        populate(*station->state, m_clock);
    }
    {
        // A trigger makes the reset fail inside SQLite, after it has begun.
        SQLite::Database db(m_path.toStdString(), SQLite::OPEN_READWRITE);
        db.exec("CREATE TRIGGER keep_rules BEFORE DELETE ON rules "
                "BEGIN SELECT RAISE(ABORT, 'rules are kept'); END");
    }
    QString view;
    {
        auto station = start();
        view = storedView(*station->state);
        // Unlike the queued changes, a reset answers for the file directly: the failure is in its
        // return value, with no wait for the event loop.
        const AppState::Result result = station->state->resetAllData();
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->contains(QLatin1String("rules are kept"))) << result->toStdString();
        EXPECT_EQ(storedView(*station->state), view);
        ASSERT_EQ(station->errors.size(), 1);
        EXPECT_TRUE(station->errors[0].startsWith(QLatin1String("AppState: reset storage failed")));
    }
    // Whatever the reset deleted before it came to rules has to be rolled back, so the restart
    // shows the full view again.
    EXPECT_EQ(storedView(*start()->state), view);
}

} // namespace
