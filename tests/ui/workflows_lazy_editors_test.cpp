#include "ui/workflows/action_editor.h"
#include "ui/workflows/editor_slot.h"
#include "ui_test_support.h"
#include "workflows_tab_support.h"

#include "l10n/app_localizations.h"
#include "support/test_env.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using namespace uitest;

namespace {

constexpr int cardCount = 60;

// Counts paints of a widget and notes what `check` said at the first.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget *painted, std::function<bool()> check) : m_check(std::move(check))
    {
        painted->installEventFilter(this);
    }
    int paints = 0;
    bool checkedAtFirstPaint = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && paints++ == 0) {
            checkedAtFirstPaint = m_check();
        }
        return false;
    }

private:
    std::function<bool()> m_check;
};

// A workflow far longer than the window: delays of 0, 1, 2, ... ms.
class LazyEditorsTest : public WorkflowsTabFixture {
protected:
    void SetUp() override
    {
        WorkflowsTabFixture::SetUp();
        QList<RuleAction> actions;
        for (int i = 0; i < cardCount; ++i) {
            actions.append(RuleAction(DelayAction{.durationMs = i}, u"d%1"_s.arg(i)));
        }
        state.addWorkflow(Workflow(u"Long"_s, u"long"_s, true, actions));
    }

    // Opens the tab and lets its first paint and the editors near the view come.
    void openExposed()
    {
        open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
    }

    ActionCard *card(int i) const { return cardAt(flow(), i); }
    QScrollBar *scrollBar() const { return tab->editor()->scrollArea()->verticalScrollBar(); }

    // Scrolls until card `i` is in view, as a user does, and lets the editors come.
    void scrollTo(int i)
    {
        scrollBar()->setValue(card(i)->mapTo(flow(), QPoint(0, 0)).y());
        QCoreApplication::processEvents();
    }

    static QLineEdit *durationField(ActionCard *card)
    {
        return card->editorSlot()->findChild<QLineEdit *>(u"durationMs"_s);
    }
};

TEST_F(LazyEditorsTest, EditorsNearTheViewAreBuiltBeforeTheFirstPaint)
{
    tab = std::make_unique<WorkflowsTab>(state, clock, dialogs, &window);
    tab->resize(window.size());
    QWidget *viewport = tab->editor()->scrollArea()->viewport();
    // Those within one window height below the view come too, so scrolling shows
    // no gap; the rest wait.
    const auto nearOnesBuilt = [&] {
        int near = 0;
        for (int i = 0; i < cardCount; ++i) {
            const int top = card(i)->mapTo(viewport, QPoint(0, 0)).y();
            const bool isNear = top <= 2 * viewport->height();
            near += isNear ? 1 : 0;
            if (isNear != card(i)->editorSlot()->isBuilt()) {
                return false;
            }
        }
        return near > 1 && near < cardCount;
    };
    FirstPaint watch(tab->editor()->nameField(), nearOnesBuilt);
    window.show();
    ASSERT_TRUE(vztest::waitUntil([&] { return watch.paints > 0; }));
    EXPECT_TRUE(watch.checkedAtFirstPaint);
    EXPECT_TRUE(nearOnesBuilt());
}

TEST_F(LazyEditorsTest, AnEditorBuiltWhenScrolledIntoViewWritesIntoTheDraft)
{
    openExposed();
    const int last = cardCount - 1;
    ASSERT_FALSE(card(last)->editorSlot()->isBuilt());
    scrollTo(last);
    ASSERT_TRUE(card(last)->editorSlot()->isBuilt());
    QLineEdit *field = durationField(card(last));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), u"59"_s);

    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, u"750"_s);
    EXPECT_EQ(tab->editor()->draft().actions[last].as<DelayAction>()->durationMs, 750);
    // The refresh each keystroke runs keeps the field's focus and cursor.
    field->setCursorPosition(1);
    tab->editor()->refreshFlow();
    QCoreApplication::processEvents();
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->cursorPosition(), 1);
    EXPECT_EQ(field->text(), u"750"_s);
}

TEST_F(LazyEditorsTest, AnEditorBuiltAfterTheListChangedShowsItsOwnRecord)
{
    openExposed();
    const int last = cardCount - 1;
    ActionCard *lastCard = card(last);
    ASSERT_FALSE(lastCard->editorSlot()->isBuilt());
    // Removing the first action moves every record after it in memory.
    QTest::mouseClick(card(0)->removeButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(card(last - 1), lastCard);
    scrollTo(last - 1);
    ASSERT_TRUE(lastCard->editorSlot()->isBuilt());
    const QList<RuleAction> &draft = tab->editor()->draft().actions;
    EXPECT_EQ(&lastCard->editor()->action(), &draft[last - 1]);
    QLineEdit *field = durationField(lastCard);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), u"59"_s);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, u"1"_s);
    EXPECT_EQ(draft[last - 1].as<DelayAction>()->durationMs, 591);
    EXPECT_EQ(draft[last - 2].as<DelayAction>()->durationMs, 58);
}

// A card stands in at about the height its editor will take, so the scroll bar
// barely moves when editors come.
TEST_F(LazyEditorsTest, AWaitingCardIsAboutAsTallAsABuiltOne)
{
    openExposed();
    ActionCard *waiting = card(cardCount - 1);
    ASSERT_FALSE(waiting->editorSlot()->isBuilt());
    const int estimate = waiting->height();
    const int built = card(0)->height();
    EXPECT_NEAR(estimate, built, built / 10);
}

TEST_F(LazyEditorsTest, CollapsedBranchesWaitUntilExpanded)
{
    IfAction inner;
    inner.thenActions = {RuleAction(DelayAction{}, u"deep"_s)};
    inner.elseActions = {RuleAction(DelayAction{}, u"other"_s)};
    IfAction outer;
    outer.thenActions = {RuleAction(inner, u"inner"_s)};
    state.addWorkflow(Workflow(u"Nested"_s, u"nested"_s, true, {RuleAction(outer, u"outer"_s)}));
    tab = std::make_unique<WorkflowsTab>(state, clock, dialogs, &window);
    tab->resize(window.size());
    tab->selectWorkflow(u"nested"_s);
    IfFlowNode *outerNode = ifNodeAt(flow(), 0);
    ASSERT_TRUE(outerNode);
    IfFlowNode *innerNode = ifNodeAt(outerNode->thenView(), 0);
    ASSERT_TRUE(innerNode);
    innerNode->setExpanded(false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    // All of it is in view; only what the collapsed node hides waits.
    EXPECT_TRUE(outerNode->editorSlot()->isBuilt());
    EXPECT_TRUE(innerNode->editorSlot()->isBuilt());
    ActionCard *deep = cardAt(innerNode->thenView(), 0);
    ActionCard *other = cardAt(innerNode->elseView(), 0);
    EXPECT_FALSE(deep->editorSlot()->isBuilt());
    EXPECT_FALSE(other->editorSlot()->isBuilt());

    QTest::mouseClick(innerNode->expandButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(deep->editorSlot()->isBuilt());
    EXPECT_TRUE(other->editorSlot()->isBuilt());
}

} // namespace
