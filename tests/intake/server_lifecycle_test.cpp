#include "intake_test_support.h"

#include "intake/network_identity.h"
#include "support/captured_log.h"
#include "support/test_env.h"

#include <QTcpServer>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <unistd.h>

namespace vztest {
namespace {

const QByteArray kPingRequest = rawRequest("GET", "/api/ping");

class ServerLifecycleTest : public IntakeTest {
protected:
    // A client whose request was answered and whose connection is kept.
    std::unique_ptr<RawHttpClient> keptAliveClient(quint16 onPort)
    {
        auto client = std::make_unique<RawHttpClient>(onPort);
        client->send(kPingRequest);
        EXPECT_TRUE(client->waitForReplies(1));
        return client;
    }

    static bool accepts(quint16 onPort)
    {
        RawHttpClient client(onPort);
        if (!client.isConnected()) {
            return false;
        }
        client.send(kPingRequest);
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
    ASSERT_FALSE(server.start(0, state).has_value());
    const quint16 newPort = static_cast<quint16>(server.boundPort());
    EXPECT_NE(newPort, oldPort);
    EXPECT_TRUE(client->waitForClose());
    EXPECT_FALSE(accepts(oldPort));
    EXPECT_TRUE(accepts(newPort));

    // And back again: the old port is free for a new bind at once.
    ASSERT_FALSE(server.start(oldPort, state).has_value());
    EXPECT_TRUE(accepts(oldPort));
}

TEST_F(ServerLifecycleTest, FailedStartLeavesNothingRunning)
{
    auto client = keptAliveClient(port);
    const auto error = server.start(70000, state);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, QStringLiteral("Port 70000 is out of range."));
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(server.boundPort(), -1);
    EXPECT_TRUE(client->waitForClose());
    EXPECT_FALSE(accepts(port));
}

// The server listens on both address families at once: another program holding
// the port on either one is a failed start that names the family.
TEST_F(ServerLifecycleTest, APortTakenOnOneFamilyIsAFailedStartThatSaysWhich)
{
    struct Case {
        const char *name;
        QHostAddress::SpecialAddress blocked;
        QString error;
    };
    const Case cases[] = {
        {"any IPv4 address", QHostAddress::AnyIPv4,
         QStringLiteral("Another program already listens on this port (IPv4).")},
        {"IPv4 loopback", QHostAddress::LocalHost,
         QStringLiteral("Another program already listens on this port (IPv4).")},
        {"any IPv6 address", QHostAddress::AnyIPv6,
         QStringLiteral("Another program already listens on this port (IPv6).")},
        {"IPv6 loopback", QHostAddress::LocalHostIPv6,
         QStringLiteral("Another program already listens on this port (IPv6).")},
        {"both", QHostAddress::Any,
         QStringLiteral("Another program already listens on this port (IPv4 and IPv6).")},
    };
    const bool hasIPv6 = QTcpServer().listen(QHostAddress::LocalHostIPv6, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!hasIPv6 && c.blocked != QHostAddress::AnyIPv4 &&
            c.blocked != QHostAddress::LocalHost) {
            continue; // a system without IPv6
        }
        auto blocker = std::make_unique<QTcpServer>();
        ASSERT_TRUE(blocker->listen(c.blocked, 0));
        const quint16 busy = blocker->serverPort();
        const auto error = server.start(busy, state);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, c.error);
        EXPECT_FALSE(server.isRunning());
        EXPECT_EQ(server.boundPort(), -1);

        blocker.reset();
        ASSERT_FALSE(server.start(busy, state).has_value());
        EXPECT_TRUE(accepts(busy));
    }
}

// A phone that reads an address from the connection code reaches the server
// there, whichever family the address is of.
TEST_F(ServerLifecycleTest, EveryListedAddressAndLoopbackReachesTheServer)
{
    const auto interfaces = NetworkFacts::system()->interfaces();
    ASSERT_TRUE(interfaces.has_value());
    QStringList addresses = stationAddresses(*interfaces);
    // The loopback addresses the system has, which the code leaves out.
    for (const InterfaceFacts &iface : *interfaces) {
        for (const QHostAddress &address : iface.addresses) {
            if (address.isLoopback()) {
                addresses << address.toString();
            }
        }
    }
    // And ::1 wherever the system has IPv6.
    EXPECT_TRUE(addresses.contains(QStringLiteral("127.0.0.1")));
    for (const QString &address : std::as_const(addresses)) {
        SCOPED_TRACE(address.toStdString());
        RawHttpClient client(QHostAddress(address), port);
        ASSERT_TRUE(client.isConnected());
        client.send(rawRequest("GET", "/api/ping"));
        ASSERT_TRUE(client.waitForReplies(1));
        EXPECT_EQ(client.replies[0].status, 200);
    }
}

class ConnectionBoundTest : public ServerLifecycleTest {
protected:
    static constexpr qsizetype kBound = 3;

    void SetUp() override
    {
        server.setMaxConnections(kBound);
        ASSERT_FALSE(server.start(0, state).has_value());
        port = static_cast<quint16>(server.boundPort());
    }

    // A connection that has sent the start of a request and waits to send the rest.
    std::unique_ptr<RawHttpClient> busyClient()
    {
        auto client = std::make_unique<RawHttpClient>(port);
        client->send("POST /api/batches HTTP/1.1\r\nHost: x\r\nContent-Length: 12\r\n\r\n");
        return client;
    }
};

TEST_F(ConnectionBoundTest, ANewClientTakesThePlaceOfTheLongestIdleConnection)
{
    std::vector<std::unique_ptr<RawHttpClient>> idle;
    for (qsizetype i = 0; i < kBound; ++i) {
        idle.push_back(keptAliveClient(port));
    }
    ASSERT_TRUE(waitUntil([&] { return server.openConnectionCount() == kBound; }));

    // One after the other, each new client pushes out the oldest idle one; the
    // phones keep their connections too.
    std::vector<std::unique_ptr<RawHttpClient>> phones;
    for (qsizetype i = 0; i < kBound; ++i) {
        SCOPED_TRACE(i);
        RawHttpClient &phone = *phones.emplace_back(std::make_unique<RawHttpClient>(port));
        phone.send(rawRequest("POST", "/api/scans", json::dump(scanBody(QString::number(i)))));
        ASSERT_TRUE(phone.waitForReplies(1));
        EXPECT_EQ(phone.replies[0].status, 200);
        EXPECT_TRUE(idle[static_cast<size_t>(i)]->waitForClose());
        EXPECT_LE(server.openConnectionCount(), kBound);
    }
    EXPECT_EQ(state.getScans(QStringLiteral("Batch A"))->size(), kBound);
}

TEST_F(ConnectionBoundTest, WithEveryConnectionBusyANewClientWaitsForOneToFinish)
{
    std::vector<std::unique_ptr<RawHttpClient>> busy;
    for (qsizetype i = 0; i < kBound; ++i) {
        busy.push_back(busyClient());
    }
    ASSERT_TRUE(waitUntil([&] { return server.openConnectionCount() == kBound; }));

    RawHttpClient waiting(port);
    waiting.send(kPingRequest);
    // Held back: nothing of a busy request is dropped to make room.
    EXPECT_FALSE(waiting.waitForReplies(1, std::chrono::milliseconds(300)));
    EXPECT_EQ(server.openConnectionCount(), kBound);

    // The first busy request completes; its connection, now idle, gives way.
    busy[0]->send(R"({"name":"B"})");
    ASSERT_TRUE(busy[0]->waitForReplies(1));
    EXPECT_EQ(busy[0]->replies[0].status, 200);
    ASSERT_TRUE(waiting.waitForReplies(1));
    EXPECT_EQ(waiting.replies[0].status, 200);
    EXPECT_TRUE(busy[0]->waitForClose());
    EXPECT_FALSE(busy[1]->isClosed());
    EXPECT_FALSE(busy[2]->isClosed());
}

// Out of descriptors when a client is accepted: the accept fails, once in the
// log, an idle connection gives its descriptor up, and the client is served.
TEST_F(ServerLifecycleTest, OutOfDescriptorsAtAcceptAnIdleConnectionGivesWay)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer checks virtual calls by probing memory through a pipe, which
    // fails while every descriptor is taken and is then reported as a bad object.
    GTEST_SKIP() << "needs descriptors the sanitizer's own checks use";
#endif
    CapturedLog log;
    auto idle = keptAliveClient(port);
    auto newer = keptAliveClient(port);
    ASSERT_TRUE(waitUntil([&] { return server.openConnectionCount() == 2; }));
    // Connected in the kernel; the server accepts it once the loop runs.
    RawHttpClient phone(port);
    ASSERT_TRUE(phone.isConnected());

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    phone.send(kPingRequest);
    const bool answered = phone.waitForReplies(1);
    ::setrlimit(RLIMIT_NOFILE, &saved);

    ASSERT_TRUE(answered);
    EXPECT_EQ(phone.replies[0].status, 200);
    EXPECT_TRUE(idle->waitForClose());
    EXPECT_FALSE(newer->isClosed());
    EXPECT_EQ(log.count(QStringLiteral("HTTP server: cannot accept a connection")), 1)
        << log.text().toStdString();
    EXPECT_EQ(log.count(QStringLiteral("HTTP server: accepting connections again")), 1);
    expectStillServing();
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
