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

// Stopping from inside a request (a settings change that the shell answers
// with a restart) must not pull the connection away under its own answer.
TEST_F(ServerLifecycleTest, StopFromInsideARequestIsSafe)
{
    QObject::connect(&state, &AppState::changed, &server, [this] { server.stop(); });
    RawHttpClient client(port);
    client.send(rawRequest("POST", "/api/batches", R"({"name":"Trigger"})"));
    EXPECT_TRUE(client.waitForClose());
    EXPECT_FALSE(server.isRunning());
    EXPECT_NE(state.getScans(QStringLiteral("Trigger")), nullptr);
}

} // namespace
} // namespace vztest
