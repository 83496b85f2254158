/*
 * Runs GoogleSheetsExporter against FakeGoogle over TLS on loopback, with FakeBrowser in the
 * user's place, and checks both the outcome and the requests that reached the peer. The fixture
 * starts the peer first, because the exporter's endpoints and trusted authority come from it.
 * signIn() and exportScans() hand the exporter's coroutine to settle(), which turns the event loop
 * until it ends and makes an Outcome of its value or its ExportError. The tests then read what the
 * peer and the browser recorded. A fault has to be set on the peer before the call it should
 * affect.
 */
#include "export/export_error.h"
#include "export/google_sheets_exporter.h"
#include "fake_google.h"
#include "peers/connect_proxy.h"
#include "support/scoped_environment.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Fault = FakeGoogle::Fault;

namespace {

ScanEntry scanOf(const QString &raw, int index = 0)
{
    ScanEntry s;
    s.id = u"scan-%1"_s.arg(index);
    s.rawValue = raw;
    s.symbology = u"QR"_s;
    s.deviceName = u"Pixel 8"_s;
    // The optional is dereferenced unchecked, which holds because the text is a fixed, valid ISO
    // time.
    s.scannedAt = *ScanTime::parseIso(u"2026-03-07T09:05:00"_s);
    s.scanCount = 1;
    return s;
}

// The raw value is the first column, so element 0 of a written row is the scan's rawValue.
ExportConfig sheetsConfig(const QString &name = u"Inventory"_s)
{
    ExportConfig config(name, {ExportColumn::builtIn(BuiltInColumnType::rawValue),
                               ExportColumn::builtIn(BuiltInColumnType::scannedDate)});
    config.format = ExportFormat::googleSheets;
    return config;
}

// What a call answered, or the text of its error.
struct Outcome {
    bool ok = false;
    QString text;
};

// Runs a task to its end, the event loop turning meanwhile.
Outcome settle(QCoro::Task<QString> task)
{
    std::optional<Outcome> outcome;
    // The lambda captures nothing and takes all it needs as parameters: these are kept in the
    // coroutine's frame, while captures would die with the temporary lambda at the end of the
    // statement, when the coroutine may still be suspended. A QCoro task starts running at once
    // and goes on after its Task object is dropped, so the result need not be kept.
    [](QCoro::Task<QString> running, std::optional<Outcome> &into) -> QCoro::Task<> {
        try {
            const QString value = co_await running;
            into = Outcome{true, value};
        } catch (const ExportError &error) {
            // Only ExportError counts as an answer of the call; no other exception type is turned
            // into an Outcome here.
            into = Outcome{false, error.message()};
        }
    }(std::move(task), outcome);
    // The 300 s exceed the fixture's default limits of 120 s and 60 s, so a single expiring limit
    // is reported by the exporter itself and not as a call that never ended. The result can be
    // ignored because value_or() covers the timeout.
    [[maybe_unused]] const bool ended =
        QTest::qWaitFor([&outcome] { return outcome.has_value(); }, 300'000);
    return outcome.value_or(Outcome{false, u"(the call never ended)"_s});
}

class GoogleSheetsExporterTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp() keeps the test body from running, so no test works with a peer
    // that has no port.
    void SetUp() override { ASSERT_TRUE(google.start(vztest::testCertificates())); }

    // The defaults are generous so that a slow computer does not fail a test; cases that are meant
    // to end by a limit pass a short one.
    GoogleSheetsExporter exporter(std::chrono::milliseconds signInLimit = 120s,
                                  std::chrono::milliseconds transferTimeout = 60s)
    {
        GoogleSheetsOptions options = google.options();
        options.signInLimit = signInLimit;
        options.transferTimeout = transferTimeout;
        return GoogleSheetsExporter(&browser, options);
    }

    // Taking the exporter by value keeps it alive until settle() has returned, while the coroutine
    // may still use its members.
    Outcome signIn(GoogleSheetsExporter e)
    {
        return settle(e.authenticate(google.clientId, google.clientSecret));
    }

    Outcome exportScans(GoogleSheetsExporter e, const QList<ScanEntry> &scans,
                        const ExportConfig &config = sheetsConfig())
    {
        return settle(e.exportBatch(google.clientId, google.clientSecret, config,
                                    google.refreshToken, scans, {}));
    }

    // The rows of one range write, as the peer parses them.
    static QJsonArray valuesOf(const FakeGoogle::Received &put)
    {
        // A body that is not JSON or has no "values" gives an empty array and no error, so such a
        // write shows up in the tests as missing rows.
        return QJsonDocument::fromJson(put.body).object().value(u"values"_s).toArray();
    }

    FakeGoogle google;
    // Declared after the peer because it holds a reference to it: members are built in this order
    // and destroyed in reverse.
    FakeBrowser browser{google};
};

// ---- sign-in ------------------------------------------------------------------

TEST_F(GoogleSheetsExporterTest, SignInRunsTheLoopbackFlowWithPkceAndAnswersTheRefreshToken)
{
    const auto result = signIn(exporter());

    ASSERT_TRUE(result.ok) << result.text.toStdString();
    EXPECT_EQ(result.text, google.refreshToken);
    ASSERT_EQ(browser.opened.size(), 1);
    // Through a const reference, operator[] answers an empty string for a missing key and inserts
    // nothing, so an absent parameter simply fails its comparison.
    const QHash<QString, QString> &consent = google.consent;
    EXPECT_EQ(consent[u"client_id"_s], google.clientId);
    EXPECT_EQ(consent[u"response_type"_s], u"code"_s);
    EXPECT_EQ(consent[u"scope"_s], u"https://www.googleapis.com/auth/spreadsheets"_s);
    EXPECT_EQ(consent[u"code_challenge_method"_s], u"S256"_s);
    // An S256 challenge is a SHA-256 hash in unpadded base64url: 32 bytes are 256 bits, and at 6
    // bits a character that takes 43 characters.
    EXPECT_EQ(consent[u"code_challenge"_s].size(), 43);
    EXPECT_GE(consent[u"state"_s].size(), 43);
    const QUrl redirect(consent[u"redirect_uri"_s]);
    // "localhost" only where both loopback addresses are listened on.
    QTcpServer ipv6;
    const bool bothLoopbacks = ipv6.listen(QHostAddress::LocalHostIPv6);
    EXPECT_EQ(redirect.scheme() + u"://"_s + redirect.host(),
              bothLoopbacks ? u"http://localhost"_s : u"http://127.0.0.1"_s);
    EXPECT_TRUE(redirect.path().isEmpty());
    // The peer checked the verifier against the challenge, and the secret
    // with its "+", "&" and "%" arrived unchanged.
    EXPECT_TRUE(google.verifierMatched);
    // The one entry is the code exchange at the token endpoint; the consent request is kept apart
    // in google.consent.
    ASSERT_EQ(google.received.size(), 1);
    // The sign-in can end before its answer has travelled back to the browser, so the status needs
    // a wait of its own.
    EXPECT_TRUE(QTest::qWaitFor([&] { return browser.answerStatus != 0; }, 60'000));
    EXPECT_EQ(browser.answerStatus, 200);
    EXPECT_TRUE(browser.answerBody.contains("<title>Authorization successful.</title>"));
    EXPECT_TRUE(browser.answerBody.contains("This window can be closed now."));
    EXPECT_FALSE(portOpen(static_cast<quint16>(redirect.port())));
}

TEST_F(GoogleSheetsExporterTest, AStrayRequestWithAnotherStateIsRefusedAndTheBrowserWins)
{
    browser.strayFirst = true;

    const auto result = signIn(exporter());

    ASSERT_TRUE(result.ok) << result.text.toStdString();
    EXPECT_EQ(result.text, google.refreshToken);
    // The stray got its refusal while the sign-in went on; the real redirect reached the same
    // listener afterwards.
    EXPECT_EQ(browser.strayStatus, 400);
    EXPECT_TRUE(QTest::qWaitFor([&] { return browser.answerStatus != 0; }, 60'000));
    EXPECT_EQ(browser.answerStatus, 200);
}

TEST_F(GoogleSheetsExporterTest, EverySignInGetsItsOwnStateAndVerifier)
{
    ASSERT_TRUE(signIn(exporter()).ok);
    // A copy, because the second sign-in replaces what google.consent holds.
    const QHash<QString, QString> first = google.consent;
    ASSERT_TRUE(signIn(exporter()).ok);
    EXPECT_NE(google.consent[u"state"_s], first[u"state"_s]);
    EXPECT_NE(google.consent[u"code_challenge"_s], first[u"code_challenge"_s]);
    // The host is the same for both sign-ins on one computer, so a different URI means a different
    // port.
    EXPECT_NE(google.consent[u"redirect_uri"_s], first[u"redirect_uri"_s]);
}

struct SignInFailure {
    Fault fault;
    const char *message; // the start of the error's text
    int browserStatus;   // what the browser got back; 0: it asked nothing
    // True where only the sign-in limit can end the case; it then runs with 1500 ms instead of 120
    // s.
    bool waitsForTheLimit = false;
};

class GoogleSignInFailures : public GoogleSheetsExporterTest,
                             public ::testing::WithParamInterface<SignInFailure> {};

TEST_P(GoogleSignInFailures, FailClearlyAnswerTheBrowserAndCloseTheListener)
{
    google.fault = GetParam().fault;

    // Short limits only where the case ends by them.
    const auto result = signIn(exporter(GetParam().waitsForTheLimit ? 1500ms : 120s,
                                        GetParam().fault == Fault::tokenSilent ? 1000ms : 60s));

    ASSERT_FALSE(result.ok);
    // Only the start is compared, so a message may go on with details that the table does not
    // list.
    EXPECT_TRUE(result.text.startsWith(QString::fromUtf8(GetParam().message)))
        << result.text.toStdString();
    // With an expected status of 0 there is nothing to wait for, and the check below confirms that
    // the browser has received no answer.
    if (GetParam().browserStatus != 0) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return browser.answerStatus != 0; }, 60'000));
    }
    EXPECT_EQ(browser.answerStatus, GetParam().browserStatus);
    if (GetParam().fault == Fault::noBrowser) {
        return;
    }
    ASSERT_FALSE(browser.opened.isEmpty());
    // The address is taken from the URL given to the browser, not from google.consent, so it is
    // also there when the consent page was never finished. It sits percent-encoded inside another
    // URL's query and must be fully decoded before QUrl can find its port.
    const QUrl redirect(
        QUrlQuery(browser.opened.first()).queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded));
    EXPECT_FALSE(portOpen(static_cast<quint16>(redirect.port())));
}

// The token endpoint cases expect 500 although the browser brought a good code: its answer is held
// back until the code exchange has ended. In the last case the limit of 1500 ms is reported as 2
// seconds, not cut down to 1.
INSTANTIATE_TEST_SUITE_P(
    Services, GoogleSignInFailures,
    ::testing::Values(
        SignInFailure{Fault::accessDenied,
                      "Error occurred while obtaining access credentials: access_denied", 500},
        SignInFailure{Fault::postRedirect,
                      "The browser returned from the consent page with a "
                      "request other than GET.",
                      500},
        SignInFailure{Fault::tokenNotJson,
                      "The Google sign-in service sent an answer that is "
                      "not JSON.",
                      500},
        SignInFailure{Fault::noRefreshToken,
                      "No refresh token returned. Ensure your OAuth consent screen requests "
                      "offline access and is configured as a Desktop app.",
                      500},
        SignInFailure{Fault::tokenSilent, "The Google sign-in service did not answer in time.",
                      500},
        SignInFailure{Fault::noBrowser, "The browser could not be opened for the Google sign-in.",
                      0},
        SignInFailure{Fault::neverConsent,
                      "The sign-in timed out: it was not completed within 2 seconds.", 0, true}));

// ---- export -------------------------------------------------------------------

TEST_F(GoogleSheetsExporterTest, ExportCreatesTheSpreadsheetThenWritesEveryCellAsRawText)
{
    const QString name = u"Stock a/b \"north\" 'east' \U0001F4E6"_s;
    // The first three values are ones a spreadsheet would turn into a number, a date and a formula
    // if it parsed them. The next two test JSON escaping and UTF-8: a tab, quotes, a backslash, a
    // control character, and characters of two, three and four bytes. The last starts with a high
    // surrogate that has no partner.
    const QList<ScanEntry> scans = {scanOf(u"12"_s, 1),
                                    scanOf(u"3/7/2026"_s, 2),
                                    scanOf(u"=SUM(A1)"_s, 3),
                                    scanOf(u"tab\there \"q\" back\\slash\u0001"_s, 4),
                                    scanOf(u"caf\u00e9 \u20ac \U0001F4E6 \u007f"_s, 5),
                                    scanOf(QChar(0xD83D) + u"half"_s, 6)};

    const auto result = exportScans(exporter(), scans, sheetsConfig(name));

    ASSERT_TRUE(result.ok) << result.text.toStdString();
    // The id becomes one path segment, so its reserved characters are escaped: "/" to %2F, "?" to
    // %3F, "#" to %23 and "%" to %25. Unescaped, the "?" would end the path.
    EXPECT_EQ(result.text, u"https://docs.google.com/spreadsheets/d/1a%2Fb%3Fc%23d%25e"_s);
    // The token is fetched with the stored refresh token before the first call.
    ASSERT_EQ(google.received.size(), 3);
    EXPECT_EQ(google.received[0].path, u" | token"_s);
    const QList<FakeGoogle::Received> sheets = google.sheetsRequests();
    ASSERT_EQ(sheets.size(), 2);
    EXPECT_EQ(sheets[0].method, "POST");
    EXPECT_EQ(sheets[0].path, u" | sheets | v4 | spreadsheets"_s);
    EXPECT_EQ(QJsonDocument::fromJson(sheets[0].body).object(),
              QJsonObject({{u"properties"_s, QJsonObject{{u"title"_s, name}}}}));
    EXPECT_EQ(sheets[1].method, "PUT");
    EXPECT_EQ(sheets[1].path, u" | sheets | v4 | spreadsheets | 1a/b?c#d%e | values | Sheet1"_s);
    // RAW makes Sheets store each value as it was sent; with USER_ENTERED it would parse the text
    // as if typed, and "=SUM(A1)" would become a formula.
    EXPECT_EQ(sheets[1].query, (QHash<QString, QString>{{u"valueInputOption"_s, u"RAW"_s}}));

    // The expected rows come from the engine itself: a header and six scans, seven rows in all.
    // The spreadsheet's name differs from the one exported, which must not affect the rows.
    const ExportTable table = ExportEngine::buildRows(sheetsConfig(), scans, {});
    const QJsonArray values = valuesOf(sheets[1]);
    ASSERT_EQ(values.size(), table.rowCount);
    // Every row but the last arrives as built; the last holds half of a surrogate
    // pair, which UTF-8 cannot carry and goes as U+FFFD as in the CSV files.
    for (qsizetype row = 0; row + 1 < table.rowCount; ++row) {
        EXPECT_EQ(values[row], QJsonArray::fromStringList(table.row(row))) << row;
    }
    // Row 0 is the header, so scan n is in row n: the half surrogate pair is in row 6 and the
    // formula in row 3.
    EXPECT_EQ(values[6].toArray()[0], QJsonValue(u"\uFFFDhalf"_s));
    EXPECT_EQ(values[3].toArray()[0], QJsonValue(u"=SUM(A1)"_s));
}

TEST_F(GoogleSheetsExporterTest, AnEmptyBatchGivesTheHeaderRowOnly)
{
    ASSERT_TRUE(exportScans(exporter(), {}).ok);

    const QList<FakeGoogle::Received> sheets = google.sheetsRequests();
    // Even without scans the spreadsheet is created and one write follows, for the header.
    ASSERT_EQ(sheets.size(), 2);
    EXPECT_EQ(valuesOf(sheets[1]), QJsonArray({QJsonArray::fromStringList(
                                       ExportEngine::buildRows(sheetsConfig(), {}, {}).row(0))}));
}

TEST_F(GoogleSheetsExporterTest, AHundredThousandScansGoOutInConsecutiveBoundedWrites)
{
    QList<ScanEntry> scans;
    for (int i = 0; i < 100'000; ++i) {
        // The running number makes each value unique, so a lost, repeated or swapped row at the
        // start of a write is noticed.
        scans.append(scanOf(u"4006381333931-%1"_s.arg(i), i));
    }

    ExportConfig config = sheetsConfig();
    config.columns.clear();
    // All built-in columns are used to make the rows wide enough to need several writes. The check
    // of the first cell below relies on the raw value being the first of them.
    for (const BuiltInColumnType type : kBuiltInColumnTypes) {
        config.columns.append(ExportColumn::builtIn(type));
    }

    ASSERT_TRUE(exportScans(exporter(), scans, config).ok);

    const QList<FakeGoogle::Received> sheets = google.sheetsRequests();
    ASSERT_GE(sheets.size(), 3); // the create and at least two writes
    qsizetype nextRow = 0;
    // Starts at 1 because request 0 creates the spreadsheet. nextRow counts the rows seen so far,
    // header included.
    for (qsizetype i = 1; i < sheets.size(); ++i) {
        const QString range = sheets[i].path.section(u" | "_s, -1);
        // Sheet rows count from 1. If the first write held 40000 rows, nextRow would be 40000 and
        // the second would have to start at Sheet1!A40001, leaving neither a gap nor an overlap.
        EXPECT_EQ(range, nextRow == 0 ? u"Sheet1"_s : u"Sheet1!A%1"_s.arg(nextRow + 1));
        // Measured against the default limit, with 1024 bytes of leeway.
        EXPECT_LE(sheets[i].body.size(), GoogleSheetsOptions().maxRequestBytes + 1024);
        const QJsonArray rows = valuesOf(sheets[i]);
        ASSERT_FALSE(rows.isEmpty());
        if (nextRow > 0) {
            // The header takes one place in nextRow, so the write that starts after 40000 rows
            // begins with scans[39999].
            EXPECT_EQ(rows[0].toArray()[0].toString(), scans[nextRow - 1].rawValue);
        }
        nextRow += rows.size();
    }
    // The 100000 scans and the header.
    EXPECT_EQ(nextRow, 100'001);
}

TEST_F(GoogleSheetsExporterTest, ATableBeyondTheCellLimitFailsBeforeAnythingIsSent)
{
    ExportConfig config = sheetsConfig();
    QList<ExportColumn> columns;
    for (int i = 0; i < 100; ++i) {
        columns.append(ExportColumn::builtIn(BuiltInColumnType::rawValue));
    }
    config.columns = columns;
    // The scans alone fill 100000 x 100 = 10000000 cells, exactly the limit; the header's 100
    // cells take the table over it. A check that forgot the header would let this batch through.
    const QList<ScanEntry> scans(100'000, scanOf(u"x"_s));

    const auto result = exportScans(exporter(), scans, config);

    ASSERT_FALSE(result.ok);
    EXPECT_EQ(result.text,
              u"The table has 10000100 cells (100001 rows of 100 columns), more than the "
              "10000000 a Google spreadsheet can hold."_s);
    // Not even the access token is fetched, so the size is checked before the first request of the
    // export.
    EXPECT_TRUE(google.received.isEmpty());
}

struct ProxyCase {
    const char *name;
    const char *variable; // names the proxy
    const char *noProxy;  // the exemptions, or none
    bool tunnelled;
};

class GoogleExportProxies : public GoogleSheetsExporterTest,
                            public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(GoogleExportProxies, CarryTheTokenAndSheetsCallsUnlessExempted)
{
    ConnectProxy proxy;
    ASSERT_TRUE(proxy.start());
    const ProxyCase &c = GetParam();
    // Both spellings of each variable are listed, so that proxy settings of the computer running
    // the tests cannot decide a case. The one variable under test is set only afterwards.
    const vztest::ScopedEnvironment environment(
        {{"https_proxy", std::nullopt},
         {"HTTPS_PROXY", std::nullopt},
         {"no_proxy", c.noProxy ? std::optional<QByteArray>(c.noProxy) : std::nullopt},
         {"NO_PROXY", std::nullopt}});
    qputenv(c.variable, proxy.address());

    const auto result = exportScans(exporter(), {scanOf(u"1"_s)});

    ASSERT_TRUE(result.ok) << result.text.toStdString();
    const QList<FakeGoogle::Received> sheets = google.sheetsRequests();
    ASSERT_EQ(sheets.size(), 2);
    if (!c.tunnelled) {
        // The export succeeded without the proxy seeing a connection, so the calls went straight
        // to the peer.
        EXPECT_TRUE(proxy.tunnels.isEmpty());
        return;
    }
    // The refresh and both Sheets calls share one tunnel, end to end encrypted.
    ASSERT_EQ(proxy.tunnels.size(), 1);
    const ConnectProxy::Tunnel &tunnel = proxy.tunnels[0];
    EXPECT_EQ(tunnel.requestLine,
              "CONNECT 127.0.0.1:" + QByteArray::number(google.port()) + " HTTP/1.1");
    EXPECT_TRUE(tunnel.opened);
    // More bytes went up than the range write's body holds, as they must if the write passed
    // through this tunnel along with its headers and TLS framing.
    EXPECT_GT(tunnel.bytesUp, sheets[1].body.size());
    EXPECT_GT(tunnel.bytesDown, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Environment, GoogleExportProxies,
    ::testing::Values(ProxyCase{"lowercase", "https_proxy", nullptr, true},
                      ProxyCase{"uppercase", "HTTPS_PROXY", nullptr, true},
                      ProxyCase{"exempted", "https_proxy", "localhost,127.0.0.1", false}),
    [](const ::testing::TestParamInfo<ProxyCase> &info) { return info.param.name; });

struct ExportFailure {
    Fault fault;
    const char *message;
    int sheetsCalls; // Sheets requests made before the failure
};

class GoogleExportFailures : public GoogleSheetsExporterTest,
                             public ::testing::WithParamInterface<ExportFailure> {};

TEST_P(GoogleExportFailures, ReachTheCallerWithTheServiceReason)
{
    google.fault = GetParam().fault;

    // Only the cases where the peer stays silent get the 1 s transfer timeout; the others keep 60
    // s, so a slow computer cannot turn the expected refusal into a timeout.
    const bool silent =
        GetParam().fault == Fault::tokenSilent || GetParam().fault == Fault::writeSilent;
    const auto result = exportScans(exporter(120s, silent ? 1000ms : 60s), {scanOf(u"1"_s)});

    ASSERT_FALSE(result.ok);
    EXPECT_EQ(result.text, QString::fromUtf8(GetParam().message));
    // The exact count also shows that a refused or unanswered call is not sent a second time.
    EXPECT_EQ(google.sheetsRequests().size(), GetParam().sheetsCalls);
}

// The counts include the request that failed. A token failure stops the export before any Sheets
// call, giving 0; a failed create gives 1; a failed write gives 2, the create that succeeded and
// the write itself.
INSTANTIATE_TEST_SUITE_P(
    Services, GoogleExportFailures,
    ::testing::Values(
        ExportFailure{Fault::revokedToken,
                      "The Google sign-in service refused the request (HTTP 401): invalid_grant "
                      "(Token has been expired or revoked.)",
                      0},
        ExportFailure{Fault::tokenSilent, "The Google sign-in service did not answer in time.", 0},
        ExportFailure{Fault::noSpreadsheetId,
                      "The Google Sheets service created no spreadsheet: its answer carries no "
                      "spreadsheet id.",
                      1},
        ExportFailure{Fault::sheetsQuota,
                      "The Google Sheets service refused the request (HTTP 429): Quota exceeded",
                      1},
        ExportFailure{Fault::sheetsServerError,
                      "The Google Sheets service refused the request (HTTP 500): Internal error",
                      1},
        ExportFailure{Fault::writeQuota,
                      "The Google Sheets service refused the request (HTTP 429): Write quota "
                      "exceeded",
                      2},
        ExportFailure{Fault::writeSilent, "The Google Sheets service did not answer in time.", 2}));

} // namespace
