// The Workflows tab with a workflow of 300 actions whose If nodes nest 5 deep:
// the time from creating the tab to its first paint, the time from one keystroke
// to the repaint of the field, and the longest stall of the event loop while 100
// scans a second arrive over HTTP, run the workflow and record traces, with the
// diagnostics panel showing them.

#include "core/app_state.h"
#include "intake/tarnwick_server.h"
#include "l10n/app_localizations.h"
#include "platform/fake_platform.h"
#include "scan_sender.h"
#include "ui/style/app_style.h"
#include "ui/workflows/diagnostics_panel.h"
#include "ui/workflows/workflow_editor.h"
#include "ui/workflows/workflow_file_dialogs.h"
#include "ui/workflows/workflows_tab.h"
#include "workflow/rule_engine.h"

#include "paint_watch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace {

constexpr int nestingDepth = 5;
constexpr int chains = 20;
constexpr int scansPerSecond = 100;
constexpr int loadSeconds = 5;

// An If nested `depth` deep: each level has a manipulate in its then branch and a
// delay of 0 ms in its else branch; the next level follows in the then branch.
RuleAction chain(int depth, int &count)
{
    IfAction branch;
    branch.condition.value = QStringLiteral("never");
    branch.thenActions.append(RuleAction(ManipulateAction{}));
    branch.elseActions.append(RuleAction(DelayAction{.durationMs = 0}));
    count += 3;
    if (depth > 1) {
        branch.thenActions.append(chain(depth - 1, count));
    }
    return RuleAction(branch);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The program's look, as the station puts it on the application.
    AppStyle::apply(false);
    FixedClock clock(ScanTime::currentLocal());
    AppState state(clock);
    state.createBatch(QStringLiteral("Live"));
    int count = 0;
    QList<RuleAction> actions;
    for (int i = 0; i < chains; ++i) {
        actions.append(chain(nestingDepth, count));
    }
    state.addWorkflow(Workflow(QStringLiteral("Nested"), QStringLiteral("nested"), true, actions));
    std::printf("workflow: %d actions, If nodes nested %d deep\n", count, nestingDepth);

    QWidget window;
    AppLocalizations::setLanguageFor(&window, QStringLiteral("en"));
    window.resize(1400, 900);
    window.show();
    QApplication::processEvents();

    // Opening: a fresh tab each time, from construction to its first paint.
    std::vector<double> opens;
    std::vector<double> openCpu;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        const std::clock_t cpuStart = std::clock();
        auto *tab = new WorkflowsTab(state, clock, WorkflowFileDialogs::system(), &window);
        PaintWatch watch(tab->editor()->nameField());
        tab->resize(window.size());
        tab->show();
        waitForPaint(watch, 0);
        opens.push_back(timer.nsecsElapsed() / 1e6);
        openCpu.push_back(1000.0 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC);
        delete tab;
        QApplication::processEvents();
    }
    // The processor time tells the program's own cost apart from waiting on a busy machine.
    std::printf("open to first paint, median of 5: %.1f ms (processor time %.1f ms), worst %.1f "
                "ms (goal <= 300 ms)\n",
                median(opens), median(openCpu), *std::max_element(opens.begin(), opens.end()));

    auto *tab = new WorkflowsTab(state, clock, WorkflowFileDialogs::system(), &window);
    tab->resize(window.size());
    tab->show();
    QApplication::processEvents();
    WorkflowEditor *editor = tab->editor();
    QLineEdit *field = editor->nameField();
    // Each edit runs the changed callback, as an action editor does after writing
    // its field into the draft.
    QObject::connect(field, &QLineEdit::textEdited, editor, &WorkflowEditor::refreshFlow);
    window.activateWindow();
    field->setFocus();
    QApplication::processEvents();
    PaintWatch fieldPaints(field);
    std::vector<double> keys;
    for (int i = 0; i < 50; ++i) {
        const int before = fieldPaints.paints;
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(field, &release);
        waitForPaint(fieldPaints, before);
        keys.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("keystroke to repaint, median of 50: %.2f ms, worst %.2f ms (goal <= 16 ms); "
                "focus kept: %s, editor kept: %s\n",
                median(keys), *std::max_element(keys.begin(), keys.end()),
                field->hasFocus() ? "yes" : "no", tab->editor() == editor ? "yes" : "no");

    // Scans over HTTP run the workflow and record traces while the panel shows them.
    FakePlatform platform;
    RuleEngine engine(platform.services(), clock);
    state.setWorkflowRunner(&engine);
    state.updateRecordWorkflowActivity(true);
    editor->diagnosticsToggle()->click();
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    TarnwickServer server(clock);
    if (const auto error = server.start(port, state)) {
        std::printf("server did not start: %s\n", qPrintable(*error));
        return 1;
    }
    qint64 longestStall = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, sinceTick.elapsed());
        sinceTick.restart();
    });
    ticker.start(1);
    const int total = scansPerSecond * loadSeconds;
    std::atomic<int> answered = -1;
    std::thread client([&] { answered = sendScans(port, total, loadSeconds, "Live"); });
    while (answered < 0 || engine.runsInProgress() > 0) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    client.join();
    ticker.stop();
    QApplication::processEvents();
    std::printf("%d of %d scans answered at %d/s; %lld traces, %d tiles shown; longest "
                "event-loop stall: %lld ms (goal <= 50 ms)\n",
                answered.load(), total, scansPerSecond,
                static_cast<long long>(state.tracesFor(QStringLiteral("nested")).size()),
                static_cast<int>(tab->diagnosticsPanel()->tiles().size()),
                static_cast<long long>(longestStall));
    server.stop();
    return 0;
}
