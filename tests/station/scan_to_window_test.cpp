// A scan posted over HTTP runs a send-to-window workflow that types the value
// into the application that was in front when the scan arrived: the real
// server, rule engine and X11 keystroke sender against a window under Xvfb.

#include "core/app_state.h"
#include "intake/tarnwick_server.h"
#include "platform/linux/x11_keystroke_sender.h"
#include "records/rule_action.h"
#include "support/test_env.h"
#include "workflow/rule_engine.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUrl>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

// Last: Xlib defines macros that clash with names in other headers.
#include "peers/x_session.h"

namespace {

class XEnvironment : public ::testing::Environment {
public:
    void TearDown() override { vzpeers::XSession::stopShared(); }
};
// Xlib must be thread-safe before its first use: the target window reads its
// events on a thread of its own.
const auto *const xEnvironment =
    (XInitThreads(), ::testing::AddGlobalTestEnvironment(new XEnvironment));

int postScan(QNetworkAccessManager &network, int port, const QString &value)
{
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/scans").arg(port)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    Json body = Json::object();
    body["batchName"] = "Default";
    body["rawValue"] = value;
    body["symbology"] = "QR";
    body["deviceName"] = "Phone";
    QNetworkReply *reply = network.post(request, json::dump(body));
    vztest::waitUntil([reply] { return reply->isFinished(); });
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

TEST(ScanToWindow, PostedScanIsTypedIntoTheApplicationInFront)
{
    vzpeers::XSession &session = vzpeers::XSession::shared();
    VZTEST_REQUIRE(session.started(), "no X server: " << session.error().toStdString());
    X11KeystrokeSender sender(session.displayName());
    PlatformServices services;
    services.keystrokes = &sender;
    RuleEngine engine(services);
    engine.init();

    AppState state;
    state.createBatch(QStringLiteral("Default"));
    state.setWorkflowRunner(&engine);
    Workflow workflow;
    workflow.id = QStringLiteral("type-it");
    workflow.actions.append(RuleAction(SendToWindowAction{true}));
    state.addWorkflow(workflow);

    TarnwickServer server;
    server.setForegroundCapture([&sender] { return sender.frontmostPid(); });
    ASSERT_FALSE(server.start(0, state));

    vzpeers::KeyTarget target(session.displayName(), getpid());
    ASSERT_TRUE(target.isValid());
    bool active = false;
    for (int attempt = 0; attempt < 50 && !active; ++attempt) {
        sender.activatePid(getpid());
        active = target.waitFor([&] { return sender.frontmostPid() == getpid(); }, 100);
    }
    ASSERT_TRUE(active) << "the target window never came to the front";

    QNetworkAccessManager network;
    const QString value = QStringLiteral("Grüße 42 \u20AC");
    ASSERT_EQ(postScan(network, server.boundPort(), value), 200);
    QString received;
    vztest::waitUntil(
        [&] {
            received += target.take();
            return received.size() >= value.size() + 1;
        },
        std::chrono::seconds(10));
    EXPECT_EQ(received, value + QLatin1Char('\n'));
    server.stop();
}

} // namespace
