/*
 * Runs the HTTP request action against a local HttpPeer, first on its own and then inside
 * workflows of the rule engine. The direct tests go through respond(), which runs the action to
 * its end and hands back the httpResponse output. The peer's response has to be set before the
 * action runs, because the peer copies it as soon as a request is complete. The engine tests start
 * runs that finish later, so they wait until no run is in progress before they look at results.
 */
#include "http_peer.h"
#include "support/test_env.h"
#include "workflow/action_trace.h"
#include "workflow/http_request_action.h"
#include "workflow/rule_engine.h"
#include "workflow_test_support.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace {

ScanEntry scanOf(const QString &raw)
{
    ScanEntry scan;
    scan.id = QStringLiteral("s");
    scan.rawValue = raw;
    scan.symbology = QStringLiteral("QR");
    return scan;
}

class HttpRequestTest : public testing::Test {
protected:
    // The httpResponse output after running the action on `value`.
    std::optional<QString> respond(const HttpRequestAction &action,
                                   const QString &value = QStringLiteral("v"))
    {
        // Seeds the output of an earlier lookup, so that URL and body templates can refer to
        // [lookupResult].
        ChainContext in{value, {}};
        in.vars.set(QStringLiteral("lookupResult"), QStringLiteral("L"));
        const ChainContext out =
            QCoro::waitFor(runHttpRequest(action, in, scanOf(value), &network));
        // The answer travels in a variable; the value passed along the chain must come out
        // unchanged.
        EXPECT_EQ(out.data, value);
        return out.vars.get(QStringLiteral("httpResponse"));
    }

    HttpRequestAction get(const QString &path) const
    {
        HttpRequestAction a;
        a.urlTemplate = peer.url(path);
        return a;
    }

    HttpPeer peer;
    QNetworkAccessManager network;
};

TEST_F(HttpRequestTest, BodyWhateverTheStatusDecodedByCharset)
{
    // The same two bytes c3 a9 appear as "Ã©" when read as Latin-1 and as "é" when read as UTF-8,
    // which shows the fallback for each content type. White space around a body is cut off, and a
    // body that is not valid in its declared UTF-8 gives an empty text rather than a partial one.
    const struct {
        const char *name;
        int status;
        QByteArray contentType;
        QByteArray body;
        QString expected;
    } cases[] = {
        {"notFound", 404, "text/plain", "not found", QStringLiteral("not found")},
        {"serverError", 500, "", " \r\n boom \n", QStringLiteral("boom")},
        {"latin1Charset", 200, "text/plain; charset=ISO-8859-1", "caf\xe9", QStringLiteral("café")},
        {"noContentTypeIsLatin1", 200, "", "caf\xc3\xa9", QStringLiteral("cafÃ©")},
        {"jsonDefaultsToUtf8", 200, "application/json", "{\"a\":\"\xc3\xa9\"}",
         QStringLiteral("{\"a\":\"é\"}")},
        {"quotedCharset", 200, "text/html; charset=\"utf-8\"", "\xe2\x82\xac", QStringLiteral("€")},
        {"unknownCharsetIsLatin1", 200, "text/plain; charset=x-no-such", "\xe9",
         QStringLiteral("é")},
        {"invalidUtf8IsEmpty", 200, "text/plain; charset=utf-8", "ab\xff", QString()},
        {"emptyBody", 204, "", "", QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        peer.response = {c.status, c.contentType, c.body, 0};
        // An output that was not set at all would differ from the empty text, so the empty cases
        // also prove that the variable is set.
        EXPECT_EQ(respond(get(QStringLiteral("/x"))), c.expected);
    }
}

TEST_F(HttpRequestTest, UnreachableOrRefusedUrlsGiveEmpty)
{
    // Listening and closing again yields a port that was free a moment ago, so a connection to it
    // is refused.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 closedPort = closed.serverPort();
    closed.close();
    // The template "[value]" resolves to the data: URL passed below. Qt's network manager can
    // serve data: and file: URLs without any server, so these cases show that the action itself
    // turns them down.
    for (const QString &url :
         {QStringLiteral("http://127.0.0.1:%1/").arg(closedPort), QStringLiteral("not a url"),
          QStringLiteral("file:///etc/hostname"), QStringLiteral("[value]"), QString()}) {
        SCOPED_TRACE(url.toStdString());
        HttpRequestAction a;
        a.urlTemplate = url;
        EXPECT_EQ(respond(a, QStringLiteral("data:text/plain,hi")), QString());
    }
}

// The limit covers the whole exchange: an answer well within it is taken, and
// one due long after it is not waited for.
TEST_F(HttpRequestTest, GivesUpWhenTheAnswerMissesTheLimit)
{
    // The margins are wide, 0.2 s against 10 s and 60 s against 1 s, so a slow machine does not
    // change the outcome.
    const struct {
        const char *name;
        int delayMs;
        int timeoutSeconds;
        QString expected;
    } cases[] = {
        {"answered within the limit", 200, 10, QStringLiteral("answer")},
        {"answered long after the limit", 60'000, 1, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        peer.response = {200, "text/plain", "answer", c.delayMs};
        HttpRequestAction a = get(QStringLiteral("/slow"));
        a.timeoutSeconds = c.timeoutSeconds;
        EXPECT_EQ(respond(a), c.expected);
    }
}

TEST_F(HttpRequestTest, RequestShape)
{
    peer.response = {200, "text/plain", "ok", 0};
    // The method is compared with its case: "post" and "PUT" both go out as GET, without body or
    // content type. A charset is added to text/plain and to the SOAP type, but not to JSON or to a
    // type that already names one.
    const struct {
        const char *method;
        const char *contentType;
        const char *expectedMethod;
        const char *expectedContentType;
    } cases[] = {
        {"POST", "application/json", "POST", "application/json"},
        {"POST", "text/plain", "POST", "text/plain; charset=utf-8"},
        {"POST", "application/soap+xml", "POST", "application/soap+xml; charset=utf-8"},
        {"POST", "text/csv; charset=latin1", "POST", "text/csv; charset=latin1"},
        {"post", "text/plain", "GET", ""},
        {"PUT", "text/plain", "GET", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.contentType);
        // Forgets the previous case, so the size check below counts this request alone.
        peer.requests.clear();
        HttpRequestAction a = get(QStringLiteral("/p/[value]?q=[lookupResult]"));
        a.method = QString::fromLatin1(c.method);
        a.contentType = QString::fromLatin1(c.contentType);
        a.bodyTemplate = QStringLiteral("{\"v\":\"[value]\",\"l\":\"[lookupResult]\"}");
        EXPECT_EQ(respond(a, QStringLiteral("Grüße")), QStringLiteral("ok"));
        ASSERT_EQ(peer.requests.size(), 1);
        const HttpPeer::Request &r = peer.requests[0];
        EXPECT_EQ(r.method, QByteArray(c.expectedMethod));
        // The target arrives percent-encoded, with "ü" as %C3%BC, and is decoded before it is
        // compared.
        EXPECT_EQ(QUrl::fromPercentEncoding(r.target), QStringLiteral("/p/Grüße?q=L"));
        // header() gives an empty array for a header that was not sent, which is what the GET
        // cases expect.
        EXPECT_EQ(r.header("Content-Type"), QByteArray(c.expectedContentType));
        if (r.method == "POST") {
            EXPECT_EQ(QString::fromUtf8(r.body), QStringLiteral("{\"v\":\"Grüße\",\"l\":\"L\"}"));
        } else {
            EXPECT_TRUE(r.body.isEmpty());
        }
    }
}

TEST_F(HttpRequestTest, TraceDetailIsShortened)
{
    RuleEngine engine;
    QList<TraceEntry> traces;
    const HttpRequestAction a = get(QStringLiteral("/d"));
    const Workflow w(QStringLiteral("W"), QStringLiteral("w"), true,
                     {RuleAction(a), RuleAction(a)});
    for (const QByteArray &body : {QByteArray(200, 'x'), QByteArray()}) {
        peer.response = {200, "text/plain", body, 0};
        engine.evaluateAll({w}, scanOf(QStringLiteral("v")), std::nullopt,
                           [&traces](const TraceEntry &t) { traces.append(t); }, {});
        // The run goes on after evaluateAll returns. Waiting here keeps the next pass from
        // replacing the response too early and keeps the traces in the order of the bodies.
        ASSERT_TRUE(vztest::waitUntil([&engine] { return engine.runsInProgress() == 0; }));
    }
    ASSERT_EQ(traces.size(), 2);
    // The 200 characters of the first body are cut to 70 and followed by three dots, while the
    // properties keep the full URL.
    const TraceStep &longStep = traces[0].steps[0];
    EXPECT_EQ(longStep.detail,
              QStringLiteral("response: ") + QString(70, u'x') + QStringLiteral("..."));
    EXPECT_EQ(longStep.props,
              (TraceProps{{QStringLiteral("method"), QStringLiteral("GET")},
                          {QStringLiteral("url"), peer.url(QStringLiteral("/d"))}}));
    EXPECT_EQ(traces[1].steps[0].detail, QStringLiteral("response: (empty)"));
}

// Scans whose workflows wait on the network overlap their waits.
TEST_F(HttpRequestTest, WaitingRunsOverlap)
{
    peer.response = {200, "text/plain", "ok", 0};
    // An engine that finished one scan before starting the next would leave the first request
    // held, and the wait below would fail.
    peer.answerWhenWaiting = 3;
    RuleEngine engine;
    QStringList outputs;
    // The append step after the request shows that each run resumes with its own value.
    const Workflow w(
        QStringLiteral("W"), QStringLiteral("w"), true,
        {RuleAction(get(QStringLiteral("/w"))),
         RuleAction(ManipulateAction{ManipulateOp::append, QStringLiteral("-done"), {}})});
    for (const char *value : {"a", "b", "c"}) {
        engine.evaluateAll(
            {w}, scanOf(QString::fromLatin1(value)), std::nullopt, {},
            [&outputs](const QString &, const QString &, const QString &v) { outputs << v; });
    }
    ASSERT_TRUE(vztest::waitUntil([&engine] { return engine.runsInProgress() == 0; }));
    EXPECT_EQ(peer.mostWaiting, 3);
    // The order in which the three runs finish is not fixed, so the outputs are sorted first.
    outputs.sort();
    EXPECT_EQ(outputs, (QStringList{QStringLiteral("a-done"), QStringLiteral("b-done"),
                                    QStringLiteral("c-done")}));
}

} // namespace
