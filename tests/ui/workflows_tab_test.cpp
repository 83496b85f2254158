/*
 * Works the Workflows tab with mouse clicks, key presses and hand-built move events, then checks
 * what ended up on screen, in the editor's draft and in the station state. Tests that start with
 * workflows add them to the state before open() builds the tab on it. Edits to a name or to the
 * actions stay in the draft until a save, while the list's enable switch and delete button write
 * to the state directly, so many checks compare the two sides. Removed widgets linger until their
 * deferred delete runs, which is why some steps call settle(). A separate parameterised suite
 * checks popup placement as plain geometry, without a tab.
 */
#include "style_test_support.h"
#include "ui/controls/popup_placement.h"
#include "ui/controls/toggle_switch.h"
#include "ui/style/app_colors.h"
#include "ui/workflows/action_catalogue.h"
#include "ui/workflows/action_editor.h"
#include "ui/workflows/add_action_menu.h"
#include "ui/workflows/workflow_list.h"
#include "ui_test_support.h"
#include "workflows_tab_support.h"

#include "l10n/app_localizations.h"
#include "support/test_env.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace uitest;

namespace {

RuleAction delay(const QString &id, qint64 ms = 250)
{
    return RuleAction(DelayAction{.durationMs = ms}, id);
}

class WorkflowsTabTest : public WorkflowsTabFixture {
protected:
    // The recent types live in one instance shared by the whole process. Without the clear, an
    // entry chosen in one test would appear at the top of the add menu in the next and upset its
    // headers, entry count and order.
    void SetUp() override
    {
        WorkflowsTabFixture::SetUp();
        RecentActionTypes::instance().clear();
    }

    // Gives the workflow as the state holds it, for comparison with the editor's draft. An unknown
    // id yields a workflow named "missing", so a wrong id shows up as a failed comparison instead
    // of a crash.
    const Workflow stored(const QString &id) const
    {
        for (const Workflow &w : state.workflows()) {
            if (w.id == id) {
                return w;
            }
        }
        return Workflow(u"missing"_s);
    }

    // Takes the names in row order from the tool tips, because a label's own text may be cut to
    // the width of its row.
    QStringList listNames() const
    {
        QStringList names;
        for (WorkflowListItem *row : tab->list()->rows()) {
            names.append(row->nameLabel()->toolTip());
        }
        return names;
    }
};

TEST_F(WorkflowsTabTest, EmptyTabThenNewWorkflowIsSelected)
{
    open();
    EXPECT_TRUE(tab->list()->emptyLabel()->isVisible());
    EXPECT_EQ(tab->list()->emptyLabel()->text(), u"No workflows yet.\nClick below to add one."_s);
    EXPECT_TRUE(tab->selectPrompt()->isVisible());
    EXPECT_EQ(tab->selectPrompt()->text(),
              u"Select a workflow to edit it,\nor create a new one."_s);
    EXPECT_FALSE(tab->editor());

    QTest::mouseClick(tab->list()->newButton(), Qt::LeftButton);
    // The click writes the new workflow to the state at once, before any save. The assertion also
    // guards first() below, which needs a list that is not empty.
    ASSERT_EQ(state.workflows().size(), 1);
    const Workflow made = state.workflows().first();
    EXPECT_EQ(made.name, u"New Workflow"_s);
    EXPECT_TRUE(made.enabled);
    EXPECT_TRUE(made.actions.isEmpty());
    ASSERT_TRUE(tab->editor());
    EXPECT_EQ(tab->editor()->workflowId(), made.id);
    EXPECT_EQ(tab->editor()->nameField()->text(), u"New Workflow"_s);
    EXPECT_FALSE(tab->list()->emptyLabel()->isVisible());
    EXPECT_TRUE(flow()->emptyLabel()->isVisible());
    EXPECT_EQ(flow()->emptyLabel()->text(), u"No actions. Tap + to add one."_s);
}

TEST_F(WorkflowsTabTest, DeletingTheSelectedWorkflowSelectsTheFirstThenNothing)
{
    state.addWorkflow(Workflow(u"A"_s, u"a"_s));
    state.addWorkflow(Workflow(u"B"_s, u"b"_s));
    open();
    // Opening the tab selects the first workflow without a click.
    EXPECT_EQ(tab->tabState().selectedId(), u"a"_s);
    QTest::mouseClick(tab->list()->rows()[1], Qt::LeftButton);
    EXPECT_EQ(tab->editor()->workflowId(), u"b"_s);
    EXPECT_TRUE(tab->list()->rows()[1]->isHighlighted());

    // The rows are fetched again for each click, since a deletion changes the list and the
    // indexes. Here b goes first and the selection falls back to a; when a goes too, the selection
    // has no value and the editor is gone.
    QTest::mouseClick(tab->list()->rows()[1]->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(listNames(), QStringList{u"A"_s});
    EXPECT_EQ(tab->editor()->workflowId(), u"a"_s);
    QTest::mouseClick(tab->list()->rows()[0]->deleteButton(), Qt::LeftButton);
    EXPECT_TRUE(state.workflows().isEmpty());
    EXPECT_FALSE(tab->editor());
    EXPECT_FALSE(tab->tabState().selectedId());
}

TEST_F(WorkflowsTabTest, EnableSwitchOnlyWithActionsAndWritesThroughAtOnce)
{
    state.addWorkflow(Workflow(u"Empty"_s, u"e"_s));
    state.addWorkflow(Workflow(u"Busy"_s, u"b"_s, true, {delay(u"d1"_s)}));
    open();
    EXPECT_FALSE(tab->list()->rows()[0]->enableSwitch()->isVisible());
    ToggleSwitch *toggle = tab->list()->rows()[1]->enableSwitch();
    ASSERT_TRUE(toggle->isVisible());

    QTest::mouseClick(tab->list()->rows()[1], Qt::LeftButton);
    // This unsaved name is the probe: if the switch stored the whole draft instead of the one
    // flag, the state would already read "Renamed in draft".
    tab->editor()->nameField()->setText(u"Renamed in draft"_s);
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(stored(u"b"_s).enabled);
    EXPECT_EQ(stored(u"b"_s).name, u"Busy"_s); // the draft stays out of it
    EXPECT_EQ(tab->editor()->nameField()->text(), u"Renamed in draft"_s);

    // A save keeps the flag the switch set.
    QTest::mouseClick(tab->editor()->saveButton(), Qt::LeftButton);
    // The save takes the name from the draft but the flag from the state. The draft was opened
    // while the workflow was still enabled, so writing its old flag back would undo the switch.
    EXPECT_FALSE(stored(u"b"_s).enabled);
    EXPECT_EQ(stored(u"b"_s).name, u"Renamed in draft"_s);
}

// Text typed into the name field, and the name expected in the state after a save, both as UTF-8.
struct NameCase {
    const char *typed;
    const char *storedName;
};

class SaveName : public WorkflowsTabTest, public testing::WithParamInterface<NameCase> {};

// Trimming comes before the test for an empty name, so three spaces end as "Unnamed Workflow" just
// like no text at all, while "  Tidy  " loses its outer spaces and keeps the rest.
TEST_P(SaveName, IsTrimmedOrUnnamed)
{
    state.addWorkflow(Workflow(u"Old"_s, u"w"_s));
    open();
    tab->editor()->nameField()->setText(QString::fromUtf8(GetParam().typed));
    QTest::mouseClick(tab->editor()->saveButton(), Qt::LeftButton);
    EXPECT_EQ(stored(u"w"_s).name, QString::fromUtf8(GetParam().storedName));
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveName,
                         testing::Values(NameCase{"", "Unnamed Workflow"},
                                         NameCase{"   ", "Unnamed Workflow"},
                                         NameCase{"  Tidy  ", "Tidy"}, NameCase{"Plain", "Plain"}));

// A long name is cut to the room its row leaves it, also when the switch and the
// delete button come or go without the row changing size.
TEST_F(WorkflowsTabTest, LongNameFillsTheRoomOfItsRow)
{
    const QString name = u"Receiving dock, pallet labels and lot numbers for the ERP"_s;
    state.addWorkflow(Workflow(name, u"w"_s, true, {delay(u"d1"_s)}));
    open();
    QLabel *label = tab->list()->rows()[0]->nameLabel();
    // Computes the expected text from the label's present width. It captures the label variable by
    // reference, so it follows the reassignments below to the row's current label.
    const auto fitted = [&] {
        return label->fontMetrics().elidedText(name, Qt::ElideRight, label->width());
    };
    // Pending layout work must run first, or the label would still have a width from before the
    // row was laid out.
    QApplication::processEvents();
    EXPECT_EQ(label->text(), fitted());
    const qsizetype shown = label->text().size();
    // Export mode takes the switch and the delete button out of the row, which leaves the label
    // more room.
    tab->list()->exportMenuEntry()->trigger();
    QApplication::processEvents();
    label = tab->list()->rows()[0]->nameLabel();
    EXPECT_EQ(label->text(), fitted());
    // This needs a name too long for the row at first; one that already fitted could not show more
    // characters.
    EXPECT_GT(label->text().size(), shown);
    QTest::mouseClick(tab->list()->cancelButton(), Qt::LeftButton);
    QApplication::processEvents();
    label = tab->list()->rows()[0]->nameLabel();
    EXPECT_EQ(label->text(), fitted());
}

TEST_F(WorkflowsTabTest, SavedLookLastsTwoSecondsAndIgnoresPresses)
{
    const AppliedStyle style;
    state.addWorkflow(Workflow(u"W"_s, u"w"_s));
    open();
    WorkflowEditor *editor = tab->editor();
    QPushButton *save = editor->saveButton();
    EXPECT_EQ(save->text(), u"Save Workflow"_s);
    editor->nameField()->setText(u"First"_s);
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(save->text(), u"Workflow Saved"_s);
    EXPECT_EQ(fillOf(save), AppColors::saved());
    EXPECT_TRUE(editor->savedTimer().isActive());
    EXPECT_EQ(editor->savedTimer().interval(), 2000);

    // The press during the saved look is dropped, yet the typed text stays in the field. The state
    // therefore keeps "First" until the press after the look has ended stores "Second".
    editor->nameField()->setText(u"Second"_s);
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(stored(u"w"_s).name, u"First"_s);

    // Ends the look directly, so the test need not wait out the two seconds of the timer checked
    // above.
    editor->endSavedLook();
    EXPECT_EQ(save->text(), u"Save Workflow"_s);
    EXPECT_EQ(fillOf(save), AppColors::brand());
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(stored(u"w"_s).name, u"Second"_s);
}

TEST_F(WorkflowsTabTest, LeavingDropsEditsAndEditsAfterSaveStayInTheDraft)
{
    state.addWorkflow(Workflow(u"A"_s, u"a"_s, true, {delay(u"d1"_s)}));
    state.addWorkflow(Workflow(u"B"_s, u"b"_s));
    open();
    QTest::mouseClick(tab->editor()->saveButton(), Qt::LeftButton);
    tab->editor()->endSavedLook();
    // An edit after the save: another action.
    addActionThrough(flow(), 1, u"beep"_s);
    EXPECT_EQ(tab->editor()->draft().actions.size(), 2);
    EXPECT_EQ(stored(u"a"_s).actions.size(), 1);
    tab->editor()->nameField()->setText(u"Unsaved"_s);

    // Going to the other row and back loads the editor from the state again, so both the unsaved
    // name and the added beep are gone. The beep went in through connector 1, which with a single
    // action is the one after it.
    QTest::mouseClick(tab->list()->rows()[1], Qt::LeftButton);
    QTest::mouseClick(tab->list()->rows()[0], Qt::LeftButton);
    EXPECT_EQ(tab->editor()->nameField()->text(), u"A"_s);
    EXPECT_EQ(tab->editor()->draft().actions.size(), 1);
    EXPECT_EQ(stored(u"a"_s).actions.size(), 1);
}

TEST_F(WorkflowsTabTest, StationChangesKeepTheEditorDraftFocusAndCursor)
{
    state.addWorkflow(Workflow(u"A"_s, u"a"_s, true, {delay(u"d1"_s)}));
    open();
    WorkflowEditor *editor = tab->editor();
    ActionCard *card = cardAt(flow(), 0);
    QLineEdit *name = editor->nameField();
    name->setFocus();
    window.activateWindow();
    QTest::keyClicks(name, u"-draft"_s);
    // A position in the middle of the text is a sharper check than the end: setting a line edit's
    // text moves the cursor to the end, so rewriting the field, even with the same text, would
    // lose position 2.
    name->setCursorPosition(2);

    TraceEntry trace;
    trace.workflowId = u"a"_s;
    trace.rawValue = u"4001"_s;
    trace.timestamp = clock.now();
    state._recordTrace(trace);
    state.addWorkflow(Workflow(u"Other"_s, u"o"_s));
    // The second row shows that the state's change has reached the tab; checking earlier could
    // pass simply because nothing had been updated yet.
    ASSERT_TRUE(vztest::waitUntil([&] { return tab->list()->rows().size() == 2; }));

    // Comparing pointers proves that the widgets were kept, where equal content could also come
    // from rebuilt ones.
    EXPECT_EQ(tab->editor(), editor);
    EXPECT_EQ(cardAt(flow(), 0), card);
    EXPECT_EQ(name->text(), u"A-draft"_s);
    EXPECT_EQ(name->cursorPosition(), 2);
    EXPECT_TRUE(name->hasFocus());
    EXPECT_EQ(editor->diagnosticsBadge()->text(), u"1"_s);
}

TEST_F(WorkflowsTabTest, CardsShowPositionLabelAndMoveButtons)
{
    state.addWorkflow(Workflow(u"A"_s, u"a"_s, true,
                               {delay(u"d1"_s), RuleAction(SendToWindowAction{}, u"s"_s),
                                RuleAction(ManipulateAction{}, u"m"_s)}));
    open();
    ASSERT_EQ(flow()->nodes().size(), 3);
    ActionCard *first = cardAt(flow(), 0);
    ActionCard *middle = cardAt(flow(), 1);
    ActionCard *last = cardAt(flow(), 2);
    EXPECT_EQ(middle->badge()->text(), u"2"_s);
    EXPECT_EQ(middle->title()->text(), u"SEND TO ACTIVE WINDOW (+ ENTER)"_s);
    EXPECT_FALSE(first->upButton()->isEnabled());
    EXPECT_TRUE(first->downButton()->isEnabled());
    EXPECT_FALSE(last->downButton()->isEnabled());
    EXPECT_EQ(last->removeButton()->toolTip(), u"Remove action"_s);

    // Collapsing this card gives it a state that a rebuilt card would lose, to be checked after
    // the move.
    last->setExpanded(false);
    QTest::mouseClick(middle->downButton(), Qt::LeftButton);
    // A reference to the draft's own list, so it shows later changes too. Being const, it reads
    // elements without detaching the list, which could otherwise change the addresses compared
    // below.
    const QList<RuleAction> &draft = tab->editor()->draft().actions;
    EXPECT_EQ(draft[2].id, u"s"_s);
    EXPECT_EQ(cardAt(flow(), 2), middle); // the same card, now last
    EXPECT_EQ(cardAt(flow(), 1), last);
    EXPECT_FALSE(last->isExpanded()); // state kept across the move
    EXPECT_EQ(middle->badge()->text(), u"3"_s);
    EXPECT_FALSE(middle->downButton()->isEnabled());
    // After the move from index 1 to 2 the card's editor must point at the record's new place.
    // With the old address, edits would land in the other action.
    EXPECT_EQ(&middle->editor()->action(), &draft[2]);

    QTest::mouseClick(first->expandButton(), Qt::LeftButton);
    EXPECT_FALSE(first->isExpanded());
    EXPECT_EQ(first->expandButton()->toolTip(), u"Expand"_s);

    // The order is now d1, m, s. Removing d1 leaves m first, so its badge must drop from 2 to 1,
    // while the state still holds three actions because nothing was saved.
    QTest::mouseClick(first->removeButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(tab->editor()->draft().actions.size(), 2);
    EXPECT_EQ(flow()->nodes().size(), 2);
    EXPECT_EQ(cardAt(flow(), 0)->badge()->text(), u"1"_s);
    EXPECT_EQ(stored(u"a"_s).actions.size(), 3);
}

TEST_F(WorkflowsTabTest, ConnectorsDrawLinesOnlyBetweenNodes)
{
    state.addWorkflow(Workflow(u"A"_s, u"a"_s, true, {delay(u"d1"_s), delay(u"d2"_s)}));
    open();
    const QList<FlowConnector *> connectors = flow()->connectors();
    // There is one connector more than there are nodes: one before the first, one between the two
    // and one after the last. The outer ones keep their place for the add button but have no line
    // on their open side.
    ASSERT_EQ(connectors.size(), 3);
    EXPECT_FALSE(connectors[0]->lineAbove());
    EXPECT_TRUE(connectors[0]->lineBelow());
    EXPECT_TRUE(connectors[1]->lineAbove());
    EXPECT_TRUE(connectors[1]->lineBelow());
    EXPECT_TRUE(connectors[2]->lineAbove());
    EXPECT_FALSE(connectors[2]->lineBelow());
    EXPECT_EQ(connectors[0]->height(), 30);
}

TEST_F(WorkflowsTabTest, AddMenuInsertsAtTheConnectorAndRemembersRecentTypes)
{
    state.addWorkflow(Workflow(u"A"_s, u"a"_s, true, {delay(u"d1"_s)}));
    open();
    AddActionButton *first = flow()->connectors()[0]->addButton();
    QTest::mouseClick(first, Qt::LeftButton);
    ASSERT_TRUE(first->openMenu());
    EXPECT_EQ(first->openMenu()->headers().first(), u"FLOW CONTROL"_s);
    // The count holds for an empty recent list; recorded types add entries above the regular
    // groups.
    EXPECT_EQ(first->openMenu()->entryTypeIds().size(), 22);
    first->openMenu()->close();

    // A connector's index is the index at which the new action goes in: 0 puts the beep before d1,
    // and 2, the last connector once there are two actions, appends the clipboard action as
    // draft[2].
    addActionThrough(flow(), 0, u"beep"_s);
    const QList<RuleAction> &draft = tab->editor()->draft().actions;
    ASSERT_EQ(draft.size(), 2);
    EXPECT_EQ(draft[0].kind, ActionKind(BeepAction{.frequency = 1000, .durationMs = 200}));
    EXPECT_TRUE(cardAt(flow(), 0)->isExpanded());
    addActionThrough(flow(), 2, u"copy_to_clipboard"_s);
    EXPECT_EQ(draft.size(), 3);
    EXPECT_TRUE(draft[2].as<CopyToClipboardAction>());

    // The button from the start of the test is used again, so connector 0 has to survive both
    // insertions.
    QTest::mouseClick(first, Qt::LeftButton);
    AddActionMenu *menu = first->openMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->headers().first(), u"RECENTLY USED"_s);
    // The latest choice comes first, so the clipboard action, added after the beep, leads.
    EXPECT_EQ(menu->entryTypeIds().mid(0, 2), (QStringList{u"copy_to_clipboard"_s, u"beep"_s}));
    menu->close();
}

// The test screen (800x600) is smaller than any the station supports, and the
// full menu with recent types is twice as tall.
TEST_F(WorkflowsTabTest, AddMenuOpensBesideItsButtonWithinTheScreenAndScrolls)
{
    // Four recorded types add a recent group and make the menu longer still.
    for (const QString &typeId : {u"beep"_s, u"delay"_s, u"http_request"_s, u"notification"_s}) {
        RecentActionTypes::instance().record(typeId);
    }
    state.addWorkflow(Workflow(u"A"_s, u"a"_s, true, {delay(u"d1"_s)}));
    open();
    // The two buttons sit at different heights in the flow, and the menu may open on either side
    // of each.
    for (AddActionButton *button : {flow()->connectors().constFirst()->addButton(),
                                    flow()->connectors().constLast()->addButton()}) {
        QTest::mouseClick(button, Qt::LeftButton);
        AddActionMenu *menu = button->openMenu();
        ASSERT_TRUE(menu);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        const QRect available = button->screen()->availableGeometry();
        const QRect buttonRect(button->mapToGlobal(QPoint(0, 0)), button->size());
        EXPECT_TRUE(available.contains(menu->geometry())) << menu->geometry().y();
        // QRect::bottom() is the last row inside the rectangle, so a menu that touches the button
        // starts one pixel further down. The check above mirrors this with minus one.
        const bool below = menu->geometry().top() == buttonRect.bottom() + 1;
        const bool above = menu->geometry().bottom() == buttonRect.top() - 1;
        EXPECT_TRUE(below || above);
        EXPECT_LE(menu->geometry().left(), buttonRect.left());
        EXPECT_GE(menu->geometry().right(), buttonRect.right());
        // A maximum above 0 means the entries do not fit the viewport and can be scrolled to.
        EXPECT_GT(menu->scrollArea()->verticalScrollBar()->maximum(), 0);
        menu->close();
    }
}

TEST_F(WorkflowsTabTest, AddMenuKeysMoveThroughTheEntriesAndReturnChooses)
{
    state.addWorkflow(Workflow(u"A"_s, u"a"_s));
    open();
    QTest::mouseClick(flow()->connectors()[0]->addButton(), Qt::LeftButton);
    AddActionMenu *menu = flow()->connectors()[0]->addButton()->openMenu();
    ASSERT_TRUE(menu);
    // The menu has to be on screen before key presses can move the focus in it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    const QList<QWidget *> entries = menu->entries();
    QTest::keyClick(menu, Qt::Key_Down);
    EXPECT_TRUE(entries.first()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up); // wraps round to the last
    EXPECT_TRUE(entries.last()->hasFocus());
    // Focus alone is not enough: the menu must also scroll to the last entry. Its rectangle is
    // mapped into viewport coordinates so that both can be compared.
    const QRect shown = menu->scrollArea()->viewport()->rect();
    const QRect last(entries.last()->mapTo(menu->scrollArea()->viewport(), QPoint(0, 0)),
                     entries.last()->size());
    EXPECT_TRUE(shown.contains(last));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_TRUE(entries[1]->hasFocus());
    // Entries and type ids share their indexes, so index 1 names the focused entry. It is read
    // before Return, which ends the use of the menu.
    const QString chosen = menu->entryTypeIds()[1];
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    ASSERT_EQ(tab->editor()->draft().actions.size(), 1);
    // The recent list was cleared in SetUp, so the chosen type must be its single element.
    EXPECT_EQ(RecentActionTypes::instance().types(), QStringList{chosen});
}

// One placement in screen coordinates: the anchor, the size the popup would like, and the
// rectangle it should get. The name becomes part of the test's name, so it must be unique and made
// of letters and digits.
struct PlacementCase {
    const char *name;
    QRect anchor;
    QSize wanted;
    QRect expected;
};

class PopupPlacement : public testing::TestWithParam<PlacementCase> {};

// Vertical choice: a popup goes below if it fits there, else above if it fits there, else to the
// side with more room, cut to that height. For the anchor at y 300, 398 pixels remain below and
// 300 above, so a height of 1350 becomes 398 starting at 322. At y 500 it is 198 against 500, so
// the popup fills 0 to 500.
TEST_P(PopupPlacement, OpensBesideTheAnchorWithinTheScreen)
{
    const QRect screen(0, 0, 1280, 720);
    EXPECT_EQ(placePopupBeside(GetParam().anchor, GetParam().wanted, screen), GetParam().expected);
}

// Horizontal choice: the popup is centred on the anchor and then pushed inside the screen. An
// anchor at x 600 and 22 wide has its centre at 610, and half of 320 less gives 450. At x 10 the
// result would be -140 and becomes 0; at x 1260 it would be 1110 and becomes 1280 - 320 = 960.
// Anchors outside the screen still give a popup within it.
INSTANTIATE_TEST_SUITE_P(
    Cases, PopupPlacement,
    testing::Values(PlacementCase{"FitsBelow", QRect(600, 100, 22, 22), QSize(320, 400),
                                  QRect(450, 122, 320, 400)},
                    PlacementCase{"FitsOnlyAbove", QRect(600, 600, 22, 22), QSize(320, 400),
                                  QRect(450, 200, 320, 400)},
                    PlacementCase{"TallerThanEitherSideTakesTheLargerBelow",
                                  QRect(600, 300, 22, 22), QSize(320, 1350),
                                  QRect(450, 322, 320, 398)},
                    PlacementCase{"TallerThanEitherSideTakesTheLargerAbove",
                                  QRect(600, 500, 22, 22), QSize(320, 1350),
                                  QRect(450, 0, 320, 500)},
                    PlacementCase{"KeptInsideOnTheLeft", QRect(10, 100, 22, 22), QSize(320, 100),
                                  QRect(0, 122, 320, 100)},
                    PlacementCase{"KeptInsideOnTheRight", QRect(1260, 100, 22, 22), QSize(320, 100),
                                  QRect(960, 122, 320, 100)},
                    PlacementCase{"AnchorBelowTheScreen", QRect(600, 1900, 22, 22),
                                  QSize(320, 1350), QRect(450, 0, 320, 720)},
                    PlacementCase{"AnchorAboveTheScreen", QRect(600, -300, 22, 22), QSize(320, 400),
                                  QRect(450, 0, 320, 400)}),
    [](const testing::TestParamInfo<PlacementCase> &info) { return std::string(info.param.name); });

TEST_F(WorkflowsTabTest, IfNodesNestAndEditTheirBranches)
{
    // Built from the inside out: the delay sits in the then branch of inner, which sits in the
    // then branch of outer.
    IfAction inner;
    inner.thenActions = {delay(u"deep"_s)};
    IfAction outer;
    outer.thenActions = {RuleAction(inner, u"inner"_s)};
    state.addWorkflow(Workflow(u"A"_s, u"a"_s, true, {RuleAction(outer, u"outer"_s)}));
    open();
    IfFlowNode *outerNode = ifNodeAt(flow(), 0);
    ASSERT_TRUE(outerNode);
    IfFlowNode *innerNode = ifNodeAt(outerNode->thenView(), 0);
    ASSERT_TRUE(innerNode);
    ASSERT_TRUE(cardAt(innerNode->thenView(), 0));
    EXPECT_TRUE(innerNode->elseView()->emptyLabel()->isVisible());
    EXPECT_EQ(outerNode->removeButton()->toolTip(), u"Remove"_s);
    // The condition editor works on the draft's own record, not on a copy.
    EXPECT_EQ(&outerNode->conditionEditor()->action(), &tab->editor()->draft().actions[0]);

    addActionThrough(innerNode->elseView(), 0, u"delay"_s);
    // These references are taken after the insert, since adding an action may move records and
    // leave earlier references dangling.
    const auto &draftOuter = *tab->editor()->draft().actions[0].as<IfAction>();
    const auto &draftInner = *draftOuter.thenActions[0].as<IfAction>();
    ASSERT_EQ(draftInner.elseActions.size(), 1);
    // A change deep in the tree must keep the node around it.
    EXPECT_EQ(ifNodeAt(outerNode->thenView(), 0), innerNode);
    ActionCard *added = cardAt(innerNode->elseView(), 0);
    ASSERT_TRUE(added);
    // The editor follows its record to wherever the insert put it.
    EXPECT_EQ(&added->editor()->action(), &draftInner.elseActions[0]);

    QTest::mouseClick(innerNode->removeButton(), Qt::LeftButton);
    settle();
    // The path is walked again from the draft, because draftInner referred to the record that was
    // just removed with all its branches.
    EXPECT_TRUE(tab->editor()->draft().actions[0].as<IfAction>()->thenActions.isEmpty());
    EXPECT_TRUE(outerNode->thenView()->nodes().isEmpty());
}

// A drag distance and the share of the width the then branch should have afterwards. The split
// starts at 0.5, so 200 gives 0.5 + 0.2 = 0.7, while -900 and 900 run into the bounds 0.15 and
// 0.85.
struct DividerCase {
    int dx;
    double split;
};

class DividerDrag : public WorkflowsTabTest, public testing::WithParamInterface<DividerCase> {};

TEST_P(DividerDrag, ChangesTheSplitWithinBounds)
{
    state.addWorkflow(Workflow(u"A"_s, u"a"_s, true, {RuleAction(IfAction{}, u"if"_s)}));
    open();
    IfFlowNode *node = ifNodeAt(flow(), 0);
    ASSERT_TRUE(node);
    BranchDivider *divider = node->divider();
    const int available =
        node->thenColumn()->width() + divider->width() + node->elseColumn()->width();
    ASSERT_GT(available, 300);
    const QPoint start = divider->rect().center();
    QTest::mousePress(divider, Qt::LeftButton, {}, start);
    // Drag in steps, as a mouse moves.
    const int steps = 4;
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing keeps the integer arithmetic precise. With 1000 pixels
        // available and a dx of 200, the four moves go to 50, 100, 150 and 200 pixels from the
        // start.
        const QPoint to(start.x() + GetParam().dx * available / 1000 * i / steps, start.y());
        // Built by hand so that the move reports the left button as held, which makes it a drag.
        QMouseEvent move(QEvent::MouseMove, to, divider->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, {});
        QCoreApplication::sendEvent(divider, &move);
    }
    // Without a position the release lands on the divider's centre, so the split has to come from
    // the moves and must not be worked out again from the release point.
    QTest::mouseRelease(divider, Qt::LeftButton);
    EXPECT_NEAR(node->split(), GetParam().split, 0.01);
    // The columns take their new widths when the layout runs, so events are processed before
    // measuring.
    QCoreApplication::processEvents();
    // The divider's own width is left out here but was part of the drag distance, and pixels are
    // whole, hence the tolerance. The cast avoids an integer division that would give 0.
    const double thenShare = double(node->thenColumn()->width()) /
                             (node->thenColumn()->width() + node->elseColumn()->width());
    EXPECT_NEAR(thenShare, node->split(), 0.01);
}

// dx in thousandths of the branch area's width.
INSTANTIATE_TEST_SUITE_P(Cases, DividerDrag,
                         testing::Values(DividerCase{200, 0.7}, DividerCase{-100, 0.4},
                                         DividerCase{-900, 0.15}, DividerCase{900, 0.85}));

TEST_F(WorkflowsTabTest, DraggingARowReordersTheList)
{
    for (const QString &id : {u"a"_s, u"b"_s, u"c"_s}) {
        state.addWorkflow(Workflow(id.toUpper(), id));
    }
    open();
    // The rows need their final geometry before drop points can be worked out from it.
    QCoreApplication::processEvents();
    const QList<WorkflowListItem *> rows = tab->list()->rows();
    QLabel *handle = rows[0]->dragHandle();
    QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
    // Drop below the last row.
    const QPoint below =
        handle->mapFromGlobal(rows[2]->mapToGlobal(QPoint(10, rows[2]->height() - 2)));
    QMouseEvent move(QEvent::MouseMove, below, handle->mapToGlobal(below), Qt::NoButton,
                     Qt::LeftButton, {});
    // The handle that was pressed gets the whole drag, even while the pointer is over other rows,
    // so the drop point is given in the handle's coordinates.
    QCoreApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, below);
    // The drop was two pixels above the bottom edge of C, in its lower half, so A goes after it.
    EXPECT_EQ(listNames(), (QStringList{u"B"_s, u"C"_s, u"A"_s}));

    // And back up between the first two.
    QLabel *lastHandle = tab->list()->rows()[2]->dragHandle();
    const QPoint between =
        lastHandle->mapFromGlobal(tab->list()->rows()[1]->mapToGlobal(QPoint(10, 2)));
    // The handle and the target come from a fresh look at the rows, as the first drop changed
    // their order: index 2 is now A and index 1 is C. Two pixels below the top of C means before
    // it, which gives B, A, C.
    QTest::mousePress(lastHandle, Qt::LeftButton, {}, lastHandle->rect().center());
    QMouseEvent up(QEvent::MouseMove, between, lastHandle->mapToGlobal(between), Qt::NoButton,
                   Qt::LeftButton, {});
    QCoreApplication::sendEvent(lastHandle, &up);
    QTest::mouseRelease(lastHandle, Qt::LeftButton, {}, between);
    EXPECT_EQ(listNames(), (QStringList{u"B"_s, u"A"_s, u"C"_s}));
}

} // namespace
