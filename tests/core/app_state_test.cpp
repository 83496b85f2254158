/*
 * Drives AppState through its public calls and checks four things: the texts it returns, the scans
 * it stores, the signals it emits and the calls it makes to the rule engine. In the fixture a scan
 * enters through addScan and comes out again through getScans and through the recorded engine
 * calls. Time comes from a clock that moves only when a test advances it. The last suite leaves
 * the fixture aside and loads two AppState objects in turn from one database and one credential
 * store, to see what outlives a restart.
 */
#include "core/app_state.h"
#include "platform/credential_store.h"
#include "records/rule_action.h"

#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Records what AppState hands to the rule engine.
class RecordingRunner : public WorkflowRunner {
public:
    // The two recorders are kept as callable objects, so a test can play the engine and report
    // traces and outputs after evaluateAll has returned.
    struct Call {
        QStringList workflowIds;
        ScanEntry scan;
        std::optional<qint64> foregroundHwnd;
        bool traced;
        OutputRecorder outputRecorder;
        TraceRecorder traceRecorder;
    };

    void evaluateAll(const QList<Workflow> &workflows, const ScanEntry &scan,
                     std::optional<qint64> foregroundHwnd, TraceRecorder traceRecorder,
                     OutputRecorder outputRecorder) override
    {
        QStringList ids;
        for (const Workflow &w : workflows) {
            ids.append(w.id);
        }
        // Braced elements are evaluated from left to right, so the bool is read from traceRecorder
        // before the last element moves it away.
        calls.push_back({ids, scan, foregroundHwnd, static_cast<bool>(traceRecorder),
                         std::move(outputRecorder), std::move(traceRecorder)});
    }

    std::vector<Call> calls;
};

// Builds a workflow without actions; these tests look only at its id and at its place in the list.
Workflow workflow(const char *id)
{
    Workflow w;
    w.id = QString::fromUtf8(id);
    w.name = w.id;
    return w;
}

class AppStateTest : public ::testing::Test {
protected:
    AppStateTest() : clock(*ScanTime::parseIso(QStringLiteral("2026-03-07T09:05:00")))
    {
        // The runner is set before any scan is added, so calls holds every evaluation a test
        // causes.
        state.setWorkflowRunner(&runner);
        state.createBatch(QStringLiteral("Default"));
    }

    // An empty result means the scan was accepted, and a text is the reason for a refusal.
    // EXPECT_FALSE(scan(...)) therefore reads as "the scan went in".
    AppState::Result scan(const QString &value, const QString &batch = QStringLiteral("Default"),
                          AddScanOptions options = {})
    {
        return state.addScan(batch, QStringLiteral("Phone"), value, clock.now(),
                             QStringLiteral("QR"), options);
    }

    // Gives the texts of a batch in stored order. The batch must exist, because the pointer from
    // getScans is dereferenced directly.
    QStringList values(const QString &batch = QStringLiteral("Default")) const
    {
        QStringList out;
        for (const ScanEntry &s : *state.getScans(batch)) {
            out.append(s.rawValue);
        }
        return out;
    }

    // The order of these members matters: state is built from clock and is handed runner, and as
    // the last member it is destroyed before both.
    FixedClock clock;
    RecordingRunner runner;
    AppState state{clock};
};

TEST_F(AppStateTest, BatchIsFoundWithoutRegardToCase)
{
    ASSERT_FALSE(state.createBatch(QStringLiteral("Inbound")));
    EXPECT_FALSE(scan(QStringLiteral("A"), QStringLiteral("INBOUND")));
    EXPECT_EQ(values(QStringLiteral("inbound")), QStringList{QStringLiteral("A")});
    // Without createIfMissing an unknown batch refuses the scan and is not created, which is why
    // the list below still has two names. Those names keep the spelling they were created with.
    EXPECT_EQ(scan(QStringLiteral("B"), QStringLiteral("Missing")),
              QStringLiteral("Batch \"Missing\" not found."));
    EXPECT_EQ(state.batchNames(),
              (QStringList{QStringLiteral("Default"), QStringLiteral("Inbound")}));
}

TEST_F(AppStateTest, CreateIfMissingAppendsTheBatchAtTheEnd)
{
    AddScanOptions options;
    options.createIfMissing = true;
    EXPECT_FALSE(scan(QStringLiteral("A"), QStringLiteral("New"), options));
    EXPECT_EQ(state.batchNames().last(), QStringLiteral("New"));
}

TEST_F(AppStateTest, DuplicateRefusedOrCountedBySetting)
{
    // The spy starts after the fixture has created its batch, so only signals from this test are
    // counted.
    QSignalSpy spy(&state, &AppState::changed);
    ASSERT_FALSE(scan(QStringLiteral("X")));
    EXPECT_EQ(scan(QStringLiteral("X")),
              QStringLiteral("Duplicate scan: barcode already exists in this batch."));
    EXPECT_EQ(spy.count(), 1) << "a refusal announces nothing";
    EXPECT_EQ(runner.calls.size(), 1u) << "a refusal runs no workflow";
    EXPECT_FALSE(scan(QStringLiteral("x"))) << "other letter case is a new scan";

    state.updateAllowDuplicateScans(true);
    const QString firstId = state.getScans(QStringLiteral("Default"))->at(0).id;
    // Moving the clock makes the scannedAt check below meaningful: the counted entry must take the
    // new time, not keep the old one.
    clock.advanceMilliseconds(5000);
    AddScanOptions options;
    // This id must have no effect, because a counted duplicate keeps the id of the entry it is
    // counted on.
    options.id = QStringLiteral("ignored-id");
    ASSERT_FALSE(scan(QStringLiteral("X"), QStringLiteral("Default"), options));
    // The entry is still at position 0 although "x" was added after it, so counting happens in
    // place and does not move it to the end.
    const ScanEntry &counted = state.getScans(QStringLiteral("Default"))->at(0);
    EXPECT_EQ(counted.scanCount, 2);
    EXPECT_EQ(counted.id, firstId);
    EXPECT_EQ(counted.scannedAt, clock.now());
    EXPECT_EQ(values().size(), 2);
    // The three calls are the first "X", the "x" and the counted "X"; the refused "X" made none.
    ASSERT_EQ(runner.calls.size(), 3u);
    EXPECT_EQ(runner.calls.back().scan.id, firstId) << "workflows run again on the counted entry";
    EXPECT_EQ(runner.calls.back().scan.scanCount, 2);
}

TEST_F(AppStateTest, RawBytesDecideWhenBothSidesHaveThem)
{
    state.updateAllowDuplicateScans(true);
    struct Step {
        const char *value;
        std::optional<QByteArray> bytes;
        int expectedCountOfFirst; // scanCount of the first entry afterwards
        int expectedEntries;
    };
    // The steps build on each other. Step 2 matches the first entry by bytes and raises its count
    // to 2. Step 3 differs in bytes, so it becomes a second entry and the count stays at 2. After
    // that both entries hold "text", and step 4, which has no bytes, is counted on the earlier
    // one, giving 3.
    const Step steps[] = {
        {"text", QByteArray("\x01\x02"), 1, 1},
        {"other text", QByteArray("\x01\x02"), 2, 2 - 1}, // same bytes, different text
        {"text", QByteArray("\x09"), 2, 2},               // same text, different bytes
        {"text", std::nullopt, 3, 2},                     // no bytes: text decides
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.value);
        AddScanOptions options;
        options.rawBytes = s.bytes;
        ASSERT_FALSE(scan(QString::fromUtf8(s.value), QStringLiteral("Default"), options));
        EXPECT_EQ(state.getScans(QStringLiteral("Default"))->at(0).scanCount,
                  s.expectedCountOfFirst);
        EXPECT_EQ(state.getScans(QStringLiteral("Default"))->size(), s.expectedEntries);
    }
}

TEST_F(AppStateTest, StoredScanWithoutBytesMatchesIncomingBytesByText)
{
    ASSERT_FALSE(scan(QStringLiteral("T")));
    AddScanOptions options;
    options.rawBytes = QByteArray("\x05");
    // Duplicates are refused by default, so a returned text proves the match. The stored scan has
    // no bytes to compare, which leaves the text to decide.
    EXPECT_TRUE(scan(QStringLiteral("T"), QStringLiteral("Default"), options).has_value());
}

TEST_F(AppStateTest, DuplicateIndexFollowsDeletions)
{
    for (const char *v : {"a", "b", "c"}) {
        ASSERT_FALSE(scan(QString::fromUtf8(v)));
    }
    // The pointer is used only before the deletion; later checks go through new calls.
    const auto *scans = state.getScans(QStringLiteral("Default"));
    state.deleteScan(QStringLiteral("Default"), scans->at(1).id);
    EXPECT_FALSE(scan(QStringLiteral("b"))) << "a deleted value can be scanned again";
    // Deleting "b" moved "c" from position 2 to 1. The refusal shows that "c" is still recognised
    // after the shift.
    EXPECT_TRUE(scan(QStringLiteral("c")).has_value());
    state.clearBatch(QStringLiteral("Default"));
    // Clearing must also empty what duplicates are looked up in, or "c" would still be refused
    // here.
    EXPECT_FALSE(scan(QStringLiteral("c")));
    EXPECT_EQ(values(), QStringList{QStringLiteral("c")});
}

TEST_F(AppStateTest, SenderIdOfAnotherScanIsReplacedByAFreshId)
{
    AddScanOptions options;
    options.id = QStringLiteral("sender-id");
    ASSERT_FALSE(scan(QStringLiteral("one"), QStringLiteral("Default"), options));
    // The second scan differs in text, so it is no duplicate and must be kept. Only its id
    // clashes, and that alone is replaced.
    ASSERT_FALSE(scan(QStringLiteral("two"), QStringLiteral("Default"), options));
    const auto *scans = state.getScans(QStringLiteral("Default"));
    EXPECT_EQ(scans->at(0).id, QStringLiteral("sender-id"));
    EXPECT_NE(scans->at(1).id, QStringLiteral("sender-id"));
    // A fresh id cannot be known beforehand, so only its length is checked.
    EXPECT_EQ(scans->at(1).id.size(), 36);
}

TEST_F(AppStateTest, DeleteScansIgnoresUnknownAndRepeatedIds)
{
    for (const char *v : {"a", "b", "c"}) {
        ASSERT_FALSE(scan(QString::fromUtf8(v)));
    }
    const auto *scans = state.getScans(QStringLiteral("Default"));
    // The ids are copied out first, because the deletion below changes the list they are read
    // from.
    const QString a = scans->at(0).id;
    const QString c = scans->at(2).id;
    QSignalSpy spy(&state, &AppState::changed);
    // The repeated id must not take a neighbour with it and the unknown id is skipped, so "b"
    // remains. The whole call announces itself once, however many scans go.
    state.deleteScans(QStringLiteral("default"), {a, a, c, QStringLiteral("nope")});
    EXPECT_EQ(values(), QStringList{QStringLiteral("b")});
    EXPECT_EQ(spy.count(), 1);
    state.deleteScans(QStringLiteral("missing"), {a});
    EXPECT_EQ(spy.count(), 1) << "an unknown batch changes nothing";
}

TEST_F(AppStateTest, BatchOperationsRefuseWithTheirTexts)
{
    // Names are trimmed before they are checked, so blanks alone count as empty, and " default "
    // clashes with "Default" once trimmed and compared without case.
    EXPECT_EQ(state.createBatch(QStringLiteral("   ")), QStringLiteral("Name cannot be empty."));
    EXPECT_EQ(state.createBatch(QStringLiteral(" default ")),
              QStringLiteral("A batch with this name already exists."));
    EXPECT_FALSE(state.createBatch(QStringLiteral("  Shelf 4 ")));
    EXPECT_EQ(state.batchNames().last(), QStringLiteral("Shelf 4"));
    EXPECT_EQ(state.deleteBatch(QStringLiteral("nope")), QStringLiteral("Batch not found."));
    // Deletion ignores case as well, and the last remaining batch may go too, which leaves an
    // empty list.
    EXPECT_FALSE(state.deleteBatch(QStringLiteral("DEFAULT")));
    EXPECT_FALSE(state.deleteBatch(QStringLiteral("shelf 4")));
    EXPECT_TRUE(state.batchNames().isEmpty());
}

TEST_F(AppStateTest, DeviceMetadataKeepsKnownFactsAndLabelsAmbiguousNames)
{
    AddScanOptions a;
    a.deviceId = QStringLiteral("id-1");
    a.deviceOs = QStringLiteral("iOS");
    a.deviceIp = QStringLiteral("10.0.0.5");
    ASSERT_FALSE(scan(QStringLiteral("1"), QStringLiteral("Default"), a));
    // This scan brings only the id. The system and address learned from the first scan must
    // survive it instead of being overwritten with nothing.
    AddScanOptions again;
    again.deviceId = QStringLiteral("id-1");
    ASSERT_FALSE(scan(QStringLiteral("2"), QStringLiteral("Default"), again));
    EXPECT_EQ(state.deviceMetadata().value(QStringLiteral("id-1")),
              (DeviceMetadata{QStringLiteral("10.0.0.5"), QStringLiteral("Phone"),
                              QStringLiteral("iOS")}));

    // Only one device uses the name so far, so the label needs no id.
    EXPECT_EQ(state.deviceDisplayLabel(QStringLiteral("id-1"), QStringLiteral("Phone")),
              QStringLiteral("Phone"));
    AddScanOptions b;
    b.deviceId = QStringLiteral("id-2");
    ASSERT_FALSE(scan(QStringLiteral("3"), QStringLiteral("Default"), b));
    // A second id with the same name makes the name ambiguous, and from then on the label appends
    // the id to tell the devices apart.
    EXPECT_EQ(state.ambiguousDeviceNames(), QSet<QString>{QStringLiteral("Phone")});
    EXPECT_EQ(state.deviceDisplayLabel(QStringLiteral("id-2"), QStringLiteral("Phone")),
              QStringLiteral("Phone \u00B7 id-2"));
    // Without an id there is nothing to append, so the bare name is used even though it is
    // ambiguous.
    EXPECT_EQ(state.deviceDisplayLabel(QString(), QStringLiteral("Phone")),
              QStringLiteral("Phone"));
}

TEST_F(AppStateTest, DeviceAssignmentChoosesWorkflowsInListOrder)
{
    for (const char *id : {"w1", "w2", "w3"}) {
        state.addWorkflow(workflow(id));
    }
    struct Case {
        // Unset means no assignment, so all workflows run; an empty list is an assignment of none,
        // so nothing runs.
        std::optional<QStringList> assigned;
        QStringList expected;
    };
    // The second row assigns w3 before w1 and still expects w1 first, since the order of the
    // workflow list counts. The last row shows that taking an assignment away brings all workflows
    // back.
    const Case cases[] = {
        {std::nullopt, {QStringLiteral("w1"), QStringLiteral("w2"), QStringLiteral("w3")}},
        {QStringList{QStringLiteral("w3"), QStringLiteral("w1")},
         {QStringLiteral("w1"), QStringLiteral("w3")}},
        {QStringList{}, {}},
        {std::nullopt, {QStringLiteral("w1"), QStringLiteral("w2"), QStringLiteral("w3")}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        // A device without id is keyed by its name.
        state.setDeviceWorkflows(QStringLiteral("Phone"), c.assigned);
        // Each round scans a new number, because a repeated value would be refused and would not
        // reach the runner.
        ASSERT_FALSE(scan(QString::number(n++)));
        EXPECT_EQ(runner.calls.back().workflowIds, c.expected);
    }
}

TEST_F(AppStateTest, TraceRecorderOnlyWhileActivityIsRecorded)
{
    AddScanOptions options;
    options.foregroundHwnd = 4242;
    ASSERT_FALSE(scan(QStringLiteral("a"), QStringLiteral("Default"), options));
    EXPECT_TRUE(runner.calls.back().traced);
    EXPECT_EQ(runner.calls.back().foregroundHwnd, 4242);
    // With recording off the runner is still called, but it receives an empty trace recorder.
    state.updateRecordWorkflowActivity(false);
    ASSERT_FALSE(scan(QStringLiteral("b")));
    EXPECT_FALSE(runner.calls.back().traced);
}

TEST_F(AppStateTest, KeepsThirtyTracesAndPrunesThemWithScans)
{
    state.addWorkflow(workflow("w"));
    ASSERT_FALSE(scan(QStringLiteral("keep")));
    ASSERT_FALSE(scan(QStringLiteral("drop")));
    const QString keepId = state.getScans(QStringLiteral("Default"))->at(0).id;
    const QString dropId = state.getScans(QStringLiteral("Default"))->at(1).id;
    // Sends 31 traces, one more than are kept. Odd numbers belong to the scan that stays, even
    // ones to the scan deleted later.
    for (int i = 0; i < 31; ++i) {
        TraceEntry t;
        t.workflowId = QStringLiteral("w");
        t.scanId = i % 2 ? keepId : dropId;
        t.rawValue = QString::number(i);
        runner.calls.back().traceRecorder(t);
    }
    QList<TraceEntry> traces = state.tracesFor(QStringLiteral("w"));
    ASSERT_EQ(traces.size(), 30);
    // The newest trace comes first. Number 0 was the oldest and has been pushed out, so the list
    // runs from 30 down to 1.
    EXPECT_EQ(traces.first().rawValue, QStringLiteral("30"));
    EXPECT_EQ(traces.last().rawValue, QStringLiteral("1"));

    // Outputs are stored by scan id and then by workflow id, and deleting the scan must remove
    // them along with its traces.
    runner.calls.back().outputRecorder(dropId, QStringLiteral("w"), QStringLiteral("out"));
    EXPECT_EQ(state.workflowOutputs()[dropId][QStringLiteral("w")], QStringLiteral("out"));
    state.deleteScan(QStringLiteral("Default"), dropId);
    for (const TraceEntry &t : state.tracesFor(QStringLiteral("w"))) {
        EXPECT_EQ(t.scanId, keepId);
    }
    EXPECT_FALSE(state.workflowOutputs().contains(dropId));

    state.removeWorkflow(QStringLiteral("w"));
    EXPECT_TRUE(state.tracesFor(QStringLiteral("w")).isEmpty());
}

TEST_F(AppStateTest, ReorderCountsTargetBeforeRemoval)
{
    struct Case {
        int from, to;
        const char *expected;
    };
    // The target is an index into the list before the item is taken out. Moving 0 to 3 puts it in
    // front of item 3, giving 1203, while target 4, the list's size, means the end. Moving an item
    // to its own place changes nothing.
    const Case cases[] = {{0, 3, "1203"}, {0, 4, "1230"}, {3, 0, "3012"}, {1, 1, "0123"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        // Each case needs its own state, because every move is described from the order 0123.
        AppState local(clock);
        for (const char *id : {"0", "1", "2", "3"}) {
            local.addWorkflow(workflow(id));
        }
        local.reorderWorkflows(c.from, c.to);
        QString order;
        for (const Workflow &w : local.workflows()) {
            order += w.id;
        }
        EXPECT_EQ(order, QString::fromUtf8(c.expected));
    }
}

TEST_F(AppStateTest, SettingsAnnounceAndOnlyBatchesBumpTheVersion)
{
    QSignalSpy spy(&state, &AppState::changed);
    // A copy of the version, so it can be compared after the settings have changed.
    const QString version = state.settings().settingsVersion;
    state.updatePort(8000);
    state.updateAllowRemoteDeletion(false);
    state.updateSeparatorDisplay(QStringLiteral("raw"));
    state.toggleScanAction(QStringLiteral("url"), false);
    EXPECT_EQ(state.settings().settingsVersion, version);
    EXPECT_EQ(spy.count(), 4);

    // An unknown mode is ignored, so the setting keeps the value "notify" that is checked below.
    state.updateUpdateMode(QStringLiteral("sometimes"));
    state.updateGoogleClientId(QStringLiteral("client"));
    state.updateGoogleClientSecret(QStringLiteral("secret"));
    EXPECT_EQ(spy.count(), 4) << "ignored values and client credentials do not announce";
    EXPECT_EQ(state.settings().updateMode, QStringLiteral("notify"));

    state.updateBatchesEnabled(true);
    EXPECT_NE(state.settings().settingsVersion, version);
    EXPECT_EQ(spy.count(), 5);

    // "auto" is already the language in use, so this call is no change and emits nothing.
    state.updatePreferredLanguage(QStringLiteral("auto"));
    EXPECT_EQ(spy.count(), 5) << "an unchanged language does nothing";
    state.updateVidezerNameOverride(QStringLiteral("  desk.local  "));
    EXPECT_EQ(state.settings().videzerNameOverride, QStringLiteral("desk.local"));

    QSignalSpy themeSpy(&state, &AppState::themeModeChanged);
    state.updateThemeMode(ThemeMode::dark);
    EXPECT_EQ(themeSpy.count(), 1);
    // The action switched off near the start must still be off after all the other updates.
    EXPECT_FALSE(state.settings().isScanActionEnabled(QStringLiteral("url")));
}

TEST_F(AppStateTest, BluetoothPayloadsMapToAddScan)
{
    // Set explicitly because the last payload of this test relies on duplicates being refused.
    state.updateAllowDuplicateScans(false);
    // "AQI=" is Base64 for the bytes 1 and 2. The null deviceId is accepted, and the absent fields
    // get the defaults checked below, with the clock supplying the time.
    state.addScanFromBle(Json::parse(R"({"rawValue":"B1","rawBytes":"AQI=","deviceId":null})"));
    const auto *scans = state.getScans(QStringLiteral("Default"));
    ASSERT_EQ(scans->size(), 1);
    EXPECT_EQ(scans->at(0).deviceName, QStringLiteral("Bluetooth Device"));
    EXPECT_EQ(scans->at(0).symbology, QStringLiteral("Barcode"));
    EXPECT_EQ(scans->at(0).rawBytes, QByteArray("\x01\x02"));
    EXPECT_EQ(scans->at(0).scannedAt, clock.now());

    // The batch does not exist yet and is created for the payload. The bytes are not valid Base64,
    // so they are left out while the scan itself is kept.
    state.addScanFromBle(Json::parse(R"({"batchName":"Cold","rawValue":"B2","rawBytes":"%%%"})"));
    ASSERT_NE(state.getScans(QStringLiteral("Cold")), nullptr);
    EXPECT_FALSE(state.getScans(QStringLiteral("Cold"))->at(0).rawBytes.has_value());

    state.addScanFromBle(Json::parse(R"({"rawValue":"B3","deviceName":7})"));
    EXPECT_EQ(state.getScans(QStringLiteral("Default"))->size(), 1) << "wrong type drops payload";
    // "B1" was stored with bytes but arrives here without them, so the text decides and the scan
    // is a duplicate.
    state.addScanFromBle(Json::parse(R"({"rawValue":"B1"})"));
    EXPECT_EQ(state.getScans(QStringLiteral("Default"))->size(), 1) << "duplicate dropped silently";
}

} // namespace

namespace {

// Follows a mail password from adding a workflow, through the file and a restart, to removing the
// workflow.
TEST(AppStateCredentials, EmailPasswordsLiveInTheCredentialStoreOnly)
{
    QTemporaryDir dir;
    InMemoryCredentialStore store;
    VidezerDatabase db(dir.filePath(QStringLiteral("videzer.db")));
    db.open();
    AppState state;
    // Both states get the credential store before load, so that passwords missing from the file
    // can be filled in from it.
    state.setCredentialStore(&store);
    state.load(&db);

    SendEmailAction email;
    email.password = QStringLiteral("hunter2");
    Workflow w;
    w.id = QStringLiteral("w");
    w.actions.append(RuleAction(email, QStringLiteral("mail-1")));
    state.addWorkflow(w);
    // The key is made from the id of the action, not of the workflow.
    const QString key = emailPasswordKey(QStringLiteral("mail-1"));
    EXPECT_EQ(store.read(key), QStringLiteral("hunter2"));
    // Writes may still be waiting, so they are flushed before the file is read through the
    // database object.
    state.flushWrites();
    EXPECT_FALSE(
        json::dumpString(db.loadWorkflows().at(0).toJson()).contains(QStringLiteral("hunter2")));

    // A second state on the same database and store stands in for a restart. The file holds no
    // password, so the one found below must come from the store.
    AppState restarted;
    restarted.setCredentialStore(&store);
    restarted.load(&db);
    const auto &loaded = std::get<SendEmailAction>(restarted.workflows().at(0).actions.at(0).kind);
    EXPECT_EQ(loaded.password, QStringLiteral("hunter2"));

    restarted.removeWorkflow(QStringLiteral("w"));
    // Removing the workflow must take its password along, or the store would keep an entry that no
    // action refers to.
    EXPECT_TRUE(store.read(key).isEmpty());
}

} // namespace
