/*
 * Drives the workflows tab with simulated clicks to check the diagnostics panel, the recorded run
 * laid over the action cards, and the age texts. The fixture adds one workflow with a then/else
 * branch and one with no actions; elseRun() builds a trace whose step ids equal the first
 * workflow's action ids, which ties each step to its card. A test records such traces in the
 * shared state, opens the tab, shows the panel and picks a run through its tile's link. Ages are
 * measured against the fixture's clock, so a test controls them by the age it gives a trace or by
 * advancing that clock.
 */
#include "ui/style/barcode_glyph.h"
#include "ui/workflows/diagnostics_panel.h"
#include "ui/workflows/trace_strip.h"
#include "ui/workflows/workflow_list.h"
#include "ui_test_support.h"
#include "workflows_tab_support.h"

#include "l10n/app_localizations.h"
#include "support/test_env.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace uitest;

namespace {

// The status defaults to ran, so only a step that should fail has to name one.
TraceStep step(const QString &actionId, const QString &in, const QString &out,
               TraceStepStatus status = TraceStepStatus::ran)
{
    TraceStep s;
    s.actionId = actionId;
    s.inputValue = in;
    s.outputValue = out;
    s.status = status;
    return s;
}

class WorkflowDiagnosticsTest : public WorkflowsTabFixture {
protected:
    // The base set-up comes first, then the two workflows in the order the tests index them:
    // "Flow" is row 0 and is the one shown on opening, "Quiet" is row 1.
    void SetUp() override
    {
        WorkflowsTabFixture::SetUp();
        IfAction branch;
        branch.thenActions = {RuleAction(DelayAction{}, u"t1"_s)};
        branch.elseActions = {RuleAction(ManipulateAction{}, u"e1"_s)};
        // The ids "m", "if" and "e1" reappear as step ids in elseRun(). "t1" and "never" get no
        // step there, so their cards must read "Not executed".
        state.addWorkflow(
            Workflow(u"Flow"_s, u"w"_s, true,
                     {RuleAction(ManipulateAction{}, u"m"_s), RuleAction(branch, u"if"_s),
                      RuleAction(BeepAction{}, u"never"_s)}));
        // No test records a run for this workflow, so selecting it must bring back the panel's
        // empty text.
        state.addWorkflow(Workflow(u"Quiet"_s, u"q"_s));
    }

    // A run 5 seconds ago that changed the value, then took the else branch.
    TraceEntry elseRun(qint64 secondsAgo = 5)
    {
        TraceEntry trace;
        trace.workflowId = u"w"_s;
        // The age is part of the scan id, for example "s30", so runs of different ages can be
        // pruned separately.
        trace.scanId = u"s%1"_s.arg(secondsAgo);
        trace.rawValue = u"4001"_s;
        // Counted back from the fixture's clock in microseconds: 5 seconds ago is now minus
        // 5,000,000.
        trace.timestamp = ScanTime::fromMicroseconds(
            clock.now().microsecondsSinceEpoch() - secondsAgo * 1'000'000, false);
        // 41 characters is one more than a strip shows, so the output value must appear cut to 40
        // with "..." after it.
        TraceStep changed = step(u"m"_s, u"4001"_s, QString(41, u'x'));
        changed.props =
            QList<QPair<QString, QString>>{{u"operation"_s, u"uppercase"_s}, {u"param"_s, u"-"_s}};
        changed.detail = u"done"_s;
        TraceStep ifStep = step(u"if"_s, u"x"_s, u"x"_s);
        ifStep.detail = u"else (value equals 1)"_s;
        // Only the nested step has the error status; the if step itself ran. A run has to be
        // searched through its children to be marked "errors".
        ifStep.children = {step(u"e1"_s, u"x"_s, u"x"_s, TraceStepStatus::error)};
        ifStep.children[0].detail = u"failed"_s;
        trace.steps = {changed, ifStep};
        return trace;
    }

    DiagnosticsPanel *panel() const { return tab->diagnosticsPanel(); }

    void clickLink(TraceEntryTile *tile)
    {
        QTest::mouseClick(tile->link(), Qt::LeftButton, {}, tile->link()->rect().center());
    }
};

// Opens the tab before any run exists, so the empty panel is checked first and the tiles must then
// appear while the panel is already on show.
TEST_F(WorkflowDiagnosticsTest, ToggleShowsThePanelWithTheWorkflowsRuns)
{
    open();
    QPushButton *toggle = tab->editor()->diagnosticsToggle();
    EXPECT_EQ(toggle->text(), u"Workflow Diagnostics"_s);
    EXPECT_FALSE(tab->editor()->diagnosticsBadge()->isVisible());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(toggle->text(), u"Hide Diagnostics"_s);
    ASSERT_TRUE(panel()->isVisible());
    EXPECT_EQ(panel()->geometry(), QRect(20, 50, 270, 488)); // 0.65 × 750
    EXPECT_EQ(panel()->emptyLabel()->text(), u"No runs yet.\nScans will appear here."_s);

    TraceEntry failed = elseRun(90);
    state._recordTrace(failed);
    TraceEntry clean = elseRun(5);
    // Drops the if step together with its failed child, which leaves a run without errors to
    // compare with the failed one.
    clean.steps.pop_back();
    state._recordTrace(clean);
    // The tiles may follow the recording with a delay, so wait for both before reading their
    // texts.
    ASSERT_TRUE(vztest::waitUntil([&] { return panel()->tiles().size() == 2; }));
    EXPECT_FALSE(panel()->emptyLabel()->isVisible());
    EXPECT_EQ(panel()->badge()->text(), u"2"_s);
    EXPECT_EQ(tab->editor()->diagnosticsBadge()->text(), u"2"_s);
    // Newest first, as the station keeps them.
    TraceEntryTile *newest = panel()->tiles()[0];
    TraceEntryTile *older = panel()->tiles()[1];
    EXPECT_EQ(newest->ageLabel()->text(), u"5s ago"_s);
    EXPECT_EQ(newest->glyph()->color(), QColor(0x0080FF));
    // 90 seconds is one whole minute, rounded down, and the error in the nested step marks the
    // whole run.
    EXPECT_EQ(older->ageLabel()->text(), u"1m ago · errors"_s);
    EXPECT_EQ(older->glyph()->color(), QColor(0xE76F51));
    EXPECT_EQ(newest->link()->text(), u"View"_s);

    // Another workflow without runs, then none at all.
    QTest::mouseClick(tab->list()->rows()[1], Qt::LeftButton);
    EXPECT_TRUE(panel()->emptyLabel()->isVisible());
    // "Quiet" is deleted first, then "Flow", so that no workflow is left to select and the panel's
    // text changes from "No runs yet" to the request to select one.
    QTest::mouseClick(tab->list()->rows()[1]->deleteButton(), Qt::LeftButton);
    QTest::mouseClick(tab->list()->rows()[0]->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(panel()->emptyLabel()->text(), u"Select a workflow\nto see diagnostics."_s);
    QTest::mouseClick(panel()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(panel()->isVisible());
}

// Follows one run from its tile to the banner and the strips, then takes it off in two ways: by
// the banner's close button and by hiding the panel.
TEST_F(WorkflowDiagnosticsTest, ViewLaysTheRunOverTheCards)
{
    state._recordTrace(elseRun());
    open();
    QTest::mouseClick(tab->editor()->diagnosticsToggle(), Qt::LeftButton);
    ASSERT_EQ(panel()->tiles().size(), 1);
    clickLink(panel()->tiles()[0]);
    EXPECT_EQ(panel()->tiles()[0]->link()->text(), u"× Close"_s);
    ASSERT_TRUE(tab->editor()->banner()->isVisible());
    EXPECT_EQ(tab->editor()->bannerText()->text(), u"Diagnostics: \"4001\" · 5s ago"_s);

    ActionCard *changed = cardAt(flow(), 0);
    ASSERT_TRUE(changed->traceStrip()->isVisible());
    // The lines come in a fixed order: the value change, one line for each property, then the
    // step's detail. The 41 characters of output are cut to 40 plus "...".
    EXPECT_EQ(changed->traceStrip()->lines(),
              (QStringList{u"\"4001\" → \""_s + QString(40, u'x') + u"...\""_s,
                           u"operation: uppercase"_s, u"param: -"_s, u"done"_s}));
    EXPECT_EQ(changed->traceStrip()->detailLabel()->palette().color(QPalette::WindowText),
              QColor(ActionTraceStrip::ranDetailColor));
    // Card 2 is the "never" action, for which the run holds no step.
    EXPECT_EQ(cardAt(flow(), 2)->traceStrip()->lines(), QStringList{u"Not executed"_s});

    IfFlowNode *branch = ifNodeAt(flow(), 1);
    // The branch that ran is named first. The step's detail is "else (value equals 1)", but the
    // strip shows just the branch name.
    EXPECT_EQ(branch->traceStrip()->lines(), (QStringList{u"else"_s, u"then"_s}));
    // The branch that did not run: every action "Not executed".
    EXPECT_EQ(cardAt(branch->thenView(), 0)->traceStrip()->lines(), QStringList{u"Not executed"_s});
    ActionTraceStrip *failed = cardAt(branch->elseView(), 0)->traceStrip();
    EXPECT_EQ(failed->lines(), (QStringList{u"Error"_s, u"failed"_s}));
    EXPECT_EQ(failed->summaryLabel()->palette().color(QPalette::WindowText),
              QColor(ActionTraceStrip::errorColor));

    // The banner's close button takes the run off again.
    QTest::mouseClick(tab->editor()->bannerClose(), Qt::LeftButton);
    EXPECT_FALSE(tab->editor()->banner()->isVisible());
    EXPECT_FALSE(changed->traceStrip()->isVisible());
    EXPECT_EQ(panel()->tiles()[0]->link()->text(), u"View"_s);

    // Hiding the panel clears the selection too.
    clickLink(panel()->tiles()[0]);
    EXPECT_TRUE(tab->editor()->banner()->isVisible());
    QTest::mouseClick(tab->editor()->diagnosticsToggle(), Qt::LeftButton);
    EXPECT_FALSE(tab->tabState().selectedTrace());
    EXPECT_FALSE(tab->editor()->banner()->isVisible());
}

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
public:
    int paints = 0;
    // The counter must outlive no widget it watches for long: Qt drops a destroyed filter object
    // by itself, so a counter local to a test needs no removal.
    explicit PaintCounter(std::initializer_list<QWidget *> widgets)
    {
        for (QWidget *widget : widgets) {
            widget->installEventFilter(this);
        }
    }

protected:
    // Returning false lets the event go on to the widget, so counting doesn't stop it from
    // painting.
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// Moves the clock by hand and calls tickAges() directly, so the result doesn't depend on waiting
// for the one-second timer.
TEST_F(WorkflowDiagnosticsTest, AgesTickWhileShownAndRepaintOnlyWhenTheyChange)
{
    state._recordTrace(elseRun(5));
    open();
    EXPECT_FALSE(tab->ageTicker().isActive());
    QTest::mouseClick(tab->editor()->diagnosticsToggle(), Qt::LeftButton);
    ASSERT_EQ(panel()->tiles().size(), 1);
    clickLink(panel()->tiles()[0]);
    EXPECT_TRUE(tab->ageTicker().isActive());
    EXPECT_EQ(tab->ageTicker().interval(), 1000);
    QLabel *age = panel()->tiles()[0]->ageLabel();
    QLabel *banner = tab->editor()->bannerText();
    // Paints still pending from opening the panel and selecting the run are handled before
    // counting starts; otherwise they would be counted as caused by a tick.
    QCoreApplication::processEvents();
    PaintCounter painted({age, banner});

    // The age is now 5.4 seconds, which still reads "5s ago". A tick that leaves the text as it
    // was must cause no paint.
    clock.advanceMilliseconds(400);
    tab->tickAges();
    QCoreApplication::processEvents();
    EXPECT_EQ(age->text(), u"5s ago · errors"_s);
    EXPECT_EQ(painted.paints, 0);

    // 400 + 600 ms makes one full second, so both the tile and the banner go from 5s to 6s.
    clock.advanceMilliseconds(600);
    tab->tickAges();
    EXPECT_EQ(age->text(), u"6s ago · errors"_s);
    EXPECT_EQ(banner->text(), u"Diagnostics: \"4001\" · 6s ago"_s);
    // 6 + 60 = 66 seconds, which is shown as one whole minute.
    clock.advanceMilliseconds(60'000);
    tab->tickAges();
    EXPECT_EQ(age->text(), u"1m ago · errors"_s);
    QCoreApplication::processEvents();
    EXPECT_GT(painted.paints, 0);

    QTest::mouseClick(panel()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(tab->ageTicker().isActive());
}

TEST_F(WorkflowDiagnosticsTest, ARunThatLeavesTheListIsNoLongerLaidOverTheCards)
{
    const TraceEntry older = elseRun(30);
    state._recordTrace(older);
    state._recordTrace(elseRun(5));
    open();
    QTest::mouseClick(tab->editor()->diagnosticsToggle(), Qt::LeftButton);
    ASSERT_EQ(panel()->tiles().size(), 2);
    // Tiles are newest first, so index 1 is the run of 30 seconds ago, the one about to be pruned.
    clickLink(panel()->tiles()[1]);
    ASSERT_TRUE(tab->editor()->banner()->isVisible());

    state._pruneTraces({older.scanId}); // its scan was deleted, as deleting scans does
    tab->refresh();
    // The remaining run must not inherit the selection: its link reads "View" and no strip stays
    // on the cards.
    ASSERT_EQ(panel()->tiles().size(), 1);
    EXPECT_FALSE(tab->tabState().selectedTrace());
    EXPECT_FALSE(tab->editor()->banner()->isVisible());
    EXPECT_FALSE(cardAt(flow(), 0)->traceStrip()->isVisible());
    EXPECT_EQ(panel()->tiles()[0]->link()->text(), u"View"_s);
}

// Rewrites the else run into a then run. Equal input and output give "Ran" in place of a value
// change, and the if strip now names "then" first.
TEST_F(WorkflowDiagnosticsTest, TheSameStepValuesReadRanAndIfStripNamesThenBranch)
{
    TraceEntry trace = elseRun();
    trace.steps[0] = step(u"m"_s, u"same"_s, u"same"_s);
    trace.steps[1].detail = u"then"_s;
    trace.steps[1].children = {step(u"t1"_s, u"same"_s, u"same"_s)};
    state._recordTrace(trace);
    open();
    QTest::mouseClick(tab->editor()->diagnosticsToggle(), Qt::LeftButton);
    clickLink(panel()->tiles()[0]);
    EXPECT_EQ(cardAt(flow(), 0)->traceStrip()->lines(), QStringList{u"Ran"_s});
    IfFlowNode *branch = ifNodeAt(flow(), 1);
    EXPECT_EQ(branch->traceStrip()->lines(), (QStringList{u"then"_s, u"else"_s}));
    EXPECT_EQ(cardAt(branch->thenView(), 0)->traceStrip()->lines(), QStringList{u"Ran"_s});
    EXPECT_EQ(cardAt(branch->elseView(), 0)->traceStrip()->lines(), QStringList{u"Not executed"_s});
}

// The drag distance and the panel position expected after it, starting from the opening position
// (20, 50).
struct PanelDragCase {
    QPoint by;
    QPoint expected;
};

class PanelDrag : public WorkflowDiagnosticsTest,
                  public testing::WithParamInterface<PanelDragCase> {};

// Presses, moves and releases on the title bar, as a drag does, and checks only where the panel
// ends up.
TEST_P(PanelDrag, MovesByTheDragClampedToTheWindow)
{
    open();
    QTest::mouseClick(tab->editor()->diagnosticsToggle(), Qt::LeftButton);
    QWidget *title = panel()->titleBar();
    const QPoint start(100, 10);
    QTest::mousePress(title, Qt::LeftButton, {}, start);
    const QPoint to = start + GetParam().by;
    // Built by hand so that it carries the left button as held during the move. Sending it
    // straight to the title bar delivers it there even when the target point lies far outside that
    // widget.
    QMouseEvent move(QEvent::MouseMove, to, title->mapToGlobal(start) + GetParam().by, Qt::NoButton,
                     Qt::LeftButton, {});
    QCoreApplication::sendEvent(title, &move);
    QTest::mouseRelease(title, Qt::LeftButton, {}, to);
    EXPECT_EQ(panel()->pos(), GetParam().expected);
}

// The window is 1100 × 750 and the panel 270 wide. A short drag adds up: (20 + 100, 50 + 30) =
// (120, 80). To the right the whole width stays inside, so x stops at 830; downwards only the top
// 100 pixels have to stay, so y stops at 650 and the panel's lower part may leave the window.
INSTANTIATE_TEST_SUITE_P(Cases, PanelDrag,
                         testing::Values(PanelDragCase{{100, 30}, {120, 80}},
                                         PanelDragCase{{5000, 0}, {1100 - 270, 50}},
                                         PanelDragCase{{0, 5000}, {20, 750 - 100}},
                                         PanelDragCase{{-500, -500}, {0, 0}}));

} // namespace
