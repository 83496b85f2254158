#include "intake_test_support.h"

#include "support/test_env.h"

#include <QTcpServer>

namespace vztest {
namespace {

const QByteArray kPing = rawRequest("GET", "/api/ping");

class ServerLifecycleTest : public IntakeTest {
protected:
    // A client whose request was answered and whose connection is kept.
    std::unique_ptr<RawHttpClient> keptAliveClient(quint16 onPort)
    {
        auto client = std::make_unique<RawHttpClient>(onPort);
        client->send(kPing);
        EXPECT_TRUE(client->waitForReplies(1));
        return client;
    }

    static bool accepts(quint16 onPort)
    {
        RawHttpClient client(onPort);
        if (!client.isConnected()) {
            return false;
        }
        client.send(kPing);
        return client.waitForReplies(1, std::chrono::seconds(2));
    }
};

TEST_F(ServerLifecycleTest, StopClosesTheSocketAndEveryConnectionAtOnce)
{
    auto first = keptAliveClient(port);
    auto second = keptAliveClient(port);
    RawHttpClient halfway(port);
    halfway.send("POST /api/scans HTTP/1.1\r\nContent-Length: 50\r\n\r\n{");
    ASSERT_TRUE(waitUntil([&] { return server.openConnectionCount() == 3; }));

    server.stop();
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(server.boundPort(), -1);
    EXPECT_EQ(server.openConnectionCount(), 0);
    EXPECT_TRUE(first->waitForClose());
    EXPECT_TRUE(second->waitForClose());
    EXPECT_TRUE(halfway.waitForClose());
    EXPECT_FALSE(accepts(port));

    server.stop(); // nothing runs: nothing happens
    EXPECT_FALSE(server.isRunning());
}

TEST_F(ServerLifecycleTest, RestartMovesToTheNewPort)
{
    auto client = keptAliveClient(port);
    const quint16 oldPort = port;
    const quint16 newPort = freePort();
    ASSERT_FALSE(server.start(newPort, state).has_value());
    EXPECT_EQ(server.boundPort(), newPort);
    EXPECT_TRUE(client->waitForClose());
    EXPECT_FALSE(accepts(oldPort));
    EXPECT_TRUE(accepts(newPort));

    // And back again: the old port is free for a new bind at once.
    ASSERT_FALSE(server.start(oldPort, state).has_value());
    EXPECT_TRUE(accepts(oldPort));
}

TEST_F(ServerLifecycleTest, FailedStartLeavesNothingRunning)
{
    QTcpServer blocker;
    ASSERT_TRUE(blocker.listen(QHostAddress::AnyIPv4, 0));
    const quint16 busy = blocker.serverPort();
    auto client = keptAliveClient(port);

    struct Case {
        const char *name;
        int port;
        QString error;
    };
    const Case cases[] = {
        {"port in use", busy, QStringLiteral("The bound address is already in use")},
        {"port out of range", 70000, QStringLiteral("Port 70000 is out of range.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = server.start(c.port, state);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, c.error);
        EXPECT_FALSE(server.isRunning());
        EXPECT_EQ(server.boundPort(), -1);
    }
    EXPECT_TRUE(client->waitForClose());
    EXPECT_FALSE(accepts(port));

    blocker.close();
    ASSERT_FALSE(server.start(busy, state).has_value());
    EXPECT_TRUE(accepts(busy));
}

// Stopping or restarting from inside a request (a settings change that the
// shell answers with a restart) must not pull the state or the connection away
// under the endpoint that is still running.
struct ReentryCase {
    const char *name;
    QByteArray method;
    QByteArray target;
    QByteArray body;
    // True once the request's change is in the state.
    bool (*applied)(const AppState &);
};

void PrintTo(const ReentryCase &c, std::ostream *os)
{
    *os << c.name;
}

const ReentryCase kReentryCases[] = {
    {"CreateBatch", "POST", "/api/batches", R"({"name":"Trigger"})",
     [](const AppState &s) { return s.getScans(QStringLiteral("Trigger")) != nullptr; }},
    {"PostScan", "POST", "/api/scans",
     R"({"batchName":"Batch A","rawValue":"v","symbology":"QR","deviceName":"P","deviceId":"d"})",
     [](const AppState &s) { return s.getScans(QStringLiteral("Batch A"))->size() == 2; }},
    {"PostScanRepeat", "POST", "/api/scans",
     R"({"batchName":"Batch A","rawValue":"first","symbology":"QR","deviceName":"P"})",
     [](const AppState &s) {
         return s.getScans(QStringLiteral("Batch A"))->first().scanCount == 2;
     }},
    {"DeleteScans",
     "DELETE",
     "/api/scans?batchName=Batch%20A&id=s1",
     {},
     [](const AppState &s) { return s.getScans(QStringLiteral("Batch A"))->isEmpty(); }},
};

class ServerReentryTest : public ServerLifecycleTest,
                          public ::testing::WithParamInterface<std::tuple<ReentryCase, bool>> {};

TEST_P(ServerReentryTest, StopOrRestartFromInsideARequestIsSafe)
{
    const auto &[c, restart] = GetParam();
    state.updateAllowRemoteDeletion(true);
    state.updateAllowDuplicateScans(true);
    AddScanOptions options;
    options.id = QStringLiteral("s1");
    state.addScan(QStringLiteral("Batch A"), QStringLiteral("P"), QStringLiteral("first"),
                  clock.now(), QStringLiteral("QR"), options);
    QObject::connect(&state, &AppState::changed, &server, [this, restart = restart] {
        server.stop();
        if (restart) {
            ASSERT_FALSE(server.start(0, state).has_value());
        }
    });
    RawHttpClient client(port);
    client.send(rawRequest(c.method, c.target, c.body));
    EXPECT_TRUE(client.waitForClose());
    EXPECT_TRUE(c.applied(state));
    EXPECT_EQ(server.isRunning(), restart);
    if (restart) {
        QObject::disconnect(&state, &AppState::changed, &server, nullptr);
        EXPECT_TRUE(accepts(static_cast<quint16>(server.boundPort())));
    }
}

INSTANTIATE_TEST_SUITE_P(MutatingEndpoints, ServerReentryTest,
                         ::testing::Combine(::testing::ValuesIn(kReentryCases), ::testing::Bool()),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Restart" : "Stop");
                         });

} // namespace
} // namespace vztest
