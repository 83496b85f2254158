#include "intake_test_support.h"

#include "support/test_env.h"

#include <QElapsedTimer>
#include <nlohmann/json.hpp>

#include <cstring>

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

struct MalformedCase {
    const char *name;
    QByteArray request;
};

class MalformedRequestTest : public HttpProtocolTest,
                             public ::testing::WithParamInterface<MalformedCase> {};

void PrintTo(const MalformedCase &c, std::ostream *os)
{
    *os << c.name;
}

TEST_P(MalformedRequestTest, Answers400ClosesAndKeepsServing)
{
    RawHttpClient client(port);
    client.send(GetParam().request);
    ASSERT_TRUE(client.waitForReplies(1));
    EXPECT_EQ(client.replies[0].status, 400);
    EXPECT_EQ(client.replies[0].body, QByteArray(R"({"error":"Malformed request."})"));
    EXPECT_EQ(client.replies[0].header("access-control-allow-origin"), "*");
    EXPECT_TRUE(client.waitForClose());
    expectStillServing();
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, MalformedRequestTest,
    ::testing::Values(
        MalformedCase{"NotHttp", "HELLO THERE\r\n\r\n"},
        MalformedCase{"HeaderWithoutColon", "GET /api/ping HTTP/1.1\r\nHost a\r\n\r\n"},
        MalformedCase{"BadVersion", "GET /api/ping HTTP/x.y\r\n\r\n"},
        MalformedCase{"LengthNotNumber", "POST /api/scans HTTP/1.1\r\nContent-Length: ten\r\n\r\n"},
        MalformedCase{
            "TwoLengths",
            "POST /api/scans HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}"},
        MalformedCase{"LengthAndChunked", "POST /api/scans HTTP/1.1\r\nContent-Length: 2\r\n"
                                          "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
        MalformedCase{"BadChunkSize",
                      "POST /api/scans HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"},
        MalformedCase{"TlsHello", QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)},
        // The second request is fine, the first is not: nothing after it is read.
        MalformedCase{"BadThenGood", "GET /api/ping HTTP/1.1\r\nBad Header\r\n\r\n" +
                                         rawRequest("GET", "/api/ping")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HttpProtocolTest, HugeDeclaredBodyIsRefusedBeforeAnyOfItIsSent)
{
    RawHttpClient client(port);
    client.send("POST /api/scans HTTP/1.1\r\nHost: a\r\nContent-Length: 10737418240\r\n\r\n");
    ASSERT_TRUE(client.waitForReplies(1));
    EXPECT_EQ(client.replies[0].status, 413);
    EXPECT_EQ(client.replies[0].body, kTooLarge);
    EXPECT_EQ(client.replies[0].header("connection"), "close");
    EXPECT_TRUE(client.waitForClose());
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
        // Sent piece by piece; the refusal comes once the total passes the bound.
        const QByteArray piece(64 * 1024, ' ');
        qsizetype sent = 0;
        while (client.replies.isEmpty() && sent <= 2 * http::maxBodyBytes) {
            client.send(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
            sent += piece.size();
            waitUntil([] { return false; }, 5ms);
        }
        ASSERT_TRUE(client.waitForReplies(1));
        EXPECT_EQ(client.replies[0].status, 413);
        EXPECT_EQ(client.replies[0].body, kTooLarge);
        EXPECT_GT(sent, http::maxBodyBytes);
        EXPECT_LE(sent, http::maxBodyBytes + 4 * piece.size());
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

TEST_F(HttpProtocolTest, ExpectContinueWithTooLargeBodyIsRefusedAtOnce)
{
    RawHttpClient client(port);
    client.send("POST /api/scans HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\n"
                "Content-Length: 1048577\r\n\r\n");
    ASSERT_TRUE(client.waitForReplies(1));
    EXPECT_EQ(client.replies[0].status, 413);
    EXPECT_TRUE(client.waitForClose());
}

TEST_F(HttpProtocolTest, OversizedHeadIsRefused)
{
    RawHttpClient client(port);
    client.send("GET /api/ping HTTP/1.1\r\nHost: a\r\nX-Filler: " + QByteArray(100 * 1024, 'x') +
                "\r\n\r\n");
    ASSERT_TRUE(client.waitForReplies(1));
    EXPECT_EQ(client.replies[0].status, 431);
    EXPECT_TRUE(client.waitForClose());
    expectStillServing();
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

class IdleTimeoutTest : public HttpProtocolTest {
protected:
    IdleTimeoutTest()
    {
        server.setIdleTimeout(300ms);
        server.start(port, state);
    }
};

TEST_F(IdleTimeoutTest, DropsIdleAndSlowConnections)
{
    struct Case {
        const char *name;
        // Called every 50 ms until the connection is gone.
        std::function<void(RawHttpClient &, int tick)> behave;
    };
    const QByteArray request = rawRequest("GET", "/api/ping");
    const Case cases[] = {
        {"silent", [](RawHttpClient &, int) {}},
        {"idle after an answer",
         [&](RawHttpClient &c, int tick) {
             if (tick == 0) {
                 c.send(request);
             }
         }},
        {"one byte at a time",
         [&](RawHttpClient &c, int tick) {
             if (tick < request.size()) {
                 c.send(request.mid(tick % request.size(), 1));
             }
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpClient client(port);
        QElapsedTimer timer;
        timer.start();
        int tick = 0;
        while (!client.isClosed() && timer.elapsed() < 3000) {
            c.behave(client, tick++);
            waitUntil([&] { return client.isClosed(); }, 50ms);
        }
        EXPECT_TRUE(client.isClosed());
        EXPECT_GE(timer.elapsed(), 250);
        EXPECT_LT(timer.elapsed(), 2000);
    }
    EXPECT_TRUE(waitUntil([&] { return server.openConnectionCount() == 0; }));
    expectStillServing();
}

} // namespace
} // namespace vztest
