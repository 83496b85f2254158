/*
 * Drives one scan through the whole station in a single process: mouse clicks build and save a
 * workflow, a network client posts a scan to the local server, and the tab is then read for the
 * result. The tab, the server and the engine meet in one shared state, so the order of setup
 * matters. The batch must exist before the post names it, the engine must be the state's runner
 * before the scan arrives, and the workflow must be saved by then, because the draft in the editor
 * is not part of the state.
 */
#include "ui/workflows/add_action_menu.h"
#include "ui/workflows/diagnostics_panel.h"
#include "ui/workflows/trace_strip.h"
#include "ui/workflows/workflow_list.h"
#include "ui_test_support.h"
#include "workflows_tab_support.h"

#include "intake/tarnwick_server.h"
#include "l10n/app_localizations.h"
#include "platform/fake_platform.h"
#include "support/test_env.h"
#include "workflow/rule_engine.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A workflow built and saved through the tab runs on a scan a phone posts over
// real HTTP, and its run appears in the diagnostics panel and on the cards.
TEST(WorkflowsTabOverHttp, SavedWorkflowRunsOnAPostedScanAndShowsItsTrace)
{
    FixedClock clock(uitest::local(2026, 3, 5, 14, 7));
    AppState state(clock);
    ASSERT_FALSE(state.createBatch(u"Inbound"_s));
    FakePlatform platform;
    RuleEngine engine(platform.services(), clock);
    state.setWorkflowRunner(&engine);
    TarnwickServer server(clock);
    // Port 0 lets the system pick a free port, so parallel test runs do not collide; boundPort()
    // gives the real one for the request below.
    ASSERT_FALSE(server.start(0, state));

    QWidget window;
    AppLocalizations::setLanguageFor(&window, u"en"_s);
    window.resize(1100, 750);
    uitest::FakeFileDialogs dialogs;
    WorkflowsTab tab(state, clock, dialogs, &window);
    tab.resize(window.size());
    window.show();

    QTest::mouseClick(tab.list()->newButton(), Qt::LeftButton);
    WorkflowEditor *editor = tab.editor();
    ASSERT_TRUE(editor);
    editor->nameField()->setText(u"Shout"_s);
    uitest::addActionThrough(editor->flow(), 0, u"manipulate"_s);
    ASSERT_EQ(editor->draft().actions.size(), 1);
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_EQ(state.workflows()[0].name, u"Shout"_s);
    QTest::mouseClick(editor->diagnosticsToggle(), Qt::LeftButton);

    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(u"http://127.0.0.1:%1/api/scans"_s.arg(server.boundPort())));
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    const QJsonObject body{{u"batchName"_s, u"Inbound"_s},
                           {u"rawValue"_s, u"abc-123"_s},
                           {u"symbology"_s, u"QR"_s},
                           {u"deviceName"_s, u"Pixel"_s}};
    QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson());
    // The reply finishes only while events are processed, so the test polls here instead of
    // blocking.
    ASSERT_TRUE(vztest::waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    reply->deleteLater();

    DiagnosticsPanel *panel = tab.diagnosticsPanel();
    ASSERT_TRUE(vztest::waitUntil([&] { return panel->tiles().size() == 1; }));
    EXPECT_EQ(panel->tiles()[0]->valueLabel()->toolTip(), u"abc-123"_s);
    EXPECT_EQ(editor->diagnosticsBadge()->text(), u"1"_s);
    QLabel *link = panel->tiles()[0]->link();
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    ActionCard *card = uitest::cardAt(editor->flow(), 0);
    ASSERT_TRUE(card->traceStrip()->isVisible());
    // The action was saved with its defaults, and this line shows that those turn abc-123 into
    // capitals.
    EXPECT_EQ(card->traceStrip()->lines().first(), u"\"abc-123\" → \"ABC-123\""_s);
    // Following the link must expand the trace in place, without building a new editor.
    EXPECT_EQ(tab.editor(), editor);
}

} // namespace
