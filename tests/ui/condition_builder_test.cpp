/*
 * Drives the condition group editor with clicks and keys and then reads the group it edits. The
 * fixture's edit() puts a starting group into model and shows a widget on it; a user action
 * changes model, and the callback counts the change and hands the group straight back through
 * setGroup(). Every test on the fixture therefore also checks that the widget stands being
 * refreshed in the middle of its own change. Some tests go on to matchExportGroup(), to show that
 * the edited logic decides which scans match. The last test covers the chip used for the logic
 * choice on its own.
 */
#include "editor_test_support.h"
#include "records/scan_evaluation.h"
#include "ui/controls/condition_group_widget.h"
#include "ui/controls/toggle_chip.h"
#include "ui_test_support.h"

#include <QLineEdit>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;
using edittest::Edit;

namespace {

// Wraps one condition as an item. Together with group() it lets a test write a whole tree as one
// nested expression, since both return the same item type.
ConditionItem condition(ConditionField field, ConditionOperator op, const QString &value)
{
    return ConditionItem{ScanCondition{field, op, value}};
}

ConditionItem group(GroupLogic logic, QList<ConditionItem> items)
{
    return ConditionItem{ConditionGroup{logic, std::move(items)}};
}

// A group editor in a shown window whose owner, like a rule card, hands the group
// back after every change.
class ConditionBuilderTest : public ::testing::Test {
protected:
    // Starts a test from the given group. The widget works on the member model, so the tests read
    // results there and not from the argument. The callback reaches the widget through the member
    // pointer, which therefore has to name the widget on show; a test that calls this again
    // deletes the old widget first.
    ConditionGroupWidget &edit(ConditionGroup start)
    {
        model = std::move(start);
        widget = new ConditionGroupWidget(
            model, 0,
            [this] {
                // Runs inside the widget's own change handling, so setGroup() must not destroy the
                // control that is still busy with the event.
                ++changes;
                widget->setGroup(model);
            },
            &host.window);
        host.layout->addWidget(widget);
        host.show();
        return *widget;
    }

    edittest::Host host;
    ConditionGroup model;
    // Owned by the host's window; this pointer only refers to it.
    ConditionGroupWidget *widget = nullptr;
    int changes = 0;
};

TEST_F(ConditionBuilderTest, NewGroupOffersLogicAndBothAddButtons)
{
    ConditionGroupWidget &builder = edit({});
    EXPECT_TRUE(builder.logicChip(GroupLogic::and_)->isSelected());
    EXPECT_FALSE(builder.logicChip(GroupLogic::or_)->isSelected());
    EXPECT_TRUE(builder.entries().isEmpty());
    EXPECT_TRUE(builder.addConditionButton()->isVisible());
    ASSERT_NE(builder.addGroupButton(), nullptr);

    QTest::mouseClick(builder.addGroupButton(), Qt::LeftButton);
    ConditionGroupWidget *nested = builder.nestedGroup(0);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->depth(), 1);
    // A group made inside another offers no further nesting, so clicks alone lead to depth 1.
    // Deeper groups come from stored data, as in DeepStoredGroupsAreIndentedAndEditable.
    EXPECT_EQ(nested->addGroupButton(), nullptr);
    EXPECT_TRUE(nested->addConditionButton()->isVisible());
    ASSERT_EQ(model.items.size(), 1);
    // The new group equals a default one: it has no items and the logic is the preselected and_.
    EXPECT_EQ(std::get<ConditionGroup>(model.items[0].node), ConditionGroup{});
}

TEST_F(ConditionBuilderTest, EditsWriteTheGroupAndReportEachChange)
{
    // The edits are applied in order to a freshly added condition, and expected is the whole
    // condition afterwards, so fields the edits leave alone are checked too.
    struct Case {
        const char *name;
        QList<Edit> edits;
        ScanCondition expected;
    };
    const QList<Case> cases{
        {"default", {}, ScanCondition{}},
        {"value",
         {Edit(Edit::retype, u"conditionValue"_s, u"ABC 1"_s)},
         ScanCondition{ConditionField::rawValue, ConditionOperator::equals, u"ABC 1"_s}},
        {"field and operator",
         {Edit(Edit::choose, u"conditionField"_s, u"deviceName"_s),
          Edit(Edit::choose, u"conditionOperator"_s, u"notContains"_s)},
         ScanCondition{ConditionField::deviceName, ConditionOperator::notContains, {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConditionGroupWidget &builder = edit({});
        QTest::mouseClick(builder.addConditionButton(), Qt::LeftButton);
        EXPECT_EQ(changes, 1);
        for (const Edit &e : c.edits) {
            edittest::apply(&builder, e);
        }
        ASSERT_EQ(model.items.size(), 1);
        EXPECT_EQ(std::get<ScanCondition>(model.items[0].node), c.expected);
        // A lower bound, because one edit may report several times, for instance once per typed
        // character. With two edits at least 1 + 2 = 3 changes are due.
        EXPECT_GE(changes, 1 + int(c.edits.size()));
        // Deleting the widget also takes it out of the layout, so the next case does not find two
        // editors in the window. The count restarts because each case expects exactly one change
        // after its first click.
        delete widget;
        changes = 0;
    }
}

TEST_F(ConditionBuilderTest, LogicChipsDecideWhetherTheRuleApplies)
{
    const ScanEntry scan = uitest::scan(u"4006381333931"_s, uitest::local(2026, 3, 5));
    ConditionGroupWidget &builder =
        edit({GroupLogic::and_,
              {condition(ConditionField::rawValue, ConditionOperator::startsWith, u"400"_s),
               condition(ConditionField::symbology, ConditionOperator::equals, u"QR"_s)}});
    // The value starts with 400 but the symbology is not QR. One of two conditions holds, which
    // fails under and_ and passes under or_.
    EXPECT_FALSE(matchExportGroup(model, scan));

    QTest::mouseClick(builder.logicChip(GroupLogic::or_), Qt::LeftButton);
    EXPECT_EQ(model.logic, GroupLogic::or_);
    EXPECT_TRUE(builder.logicChip(GroupLogic::or_)->isSelected());
    EXPECT_FALSE(builder.logicChip(GroupLogic::and_)->isSelected());
    EXPECT_TRUE(matchExportGroup(model, scan));

    QTest::mouseClick(builder.logicChip(GroupLogic::and_), Qt::LeftButton);
    EXPECT_FALSE(matchExportGroup(model, scan));
    // Tapping the chip already selected still reports a change.
    QTest::mouseClick(builder.logicChip(GroupLogic::and_), Qt::LeftButton);
    // One change each for or_, and_ and the repeated and_.
    EXPECT_EQ(changes, 3);
}

TEST_F(ConditionBuilderTest, RemovingGroupsAndConditionsKeepsTheOthers)
{
    const ScanEntry scan = uitest::scan(u"X"_s, uitest::local(2026, 3, 5));
    ConditionGroupWidget &builder =
        edit({GroupLogic::and_,
              {condition(ConditionField::rawValue, ConditionOperator::equals, u"first"_s),
               group(GroupLogic::or_,
                     {condition(ConditionField::rawValue, ConditionOperator::equals, u"a"_s),
                      condition(ConditionField::rawValue, ConditionOperator::equals, u"b"_s)}),
               condition(ConditionField::rawValue, ConditionOperator::equals, u"last"_s)}});
    ASSERT_EQ(builder.entries().size(), 3);

    // The tree holds one nested group, so this button can only be that group's. It sits between
    // the two conditions, which shows that the right index is removed.
    QTest::mouseClick(edittest::shownControl(&builder, u"removeGroup"_s), Qt::LeftButton);
    ASSERT_EQ(model.items.size(), 2);
    EXPECT_EQ(std::get<ScanCondition>(model.items[1].node).value, u"last");
    // The rows for a and b went with their group, which leaves first and last.
    EXPECT_EQ(edittest::shownControls(&builder, u"conditionRow"_s).size(), 2);
    auto *second =
        qobject_cast<QLineEdit *>(edittest::shownControl(&builder, u"conditionValue"_s, 1));
    // The model was checked above; this checks that the row on screen moved up with it.
    EXPECT_EQ(second->text(), u"last");

    QTest::mouseClick(edittest::shownControl(&builder, u"removeCondition"_s, 0), Qt::LeftButton);
    // After the first removal the remaining row has become number 0, so the same lookup finds the
    // next one. The button is looked up afresh because the earlier one belonged to the removed
    // row.
    QTest::mouseClick(edittest::shownControl(&builder, u"removeCondition"_s, 0), Qt::LeftButton);
    EXPECT_TRUE(model.items.isEmpty());
    EXPECT_TRUE(edittest::shownControls(&builder, u"conditionRow"_s).isEmpty());
    // An empty group matches every scan.
    EXPECT_TRUE(matchExportGroup(model, scan));
}

TEST_F(ConditionBuilderTest, DeepStoredGroupsAreIndentedAndEditable)
{
    // Four groups inside one another: the root, then or_, and_ and or_ again. The innermost holds
    // "deep", and the and_ group around it also holds the condition "2", which has to survive the
    // removal at the end.
    ConditionGroupWidget &builder = edit(
        {GroupLogic::and_,
         {group(
             GroupLogic::or_,
             {group(GroupLogic::and_,
                    {group(GroupLogic::or_, {condition(ConditionField::symbology,
                                                       ConditionOperator::equals, u"deep"_s)}),
                     condition(ConditionField::rawValue, ConditionOperator::equals, u"2"_s)})})}});
    ConditionGroupWidget *level1 = builder.nestedGroup(0);
    ASSERT_NE(level1, nullptr);
    ConditionGroupWidget *level2 = level1->nestedGroup(0);
    ASSERT_NE(level2, nullptr);
    ConditionGroupWidget *level3 = level2->nestedGroup(0);
    ASSERT_NE(level3, nullptr);
    EXPECT_EQ(level3->depth(), 3);
    // Both positions are taken in the window's coordinates, since x() alone would be relative to
    // different parents.
    const int x1 = level1->mapTo(&host.window, QPoint()).x();
    const int x3 = level3->mapTo(&host.window, QPoint()).x();
    // Level 1 and level 3 are two steps apart, so at least two indents lie between them.
    EXPECT_GE(x3 - x1, 2 * ConditionGroupWidget::indent);

    edittest::retype(edittest::shownControl(level3, u"conditionValue"_s), u"deeper"_s);
    QTest::mouseClick(level3->logicChip(GroupLogic::and_), Qt::LeftButton);
    // items[0] of the model is level 1, and items[0] of that is level 2.
    const auto &inner2 =
        std::get<ConditionGroup>(std::get<ConditionGroup>(model.items[0].node).items[0].node);
    const auto &inner3 = std::get<ConditionGroup>(inner2.items[0].node);
    EXPECT_EQ(inner3.logic, GroupLogic::and_);
    EXPECT_EQ(std::get<ScanCondition>(inner3.items[0].node).value, u"deeper");

    // The remove button directly under level 3 removes only that group.
    auto *removeLevel3 = level3->parentWidget()->findChild<QPushButton *>(
        u"removeGroup"_s, Qt::FindDirectChildrenOnly);
    QTest::mouseClick(removeLevel3, Qt::LeftButton);
    // Looked up again after the click, because inner3 referred to the group that is now gone.
    const auto &after2 =
        std::get<ConditionGroup>(std::get<ConditionGroup>(model.items[0].node).items[0].node);
    ASSERT_EQ(after2.items.size(), 1);
    EXPECT_EQ(std::get<ScanCondition>(after2.items[0].node).value, u"2");
}

TEST_F(ConditionBuilderTest, TypingSurvivesTheOwnersRefreshes)
{
    ConditionGroupWidget &builder =
        edit({GroupLogic::and_,
              {condition(ConditionField::rawValue, ConditionOperator::equals, u"ab"_s)}});
    auto *value = qobject_cast<QLineEdit *>(edittest::shownControl(&builder, u"conditionValue"_s));
    value->setFocus();
    // The cursor goes between a and b, where a careless refresh would show. If the text were set
    // anew after the X, the cursor would jump to the end and the Y would give "aXbY".
    value->setCursorPosition(1);
    QTest::keyClicks(value, u"XY"_s);
    EXPECT_EQ(std::get<ScanCondition>(model.items[0].node).value, u"aXYb");
    EXPECT_TRUE(value->hasFocus());
    EXPECT_EQ(value->cursorPosition(), 3);
    // The same line edit is still there, so the refreshes kept the row and did not build a new
    // one.
    EXPECT_EQ(edittest::shownControl(&builder, u"conditionValue"_s), value);
}

TEST(ToggleChipTest, TapReportsWithoutChangingTheChip)
{
    edittest::Host host;
    int taps = 0;
    auto *chip = new ToggleChip(u"Always"_s, false, [&taps] { ++taps; });
    host.layout->addWidget(chip);
    host.show();
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    // The chip only reports the tap. Its owner decides what is selected and says so with
    // setSelected().
    EXPECT_FALSE(chip->isSelected());
    // The chip is as wide in both looks, so neighbours never move.
    const QSize plain = chip->sizeHint();
    chip->setSelected(true);
    EXPECT_TRUE(chip->isSelected());
    EXPECT_EQ(chip->sizeHint(), plain);
    // The space bar counts as a tap, also on a chip that is already selected.
    QTest::keyClick(chip, Qt::Key_Space);
    EXPECT_EQ(taps, 2);
}

} // namespace
