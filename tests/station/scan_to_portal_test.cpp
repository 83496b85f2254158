// Scans posted over HTTP run a send-to-window workflow that types through the
// desktop portal: the real server, rule engine and portal sender against the
// stand-in portal on a private bus, which plays the user's consent dialog.

#include "core/app_state.h"
#include "intake/tarnwick_server.h"
#include "peers/portal_peer.h"
#include "platform/linux/portal_keystroke_sender.h"
#include "records/rule_action.h"
#include "support/portal_typing.h"
#include "support/private_bus.h"
#include "support/test_env.h"
#include "workflow/rule_engine.h"

#include <QDBusConnection>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace vztest {
namespace {

class ScanToPortalTest : public ::testing::Test {
protected:
    // Builds the chain from its far end, with the server last, so that no scan can arrive before
    // the workflow that types it is in place.
    void start(const QStringList &portalOptions)
    {
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        peer = std::make_unique<vzpeers::PortalPeer>(sourcePath(u"tests/peers/fake_portal.py"_s),
                                                     bus.address(), portalOptions);
        ASSERT_TRUE(peer->isReady());
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus.address(), u"station"_s));
        sender = std::make_unique<PortalKeystrokeSender>(*connection, 2, &credentials);
        PlatformServices services;
        services.keystrokes = sender.get();
        engine = std::make_unique<RuleEngine>(services);
        // postScan names this batch in each scan it sends.
        state.createBatch(u"Default"_s);
        state.setWorkflowRunner(engine.get());
        Workflow workflow;
        workflow.id = u"type-it"_s;
        // The flag adds Enter after the value, which is why the expected keys of each scan end in
        // 0xff0d.
        workflow.actions.append(RuleAction(SendToWindowAction{true}));
        state.addWorkflow(workflow);
        server.setForegroundCapture([this] { return sender->frontmostPid(); });
        // start() gives back something that tests true only on failure. Port 0 lets the system
        // choose a free port, which postScan then asks the server for.
        ASSERT_FALSE(server.start(0, state));
    }

    // The server stops first so that no new run begins. Runs in progress then get time to end,
    // because the engine types through a plain pointer to the sender and must be gone before it.
    // The engine is still null if start() ended early.
    void TearDown() override
    {
        server.stop();
        waitUntil([this] { return !engine || engine->runsInProgress() == 0; });
        engine.reset();
        sender.reset();
        connection.reset();
        QDBusConnection::disconnectFromBus(u"station"_s);
    }

    // Returns the HTTP status, or 0 when no answer came in time, since a missing attribute
    // converts to 0. A check for 200 therefore also catches a server that stays silent.
    int postScan(const QString &value)
    {
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1/api/scans").arg(server.boundPort())));
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
        Json body = Json::object();
        body["batchName"] = "Default";
        body["rawValue"] = value;
        body["symbology"] = "QR";
        body["deviceName"] = "Phone";
        std::unique_ptr<QNetworkReply> reply(network.post(request, json::dump(body)));
        waitUntil([&] { return reply->isFinished(); });
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    // A run counts as in progress while its typing waits for consent, so this cannot succeed while
    // the dialog is still unanswered.
    bool runsEnded()
    {
        return waitUntil([this] { return engine->runsInProgress() == 0; },
                         std::chrono::seconds(20));
    }

    PrivateBus bus;
    std::unique_ptr<vzpeers::PortalPeer> peer;
    std::unique_ptr<QDBusConnection> connection;
    // New for each test, so no token from another test can skip the dialog.
    InMemoryCredentialStore credentials;
    std::unique_ptr<PortalKeystrokeSender> sender;
    std::unique_ptr<RuleEngine> engine;
    AppState state;
    TarnwickServer server;
    QNetworkAccessManager network;
};

TEST_F(ScanToPortalTest, ScansAreAnsweredWhileTheDesktopAsksAndTypedOnceAllowed)
{
    start({u"--hold"_s});
    ASSERT_EQ(postScan(u"A-1"_s), 200);
    ASSERT_TRUE(peer->waitForLine(u"dialog"_s));
    // The dialog is open: the intake still answers, and the scan waits in line.
    ASSERT_EQ(postScan(u"B-2"_s), 200);
    // The first run waits for the dialog and the second behind it; neither has held back its HTTP
    // answer.
    EXPECT_EQ(engine->runsInProgress(), 2);

    peer->command(u"answer 0"_s);
    ASSERT_TRUE(runsEnded());
    // A-1 and Enter, then B-2 and Enter: the scans are typed whole and in the order they were
    // posted.
    EXPECT_EQ(onlyKeys(peer->recorded()),
              keyLines({0x41, 0x2d, 0x31, 0xff0d, 0x42, 0x2d, 0x32, 0xff0d}));
    for (const TraceEntry &trace : state.tracesFor(u"type-it"_s)) {
        EXPECT_FALSE(trace.hasErrors());
    }
}

TEST_F(ScanToPortalTest, RefusalIsAnErrorInTheTraceAndTheNextScanAsksAgain)
{
    start({u"--refuse"_s});
    // The scan is accepted even though its typing will be refused. The refusal shows only in the
    // trace.
    ASSERT_EQ(postScan(u"A-1"_s), 200);
    ASSERT_TRUE(runsEnded());
    QList<TraceEntry> traces = state.tracesFor(u"type-it"_s);
    ASSERT_EQ(traces.size(), 1);
    ASSERT_EQ(traces[0].steps.size(), 1);
    EXPECT_EQ(traces[0].steps[0].status, TraceStepStatus::error);
    EXPECT_TRUE(traces[0].steps[0].detail.value_or(QString()).contains(u"did not allow"_s));

    peer->command(u"consent allow"_s);
    ASSERT_EQ(postScan(u"B-2"_s), 200);
    ASSERT_TRUE(runsEnded());
    const QStringList lines = peer->recorded();
    // Nothing was taken from the record before, so both dialogs count, one for each scan. The keys
    // are those of B-2 alone: the refused A-1 is not typed later, once consent is given.
    EXPECT_EQ(lines.count(u"dialog"_s), 2);
    EXPECT_EQ(onlyKeys(lines), keyLines({0x42, 0x2d, 0x32, 0xff0d}));
    traces = state.tracesFor(u"type-it"_s);
    ASSERT_EQ(traces.size(), 2); // the newest first
    EXPECT_FALSE(traces[0].hasErrors());
    EXPECT_TRUE(traces[1].hasErrors());
}

} // namespace
} // namespace vztest
