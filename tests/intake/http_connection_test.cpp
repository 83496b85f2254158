#include "intake_test_support.h"

#include "intake/http_connection.h"
#include "intake/request_budget.h"
#include "support/test_env.h"

#include <QTcpServer>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>
#include <vector>

namespace vztest {
namespace {

using namespace std::chrono_literals;

const QByteArray kPing = rawRequest("GET", "/api/ping");
const QByteArray kTooLarge = R"({"error":"Request body too large."})";

class HttpProtocolTest : public IntakeTest {
protected:
    // A JSON body creating a batch, padded with white space to `size` bytes.
    static QByteArray batchBodyOfSize(qsizetype size)
    {
        QByteArray body = R"({"name":"Padded"})";
        return body + QByteArray(size - body.size(), ' ');
    }
};

TEST_F(HttpProtocolTest, PipelinedRequestsAreAnsweredInOrderOnOneConnection)
{
    RawHttpClient client(port);
    client.send(kPing + rawRequest("POST", "/api/batches", R"({"name":"Piped"})") +
                rawRequest("GET", "/nowhere") + rawRequest("GET", "/api/batches"));
    ASSERT_TRUE(client.waitForReplies(4));
    EXPECT_EQ(client.replies[0].status, 200);
    EXPECT_EQ(client.replies[1].body, QByteArray(R"({"success":true,"name":"Piped"})"));
    EXPECT_EQ(client.replies[2].status, 404);
    EXPECT_EQ(client.replies[3].json()["batches"], Json::parse(R"(["Batch A","Piped"])"));
    EXPECT_FALSE(client.isClosed());

    client.send(kPing);
    ASSERT_TRUE(client.waitForReplies(5));
    EXPECT_EQ(client.replies[4].status, 200);
    EXPECT_EQ(server.openConnectionCount(), 1);
}

struct PersistenceCase {
    const char *name;
    QByteArray request;
    bool staysOpen;
};

class ConnectionPersistenceTest : public HttpProtocolTest,
                                  public ::testing::WithParamInterface<PersistenceCase> {};

void PrintTo(const PersistenceCase &c, std::ostream *os)
{
    *os << c.name;
}

TEST_P(ConnectionPersistenceTest, KeepsTheConnectionOnlyWhenTheClientAllows)
{
    RawHttpClient client(port);
    client.send(GetParam().request);
    ASSERT_TRUE(client.waitForReplies(1));
    EXPECT_EQ(client.replies[0].status, 200);
    if (GetParam().staysOpen) {
        EXPECT_EQ(client.replies[0].header("connection"), "keep-alive");
        client.send(kPing);
        ASSERT_TRUE(client.waitForReplies(2));
        EXPECT_FALSE(client.isClosed());
    } else {
        EXPECT_EQ(client.replies[0].header("connection"), "close");
        EXPECT_TRUE(client.waitForClose());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Persistence, ConnectionPersistenceTest,
    ::testing::Values(
        PersistenceCase{"Http11Default", "GET /api/ping HTTP/1.1\r\nHost: a\r\n\r\n", true},
        PersistenceCase{"Http11Close",
                        "GET /api/ping HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", false},
        PersistenceCase{"Http11CloseAnyCase",
                        "GET /api/ping HTTP/1.1\r\nHost: a\r\nConnection: Close\r\n\r\n", false},
        PersistenceCase{"Http10Default", "GET /api/ping HTTP/1.0\r\n\r\n", false},
        PersistenceCase{"Http10KeepAlive",
                        "GET /api/ping HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true}),
    [](const auto &info) { return std::string(info.param.name); });

struct RefusedCase {
    const char *name;
    QByteArray request;
    int status;
    QByteArray body;
};

class RefusedRequestTest : public HttpProtocolTest,
                           public ::testing::WithParamInterface<RefusedCase> {};

void PrintTo(const RefusedCase &c, std::ostream *os)
{
    *os << c.name;
}

TEST_P(RefusedRequestTest, IsAnsweredThenClosedAndServingGoesOn)
{
    RawHttpClient client(port);
    client.send(GetParam().request);
    ASSERT_TRUE(client.waitForReplies(1));
    EXPECT_EQ(client.replies[0].status, GetParam().status);
    EXPECT_EQ(client.replies[0].body, GetParam().body);
    EXPECT_EQ(client.replies[0].header("access-control-allow-origin"), "*");
    EXPECT_EQ(client.replies[0].header("connection"), "close");
    EXPECT_TRUE(client.waitForClose());
    expectStillServing();
}

const QByteArray kMalformed = R"({"error":"Malformed request."})";
const QByteArray kHeadTooLarge = R"({"error":"Request header too large."})";
const QByteArray kTooManyLines = R"({"error":"Request has too many header lines."})";

RefusedCase malformed(const char *name, const QByteArray &request)
{
    return {name, request, 400, kMalformed};
}

INSTANTIATE_TEST_SUITE_P(
    Refused, RefusedRequestTest,
    ::testing::Values(
        malformed("NotHttp", "HELLO THERE\r\n\r\n"),
        malformed("HeaderWithoutColon", "GET /api/ping HTTP/1.1\r\nHost a\r\n\r\n"),
        malformed("BadVersion", "GET /api/ping HTTP/x.y\r\n\r\n"),
        malformed("LengthNotNumber", "POST /api/scans HTTP/1.1\r\nContent-Length: ten\r\n\r\n"),
        malformed("TwoLengths",
                  "POST /api/scans HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}"),
        malformed("LengthAndChunked", "POST /api/scans HTTP/1.1\r\nContent-Length: 2\r\n"
                                      "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n"),
        malformed("BadChunkSize",
                  "POST /api/scans HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"),
        malformed("TlsHello", QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)),
        // The second request is fine, the first is not: nothing after it is read.
        malformed("BadThenGood",
                  "GET /api/ping HTTP/1.1\r\nBad Header\r\n\r\n" + rawRequest("GET", "/api/ping")),
        // Refused before any of the body is sent.
        RefusedCase{"HugeDeclaredBody",
                    "POST /api/scans HTTP/1.1\r\nHost: a\r\nContent-Length: 10737418240\r\n\r\n",
                    413, kTooLarge},
        // Refused at once, without 100 Continue.
        RefusedCase{"ExpectContinueWithTooLargeBody",
                    "POST /api/scans HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\n"
                    "Content-Length: 1048577\r\n\r\n",
                    413, kTooLarge},
        RefusedCase{"OversizedHead",
                    "GET /api/ping HTTP/1.1\r\nHost: a\r\nX-Filler: " +
                        QByteArray(100 * 1024, 'x') + "\r\n\r\n",
                    431, kHeadTooLarge},
        // White space before a value is no part of the value, but of the head.
        RefusedCase{"OversizedHeadOfSeparators",
                    "GET /api/ping HTTP/1.1\r\nHost: a\r\nX-Filler:" + QByteArray(100 * 1024, ' ') +
                        "x\r\n\r\n",
                    431, kHeadTooLarge},
        // Tens of thousands of empty headers in a few hundred kilobytes.
        RefusedCase{"EmptyHeaderFlood",
                    "GET /api/ping HTTP/1.1\r\nHost: a\r\n" + QByteArray("X:\r\n").repeated(65000) +
                        "\r\n",
                    431, kTooManyLines}),
    [](const auto &info) { return std::string(info.param.name); });

// A head of exactly `bytes` bytes, all of them counted: request line, header
// lines and the blank line.
QByteArray headOfSize(qint64 bytes)
{
    const QByteArray start = "GET /api/ping HTTP/1.1\r\nHost: a\r\nX-Filler: ";
    const QByteArray end = "\r\n\r\n";
    return start + QByteArray(bytes - start.size() - end.size(), 'x') + end;
}

// A head of `lines` header lines, Host among them.
QByteArray headWithLines(int lines)
{
    return "GET /api/ping HTTP/1.1\r\nHost: a\r\n" + QByteArray("X:\r\n").repeated(lines - 1) +
           "\r\n";
}

TEST_F(HttpProtocolTest, HeadBoundsCountEveryByteAndEveryLine)
{
    const HttpLimits limits;
    struct Case {
        const char *name;
        QByteArray request;
        int status;
        QByteArray body;
    };
    const Case cases[] = {
        {"bytes at the bound", headOfSize(limits.maxHeadBytes), 200, {}},
        {"one byte over", headOfSize(limits.maxHeadBytes + 1), 431, kHeadTooLarge},
        {"lines at the bound", headWithLines(limits.maxHeaderLines), 200, {}},
        {"one line over", headWithLines(limits.maxHeaderLines + 1), 431, kTooManyLines},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpClient client(port);
        client.send(c.request);
        ASSERT_TRUE(client.waitForReplies(1));
        EXPECT_EQ(client.replies[0].status, c.status);
        if (c.status != 200) {
            EXPECT_EQ(client.replies[0].body, c.body);
            EXPECT_TRUE(client.waitForClose());
        }
    }
    expectStillServing();
}

TEST_F(HttpProtocolTest, BodyBoundIsOneMebibyte)
{
    struct Case {
        const char *name;
        qsizetype size;
        int status;
    };
    const Case cases[] = {{"exactly the bound", http::maxBodyBytes, 200},
                          {"one byte over, sent along", http::maxBodyBytes + 1, 413},
                          {"twice the bound, sent along", 2 * http::maxBodyBytes, 413}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.deleteBatch(QStringLiteral("Padded"));
        RawHttpClient client(port);
        // The whole body goes out at once: the refusal must still reach the client.
        client.send(rawRequest("POST", "/api/batches", batchBodyOfSize(c.size)));
        ASSERT_TRUE(client.waitForReplies(1, 10s));
        EXPECT_EQ(client.replies[0].status, c.status);
        EXPECT_EQ(state.getScans(QStringLiteral("Padded")) != nullptr, c.status == 200);
    }
    expectStillServing();
}

QByteArray chunked(const QByteArray &body, qsizetype chunkSize)
{
    QByteArray out;
    for (qsizetype at = 0; at < body.size(); at += chunkSize) {
        const QByteArray piece = body.mid(at, chunkSize);
        out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

TEST_F(HttpProtocolTest, ChunkedBodiesAreReadAndBoundedByTheirRunningTotal)
{
    const QByteArray head =
        "POST /api/batches HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n";
    {
        RawHttpClient client(port);
        client.send(head + chunked(R"({"name":"Chunky"})", 5));
        ASSERT_TRUE(client.waitForReplies(1));
        EXPECT_EQ(client.replies[0].body, QByteArray(R"({"success":true,"name":"Chunky"})"));
    }
    {
        RawHttpClient client(port);
        client.send(head);
        // Sent piece by piece, each once the server has read the one before (what
        // it holds for the request is every byte read); the refusal comes with
        // the piece that takes the total past the bound.
        const QByteArray piece(64 * 1024, ' ');
        qint64 onTheWire = head.size();
        qsizetype sent = 0;
        while (client.replies.isEmpty() && sent <= 2 * http::maxBodyBytes) {
            const QByteArray chunk = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
            client.send(chunk);
            onTheWire += chunk.size();
            sent += piece.size();
            ASSERT_TRUE(waitUntil([&] {
                return !client.replies.isEmpty() || server.heldRequestBytes() >= onTheWire;
            }));
        }
        ASSERT_TRUE(client.waitForReplies(1));
        EXPECT_EQ(client.replies[0].status, 413);
        EXPECT_EQ(client.replies[0].body, kTooLarge);
        EXPECT_GT(sent, http::maxBodyBytes);
        EXPECT_LE(sent, http::maxBodyBytes + piece.size());
        EXPECT_TRUE(client.waitForClose());
    }
    expectStillServing();
}

TEST_F(HttpProtocolTest, ExpectContinueIsAnsweredBeforeTheBody)
{
    const QByteArray body = json::dump(scanBody(QStringLiteral("after continue")));
    RawHttpClient client(port);
    client.send("POST /api/scans HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\n"
                "Content-Length: " +
                QByteArray::number(body.size()) + "\r\n\r\n");
    ASSERT_TRUE(client.waitForReplies(1));
    EXPECT_EQ(client.replies[0].status, 100);
    client.send(body);
    ASSERT_TRUE(client.waitForReplies(2));
    EXPECT_EQ(client.replies[1].status, 200);
    EXPECT_EQ(state.getScans(QStringLiteral("Batch A"))->size(), 1);
}

TEST_F(HttpProtocolTest, HeadAnswersWithoutBody)
{
    RawHttpClient client(port);
    client.expectHeadReply();
    client.send(rawRequest("HEAD", "/api/ping") + kPing);
    ASSERT_TRUE(client.waitForReplies(2));
    EXPECT_EQ(client.replies[0].status, 404);
    EXPECT_TRUE(client.replies[0].body.isEmpty());
    EXPECT_EQ(client.replies[0].header("content-length"),
              QByteArray::number(qsizetype(std::strlen(R"({"error":"Not found."})"))));
    EXPECT_EQ(client.replies[1].status, 200);
    EXPECT_FALSE(client.parseFailed());
}

TEST_F(HttpProtocolTest, ClientLeavingMidBodyOnlyLosesItsOwnRequest)
{
    {
        RawHttpClient client(port);
        client.send("POST /api/scans HTTP/1.1\r\nHost: a\r\nContent-Length: 100\r\n\r\n{\"ba");
        ASSERT_TRUE(waitUntil([&] { return server.openConnectionCount() == 1; }));
    }
    EXPECT_TRUE(waitUntil([&] { return server.openConnectionCount() == 0; }));
    expectStillServing();
    EXPECT_TRUE(state.getScans(QStringLiteral("Batch A"))->isEmpty());
}

// Partial requests of many connections share one bound; reaching it drops the
// request that has waited longest for its next bytes.
TEST_F(HttpProtocolTest, UnfinishedRequestsShareOneBound)
{
    constexpr qint64 kPart = 60 * 1024;
    server.setRequestMemoryBound(4 * kPart);
    // The start of a head that never ends, kPart bytes long.
    const QByteArray partialHead =
        "GET /api/ping HTTP/1.1\r\nHost: a\r\nX-Filler: " + QByteArray(kPart - 43, 'x');
    ASSERT_EQ(partialHead.size(), kPart);
    std::vector<std::unique_ptr<RawHttpClient>> slow;
    const auto addSlow = [&](const QByteArray &part, qint64 heldAfter) {
        slow.push_back(std::make_unique<RawHttpClient>(port));
        slow.back()->send(part);
        ASSERT_TRUE(waitUntil([&] { return server.heldRequestBytes() == heldAfter; }));
    };
    for (int i = 0; i < 4; ++i) {
        addSlow(partialHead, (i + 1) * kPart);
    }
    const auto expectDropped = [](RawHttpClient &client) {
        EXPECT_TRUE(client.waitForClose());
        EXPECT_TRUE(client.replies.isEmpty());
    };

    // The first sends on and so waits least; the second has waited longest.
    slow[0]->send("x");
    expectDropped(*slow[1]);
    EXPECT_EQ(server.heldRequestBytes(), 3 * kPart + 1);
    addSlow(partialHead.chopped(1), 4 * kPart);

    // A phone's scan gets in at the cost of the next longest waiting.
    RawHttpClient phone(port);
    phone.send(rawRequest("POST", "/api/scans", json::dump(scanBody(QStringLiteral("v1")))));
    ASSERT_TRUE(phone.waitForReplies(1));
    EXPECT_EQ(phone.replies[0].status, 200);
    EXPECT_EQ(state.getScans(QStringLiteral("Batch A"))->size(), 1);
    expectDropped(*slow[2]);
    EXPECT_LE(server.heldRequestBytes(), 4 * kPart);
    for (const size_t kept : {0, 3, 4}) {
        SCOPED_TRACE(kept);
        EXPECT_FALSE(slow[kept]->isClosed());
    }

    // A request that would not fit even alone is refused, and costs no one else.
    server.setRequestMemoryBound(100);
    RawHttpClient tooMuch(port);
    tooMuch.send(rawRequest("POST", "/api/scans", json::dump(scanBody(QStringLiteral("v2")))));
    ASSERT_TRUE(tooMuch.waitForReplies(1));
    EXPECT_EQ(tooMuch.replies[0].status, 503);
    EXPECT_EQ(tooMuch.replies[0].body,
              QByteArray(R"({"error":"The station is busy. Try again."})"));
    EXPECT_FALSE(slow[0]->isClosed());

    // Closed connections give back what they held.
    slow.clear();
    EXPECT_TRUE(waitUntil([&] { return server.heldRequestBytes() == 0; }));
}

class IdleTimeoutTest : public HttpProtocolTest {
protected:
    IdleTimeoutTest()
    {
        server.setIdleTimeout(300ms);
        server.start(port, state);
    }
};

// Each kind of idle or slow client is dropped by the time-out, the slow one
// before its request is complete, and none before its time: a check due at two
// thirds of the time-out still finds the connection open. Qt runs due timers in
// the order of their deadlines, so that check runs before the server's own
// time-out however late the loop gets round to either.
TEST_F(IdleTimeoutTest, DropsIdleAndSlowConnections)
{
    struct Case {
        const char *name;
        // Called every 50 ms until the connection is gone.
        std::function<void(RawHttpClient &, int tick)> behave;
        qsizetype answered;
    };
    const QByteArray request = rawRequest("GET", "/api/ping");
    const Case cases[] = {
        {"silent", [](RawHttpClient &, int) {}, 0},
        {"idle after an answer",
         [&](RawHttpClient &c, int tick) {
             if (tick == 0) {
                 c.send(request);
             }
         },
         1},
        // The whole request would take two seconds: it never completes.
        {"one byte at a time",
         [&](RawHttpClient &c, int tick) {
             if (tick < request.size()) {
                 c.send(request.mid(tick, 1));
             }
         },
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpClient client(port);
        std::optional<bool> openAtTwoThirds;
        QTimer check;
        check.setSingleShot(true);
        check.setTimerType(Qt::PreciseTimer);
        QObject::connect(&check, &QTimer::timeout, [&] { openAtTwoThirds = !client.isClosed(); });
        check.start(200ms);
        for (int tick = 0; !client.isClosed() && tick < 100; ++tick) {
            c.behave(client, tick);
            waitUntil([&] { return client.isClosed(); }, 50ms);
        }
        EXPECT_TRUE(client.isClosed());
        EXPECT_EQ(openAtTwoThirds, std::optional<bool>(true));
        EXPECT_EQ(client.replies.size(), c.answered);
    }
    EXPECT_TRUE(waitUntil([&] { return server.openConnectionCount() == 0; }));
    expectStillServing();
}

// A handler whose answers wait until the test lets them go, as an answer waits
// for a slow commit of what its request changed.
class HeldAnswers : public HttpRequestHandler {
public:
    void headReceived(HttpRequest &) override {}
    HttpResponse respond(const HttpRequest &) override { return HttpResponse{200, "{}"}; }
    void whenAnswerable(HttpResponse response,
                        std::function<void(const HttpResponse &)> send) override
    {
        held.push_back(
            [response = std::move(response), send = std::move(send)] { send(response); });
    }

    void release()
    {
        for (const auto &send : std::exchange(held, {})) {
            send();
        }
    }

    std::vector<std::function<void()>> held;
};

// Connections of a short request timer, served by HeldAnswers.
class HeldAnswerTest : public ::testing::Test {
protected:
    HeldAnswerTest() : budget(http::maxBodyBytes)
    {
        limits.idleTimeout = 200ms;
        QObject::connect(&listener, &QTcpServer::newConnection, &listener, [this] {
            while (QTcpSocket *socket = listener.nextPendingConnection()) {
                auto *connection = new HttpConnection(socket, handler, limits, budget, &listener);
                QObject::connect(connection, &HttpConnection::finished, connection,
                                 &QObject::deleteLater);
            }
        });
        EXPECT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
        port = listener.serverPort();
    }

    HeldAnswers handler;
    HttpLimits limits;
    RequestBudget budget;
    QTcpServer listener;
    quint16 port = 0;
};

TEST_F(HeldAnswerTest, AnAnswerWaitingForItsCommitIsNotTimedOut)
{
    RawHttpClient phone(port);
    phone.send(rawRequest("POST", "/api/scans", "{}"));
    ASSERT_TRUE(waitUntil([&] { return handler.held.size() == 1; }));
    // Two silent clients in a row, each dropped by its own request timer, which
    // started after the phone's: the answer has waited longer than that timer.
    for (int i = 0; i < 2; ++i) {
        RawHttpClient silent(port);
        ASSERT_TRUE(silent.waitForClose());
    }
    EXPECT_FALSE(phone.isClosed());

    handler.release();
    ASSERT_TRUE(phone.waitForReplies(1));
    EXPECT_EQ(phone.replies[0].status, 200);
    EXPECT_EQ(phone.replies[0].header("connection"), "keep-alive");
    // The connection goes on as before: the next request is answered.
    phone.send(rawRequest("GET", "/api/ping"));
    ASSERT_TRUE(waitUntil([&] { return handler.held.size() == 1; }));
    handler.release();
    ASSERT_TRUE(phone.waitForReplies(2));
}

} // namespace
} // namespace vztest
