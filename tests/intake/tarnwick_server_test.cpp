/*
 * Drives the station's HTTP endpoints over real connections and checks both the answers and what
 * they leave in the application state. A table of single requests covers status codes, exact
 * bodies and the headers common to all of them; each row may first prepare the state, then sends
 * its request and compares the reply. The remaining tests follow scans further, into the stored
 * entries, the device data, the duplicate rule, deletion and the workflow runner. They rely on the
 * shared fixture for a running server, its port, a clock and a batch named "Batch A", and they
 * read the state directly after the reply has arrived.
 */
#include "intake_test_support.h"

#include "support/test_env.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <nlohmann/json.hpp>

namespace vztest {
namespace {

// A fixed time, so that the listing cases can spell out `scannedAt` in full: it comes back as
// 2026-03-06T08:00:00.000, with milliseconds added. The dereference needs the text to parse.
const ScanTime kEarlier = *ScanTime::parseIso(QStringLiteral("2026-03-06T08:00:00"));

// Puts a scan into "Batch A" without going through HTTP. The caller picks the id, which lets a
// test name the scan in a delete query or expect it in a listing.
void addStoredScan(AppState &state, const char *id, const char *value)
{
    AddScanOptions options;
    options.id = QString::fromUtf8(id);
    state.addScan(QStringLiteral("Batch A"), QStringLiteral("Phone"), QString::fromUtf8(value),
                  kEarlier, QStringLiteral("QR"), options);
}

// One request and the answer it must get. A null `prepare` leaves the state as the fixture made
// it.
struct EndpointCase {
    const char *name;
    void (*prepare)(AppState &);
    QByteArray method;
    QByteArray target;
    QByteArray body;
    int status;
    // Exact body; "{version}" stands for the current settings version. When
    // `prefixOnly`, the error message must begin with this text.
    QByteArray expected;
    bool prefixOnly = false;
};

// GoogleTest finds this overload by argument type when it prints a parameter; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const EndpointCase &c, std::ostream *os)
{
    *os << c.name;
}

// One message covers a missing body, a blank one and a field of the wrong type, so the cases below
// share it.
const char *const kRequired =
    R"({"error":"batchName, rawValue, symbology, and deviceName are required strings."})";

// Queries are form-decoded: `batch+%61` becomes "batch a", which matches "Batch A", and
// `%C3%84+b%2Bc` becomes "Ä b+c", since only a bare plus is a space. A delete reports the ids
// asked for, not the scans removed: `s1,zz,,yy` loses its empty piece and counts 3, and `s1,s1`
// counts 2. When `ids` is present it wins over `id`, even if only commas are in it. Delete cases
// without a `prepare` show that remote deletion is allowed unless switched off.
const EndpointCase kEndpointCases[] = {
    {"OptionsOnAnyPath", nullptr, "OPTIONS", "/no/such/path?x=1", {}, 200, ""},
    {"Ping", nullptr, "GET", "/api/ping", {}, 200, R"({"ok":true,"app":"tarnwick-station"})"},
    {"PingPathIsCaseSensitive", nullptr, "GET", "/api/Ping", {}, 404, R"({"error":"Not found."})"},
    {"PingWithOtherMethod", nullptr, "PUT", "/api/ping", {}, 404, R"({"error":"Not found."})"},
    {"UnknownPath", nullptr, "GET", "/", {}, 404, R"({"error":"Not found."})"},
    {"PingIgnoresQuery",
     nullptr,
     "GET",
     "/api/ping?x=y",
     {},
     200,
     R"({"ok":true,"app":"tarnwick-station"})"},
    {"ListBatches",
     [](AppState &s) {
         // The second batch must be listed after the fixture's own. Switching batches on also
         // changes the settings version, which is why the expected body has the placeholder and no
         // fixed text.
         s.createBatch(QStringLiteral("Second"));
         s.updateBatchesEnabled(true);
     },
     "GET",
     "/api/batches",
     {},
     200,
     R"({"batches":["Batch A","Second"],"batchesEnabled":true,"settingsVersion":"{version}"})"},
    {"CreateBatchTrimsName", nullptr, "POST", "/api/batches", R"({"name":"  New one  "})", 200,
     R"({"success":true,"name":"New one"})"},
    {"CreateBatchExistsInOtherCase", nullptr, "POST", "/api/batches", R"({"name":"batch a"})", 409,
     R"({"error":"A batch with this name already exists."})"},
    {"CreateBatchWithoutName",
     nullptr,
     "POST",
     "/api/batches",
     {},
     400,
     R"({"error":"\"name\" is required."})"},
    {"CreateBatchBlankName", nullptr, "POST", "/api/batches", R"({"name":"   "})", 400,
     R"({"error":"\"name\" is required."})"},
    {"CreateBatchNameNotString", nullptr, "POST", "/api/batches", R"({"name":5})", 400,
     R"({"error":"\"name\" is required."})"},
    {"CreateBatchBodyIsArray", nullptr, "POST", "/api/batches", "[1]", 500, "Server error: ", true},
    // A blank body is the empty object, white space beyond ASCII included.
    {"CreateBatchBlankBody", nullptr, "POST", "/api/batches", " \r\n\t", 400,
     R"({"error":"\"name\" is required."})"},
    {"CreateBatchNoBreakSpaceBody", nullptr, "POST", "/api/batches", "\xC2\xA0\n", 400,
     R"({"error":"\"name\" is required."})"},
    {"CreateBatchBodyNotUtf8", nullptr, "POST", "/api/batches", "{\"name\":\"\xC3(\"}", 500,
     R"({"error":"Server error: request body is not valid UTF-8"})"},
    {"CreateBatchBodyWithEncodedSurrogate", nullptr, "POST", "/api/batches",
     "{\"name\":\"\xED\xA0\x80\"}", 500,
     R"({"error":"Server error: request body is not valid UTF-8"})"},
    {"ListScansWithoutBatchName",
     nullptr,
     "GET",
     "/api/scans",
     {},
     400,
     R"({"error":"batchName is required."})"},
    {"ListScansEmptyBatchName",
     nullptr,
     "GET",
     "/api/scans?batchName=",
     {},
     400,
     R"({"error":"batchName is required."})"},
    {"ListScansUnknownBatch",
     nullptr,
     "GET",
     "/api/scans?batchName=Nope",
     {},
     404,
     R"({"error":"Batch not found."})"},
    {"ListScansDecodesQueryAndIgnoresCase",
     [](AppState &s) { addStoredScan(s, "s1", "hello world"); },
     "GET",
     "/api/scans?batchName=batch+%61",
     {},
     200,
     R"({"scans":[{"id":"s1","rawValue":"hello world","symbology":"QR","deviceName":"Phone",)"
     R"("deviceId":"","scannedAt":"2026-03-06T08:00:00.000","scanCount":1}]})"},
    {"ListScansPercentEscapedUtf8AndPlus",
     [](AppState &s) { s.createBatch(QStringLiteral("Ä b+c")); },
     "GET",
     "/api/scans?batchName=%C3%84+b%2Bc",
     {},
     200,
     R"({"scans":[]})"},
    {"PostScanEmptyBody", nullptr, "POST", "/api/scans", {}, 400, kRequired},
    {"PostScanWhiteSpaceBody", nullptr, "POST", "/api/scans", " \r\n\t ", 400, kRequired},
    {"PostScanRequiredNotString", nullptr, "POST", "/api/scans",
     R"({"batchName":"Batch A","rawValue":5,"symbology":"QR","deviceName":"P"})", 400, kRequired},
    {"PostScanDeviceIdNumber", nullptr, "POST", "/api/scans",
     R"({"batchName":"Batch A","rawValue":"x","symbology":"QR","deviceName":"P","deviceId":7})",
     500, "Server error: ", true},
    // The optional keys are checked before the required ones.
    {"PostScanBadOptionalBeatsMissingRequired", nullptr, "POST", "/api/scans",
     R"({"rawBytes":[1]})", 500, "Server error: ", true},
    {"PostScanNullOptionalsAccepted", nullptr, "POST", "/api/scans",
     R"({"batchName":"Batch A","rawValue":"x","symbology":"QR","deviceName":"P","id":null,)"
     R"("rawBytes":null,"deviceId":null,"deviceOs":null,"deviceIp":null,"scannedAt":42})",
     200, R"({"success":true,"settingsVersion":"{version}"})"},
    {"PostScanBatchInOtherCase", nullptr, "POST", "/api/scans",
     R"({"batchName":"BATCH a","rawValue":"x","symbology":"QR","deviceName":"P"})", 200,
     R"({"success":true,"settingsVersion":"{version}"})"},
    {"PostScanUnknownBatch", nullptr, "POST", "/api/scans",
     R"({"batchName":"Nowhere","rawValue":"x","symbology":"QR","deviceName":"P"})", 409,
     R"({"error":"Batch \"Nowhere\" not found."})"},
    {"PostScanNotJson", nullptr, "POST", "/api/scans", "{\"batchName\":", 500,
     "Server error: ", true},
    {"PostScanNotUtf8", nullptr, "POST", "/api/scans", "{\"rawValue\":\"\xff\xfe\"}", 500,
     "Server error: ", true},
    {"PostScanJsonString", nullptr, "POST", "/api/scans", "\"text\"", 500, "Server error: ", true},
    {"DeleteWhenRemoteDeletionOff",
     [](AppState &s) { s.updateAllowRemoteDeletion(false); },
     "DELETE",
     "/api/scans?batchName=Batch+A&id=s1",
     {},
     403,
     R"({"error":"Remote deletion is disabled on this station."})"},
    {"DeleteWithoutBatchName",
     nullptr,
     "DELETE",
     "/api/scans?id=s1",
     {},
     400,
     R"({"error":"batchName is required."})"},
    {"DeleteWithoutIds",
     nullptr,
     "DELETE",
     "/api/scans?batchName=Batch+A",
     {},
     400,
     R"({"error":"\"ids\" or \"id\" parameter is required."})"},
    {"DeleteIdsOnlyCommasIgnoresId",
     nullptr,
     "DELETE",
     "/api/scans?batchName=Batch+A&ids=,,,&id=s1",
     {},
     400,
     R"({"error":"\"ids\" or \"id\" parameter is required."})"},
    {"DeleteCountsRequestedIds",
     [](AppState &s) { addStoredScan(s, "s1", "one"); },
     "DELETE",
     "/api/scans?batchName=Batch+A&ids=s1,zz,,yy",
     {},
     200,
     R"({"success":true,"deleted":3})"},
    {"DeleteCountsDuplicateIds",
     [](AppState &s) { addStoredScan(s, "s1", "one"); },
     "DELETE",
     "/api/scans?batchName=Batch+A&ids=s1,s1",
     {},
     200,
     R"({"success":true,"deleted":2})"},
    {"DeleteSingleId",
     nullptr,
     "DELETE",
     "/api/scans?batchName=Batch+A&id=s1",
     {},
     200,
     R"({"success":true,"deleted":1})"},
    {"DeleteInUnknownBatch",
     nullptr,
     "DELETE",
     "/api/scans?batchName=Nope&ids=a,b",
     {},
     200,
     R"({"success":true,"deleted":2})"},
};

// Each case gets a fixture of its own, so a setting or scan made by one `prepare` never reaches
// the next case.
class EndpointTest : public IntakeTest, public ::testing::WithParamInterface<EndpointCase> {};

TEST_P(EndpointTest, AnswersWithStatusBodyAndStationHeaders)
{
    const EndpointCase &c = GetParam();
    // Runs before the request, because the answer depends on the state found when the request is
    // handled.
    if (c.prepare) {
        c.prepare(state);
    }
    const HttpReply reply = call(c.method, c.target, c.body);
    EXPECT_EQ(reply.status, c.status);
    if (c.prefixOnly) {
        // For these cases the text after the prefix is left unchecked, but the body must still be
        // a JSON object with an error in it.
        const Json body = reply.json();
        // The key has to be known to exist here: indexing a constant JSON object with a missing
        // key is undefined in this library.
        ASSERT_TRUE(body.is_object() && body.contains("error")) << reply.body.toStdString();
        EXPECT_TRUE(QString::fromStdString(body["error"].get<std::string>())
                        .startsWith(QString::fromUtf8(c.expected)))
            << reply.body.toStdString();
    } else {
        QByteArray expected = c.expected;
        // Filled in after the call, so it is the version in force once `prepare` and the request
        // have both run. Bodies without the placeholder pass through unchanged.
        expected.replace("{version}", state.settings().settingsVersion.toUtf8());
        EXPECT_EQ(reply.body.toStdString(), expected.toStdString());
    }
    // Checked for every case, the errors and the empty OPTIONS answer included: a browser page
    // could not read an error reply that lacked the origin header.
    EXPECT_EQ(reply.header("access-control-allow-origin"), "*");
    EXPECT_EQ(reply.header("access-control-allow-methods"), "GET, POST, DELETE, OPTIONS");
    EXPECT_EQ(reply.header("access-control-allow-headers"), "Content-Type");
    EXPECT_EQ(reply.header("content-type"), "application/json; charset=utf-8");
    expectStillServing();
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Endpoints, EndpointTest, ::testing::ValuesIn(kEndpointCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- what reaches the station ---------------------------------------------------

class ScanIntakeTest : public IntakeTest {};

TEST_F(ScanIntakeTest, StoresEveryFieldOfAScan)
{
    Json body = scanBody(QStringLiteral("4006381333931"));
    body["id"] = "phone-id-1";
    // Base64 for the three bytes 01 02 FF. The last one is not valid UTF-8, so bytes that were
    // handled as text on the way would not survive.
    body["rawBytes"] = "AQL/";
    body["scannedAt"] = "2026-03-07T08:00:00.123456Z";
    body["deviceId"] = "dev-1";
    body["deviceOs"] = "Android 14";
    body["deviceIp"] = "192.168.1.20";
    ASSERT_EQ(call("POST", "/api/scans", json::dump(body)).status, 200);

    const QList<ScanEntry> *scans = state.getScans(QStringLiteral("Batch A"));
    // The pointer is tested first, since `getScans` gives null for a batch it does not know.
    ASSERT_TRUE(scans && scans->size() == 1);
    const ScanEntry &scan = scans->first();
    EXPECT_EQ(scan.id, u"phone-id-1");
    EXPECT_EQ(scan.rawValue, u"4006381333931");
    // The length is given so that the comparison covers exactly three bytes.
    EXPECT_EQ(scan.rawBytes, QByteArray("\x01\x02\xff", 3));
    EXPECT_EQ(scan.deviceId, u"dev-1");
    // The microseconds and the trailing Z must both come back, so the time is neither rounded to
    // milliseconds nor moved to local time.
    EXPECT_EQ(scan.scannedAt.toIso(), u"2026-03-07T08:00:00.123456Z");
    // Address, name and system are kept per device under the device id, apart from the scan, which
    // itself holds just the id.
    const DeviceMetadata device = state.deviceMetadata().value(QStringLiteral("dev-1"));
    EXPECT_EQ(device, (DeviceMetadata{QStringLiteral("192.168.1.20"), QStringLiteral("Phone"),
                                      QStringLiteral("Android 14")}));
}

// A scan with unusable bytes or an unusable time is still accepted: the bytes are dropped and the
// time becomes the station's own. Losing the barcode over an optional field would be worse than
// losing the field.
TEST_F(ScanIntakeTest, FallsBackForBadBytesAndTimes)
{
    struct Case {
        const char *value;
        Json rawBytes;
        Json scannedAt;
    };
    // A null `Json()` stands for a key that is not sent. "AQL" has only characters of the Base64
    // alphabet and fails for its missing padding alone; a lenient decoder would return two bytes
    // for it. The last case sends a number where a time string belongs.
    const Case cases[] = {
        {"bad-base64", "not base64!", Json()},
        {"unpadded", "AQL", "yesterday"},
        {"time-not-string", Json(), 1700000000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        Json body = scanBody(QString::fromUtf8(c.value));
        // Null entries are left out of the body, so a case tests an absent key and not an explicit
        // null.
        if (!c.rawBytes.is_null()) {
            body["rawBytes"] = c.rawBytes;
        }
        if (!c.scannedAt.is_null()) {
            body["scannedAt"] = c.scannedAt;
        }
        ASSERT_EQ(call("POST", "/api/scans", json::dump(body)).status, 200);
        // The cases share one fixture and the batch keeps growing, so the newest entry is the one
        // just sent. The values differ, which keeps the duplicate rule out of the way.
        const ScanEntry scan = state.getScans(QStringLiteral("Batch A"))->last();
        EXPECT_EQ(scan.rawValue, QString::fromUtf8(c.value));
        EXPECT_FALSE(scan.rawBytes.has_value());
        // Exact equality works because the fixture's clock gives the same time here as it gave
        // when the scan was handled.
        EXPECT_EQ(scan.scannedAt, clock.now());
    }
}

TEST_F(ScanIntakeTest, DuplicateRuleFollowsTheSetting)
{
    // The same bytes are posted three times, so only the setting can explain the different
    // answers.
    const QByteArray body = json::dump(scanBody(QStringLiteral("same")));
    EXPECT_EQ(call("POST", "/api/scans", body).status, 200);
    const HttpReply refused = call("POST", "/api/scans", body);
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.body,
              QByteArray(R"({"error":"Duplicate scan: barcode already exists in this batch."})"));

    // With duplicates allowed, the repeat adds to the count of the existing entry and makes no
    // second one. The refused attempt left no trace: one accepted scan before it and one after
    // make a count of 2, not 3.
    state.updateAllowDuplicateScans(true);
    EXPECT_EQ(call("POST", "/api/scans", body).status, 200);
    const HttpReply listed = call("GET", "/api/scans?batchName=Batch%20A");
    ASSERT_EQ(listed.status, 200);
    const Json scans = listed.json()["scans"];
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0]["scanCount"], 2);
}

TEST_F(ScanIntakeTest, IdenticalScansArrivingTogetherAreDecidedOneAfterTheOther)
{
    const QByteArray request =
        rawRequest("POST", "/api/scans", json::dump(scanBody(QStringLiteral("twin"))));
    // Two separate connections, since requests on a single one would be answered in order anyway.
    RawHttpClient first(port);
    RawHttpClient second(port);
    first.send(request);
    second.send(request);
    ASSERT_TRUE(first.waitForReplies(1));
    ASSERT_TRUE(second.waitForReplies(1));
    // Either client may be handled first, so the statuses are sorted before comparing. What
    // matters is that exactly one scan is accepted and the other sees it as a duplicate.
    QList<int> statuses{first.replies.first().status, second.replies.first().status};
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (QList<int>{200, 409}));
    EXPECT_EQ(state.getScans(QStringLiteral("Batch A"))->size(), 1);
}

TEST_F(ScanIntakeTest, NewSettingsVersionAfterBatchesAreSwitched)
{
    const QString before = state.settings().settingsVersion;
    state.updateBatchesEnabled(true);
    const QString after = state.settings().settingsVersion;
    // If the version did not change, the two comparisons below would hold even for a server that
    // answers with an old one.
    ASSERT_NE(before, after);

    // Both the batch list and the answer to a scan carry the current version, so a client can
    // notice changed settings from either.
    EXPECT_EQ(call("GET", "/api/batches").json()["settingsVersion"], after.toStdString());
    const HttpReply accepted =
        call("POST", "/api/scans", json::dump(scanBody(QStringLiteral("v"))));
    EXPECT_EQ(accepted.json()["settingsVersion"], after.toStdString());
}

TEST_F(ScanIntakeTest, DeleteRemovesTheNamedScans)
{
    addStoredScan(state, "s1", "one");
    addStoredScan(state, "s2", "two");
    addStoredScan(state, "s3", "three");
    // The batch is named in lower case on purpose: deletion ignores case just as listing does.
    // `s2` lies between the two removed scans and must be the one left.
    EXPECT_EQ(call("DELETE", "/api/scans?batchName=batch%20a&ids=s1,s3").status, 200);
    const QList<ScanEntry> *scans = state.getScans(QStringLiteral("Batch A"));
    ASSERT_EQ(scans->size(), 1);
    EXPECT_EQ(scans->first().id, u"s2");
}

TEST_F(ScanIntakeTest, DeleteLeavesScansOfOtherBatchesAlone)
{
    // Deletion has to be on, or the request would end in a 403 before any scan was looked up.
    state.updateAllowRemoteDeletion(true);
    state.createBatch(QStringLiteral("Batch B"));
    AddScanOptions options;
    options.id = QStringLiteral("b1");
    state.addScan(QStringLiteral("Batch B"), QStringLiteral("Phone"), QStringLiteral("other"),
                  kEarlier, QStringLiteral("QR"), options);
    // Outputs are stored under the scan id with no batch in the key. A delete that cleared them by
    // id alone would wipe this one, though its scan belongs to a batch the request did not name.
    state._recordOutput(QStringLiteral("b1"), QStringLiteral("wf"), QStringLiteral("kept"));
    const HttpReply reply = call("DELETE", "/api/scans?batchName=Batch%20A&id=b1");
    EXPECT_EQ(reply.status, 200);
    // The count is again that of the ids requested, so it says 1 although nothing was removed.
    EXPECT_EQ(reply.json()["deleted"], 1);
    EXPECT_EQ(state.getScans(QStringLiteral("Batch B"))->size(), 1);
    EXPECT_EQ(state.workflowOutputs().value(QStringLiteral("b1")).value(QStringLiteral("wf")),
              QStringLiteral("kept"));
}

// Records the foreground hand-over to the workflows.
class HwndRecorder : public WorkflowRunner {
public:
    void evaluateAll(const QList<Workflow> &, const ScanEntry &, std::optional<qint64> hwnd,
                     TraceRecorder, OutputRecorder) override
    {
        // An empty value is recorded as well, which lets a test tell "called without a window"
        // from "not called".
        seen.append(hwnd);
    }
    QList<std::optional<qint64>> seen;
};

TEST_F(ScanIntakeTest, CapturesTheForegroundBeforeTheBodyIsRead)
{
    HwndRecorder recorder;
    // The state is handed the address of a local object, so it must be taken back before this test
    // returns.
    state.setWorkflowRunner(&recorder);
    int captures = 0;
    server.setForegroundCapture([&]() -> std::optional<qint64> {
        ++captures;
        return 4242;
    });

    const QByteArray body = json::dump(scanBody(QStringLiteral("focus")));
    const QByteArray request = rawRequest("POST", "/api/scans", body);
    // The request ends with its body, so the difference in size is the length of the head
    // including its blank line. Cutting there sends a complete head and not one byte of the body.
    const qsizetype headLength = request.size() - body.size();
    RawHttpClient client(port);
    client.send(request.left(headLength));
    // The capture has to happen on the head alone. Were it put off until the body is in, this wait
    // would run out, as the body is sent only further down.
    ASSERT_TRUE(waitUntil([&] { return captures == 1; }));
    EXPECT_TRUE(recorder.seen.isEmpty());
    client.send(request.mid(headLength));
    ASSERT_TRUE(client.waitForReplies(1));
    EXPECT_EQ(client.replies.first().status, 200);
    // The value taken at the head reaches the workflows once the whole scan is in, and they are
    // called once for it.
    EXPECT_EQ(recorder.seen, (QList<std::optional<qint64>>{4242}));

    // Other requests never ask; a capture that finds nothing passes nothing.
    EXPECT_EQ(call("GET", "/api/scans?batchName=Batch+A").status, 200);
    // Still 1 after a listing and before the next scan.
    EXPECT_EQ(captures, 1);
    // This replaces the callback that refers to the local counter, so the server is not left
    // holding a reference to it after the test.
    server.setForegroundCapture([] { return std::nullopt; });
    EXPECT_EQ(call("POST", "/api/scans", json::dump(scanBody(QStringLiteral("b")))).status, 200);
    EXPECT_EQ(recorder.seen.last(), std::nullopt);
    // The state belongs to the fixture and outlives `recorder`; without this reset it would keep a
    // pointer to a destroyed object.
    state.setWorkflowRunner(nullptr);
}

// An ordinary client library: CORS headers, keep-alive reuse, JSON round trip.
TEST_F(ScanIntakeTest, WorksWithQtNetworkClient)
{
    QNetworkAccessManager manager;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    QNetworkRequest post(QUrl(base + QStringLiteral("/api/scans")));
    post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *posted = manager.post(post, json::dump(scanBody(QStringLiteral("from qt"))));
    ASSERT_TRUE(waitUntil([&] { return posted->isFinished(); }));
    EXPECT_EQ(posted->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    // Qt leaves a finished reply to its caller, and deleting it later is the way that also works
    // while its signals are still being delivered.
    posted->deleteLater();

    // Sent only after the first reply has finished, so the connection is idle and can be used
    // again.
    QNetworkReply *listed =
        manager.get(QNetworkRequest(QUrl(base + QStringLiteral("/api/scans?batchName=Batch%20A"))));
    ASSERT_TRUE(waitUntil([&] { return listed->isFinished(); }));
    const Json body = json::parse(listed->readAll());
    EXPECT_EQ(body["scans"][0]["rawValue"], "from qt");
    // The lookup of a raw header ignores case, so the spelling the server uses on the wire does
    // not matter here.
    EXPECT_EQ(listed->rawHeader("Access-Control-Allow-Origin"), "*");
    listed->deleteLater();
    // Both requests went over one kept-alive connection.
    EXPECT_EQ(server.openConnectionCount(), 1);
}

} // namespace
} // namespace vztest
