/*
 * Checks that a control in a scrolling page leaves the mouse wheel to the page until it has the
 * focus. Each kind of control comes as a parameter with two functions, one building it and one
 * reading its value as a number. SetUp() puts it into a page too long for its scroll area, the
 * test sends one wheel turn, and the value and the scroll bar then tell which of the two took it.
 */
#include "ui/controls/small_dropdown.h"
#include "ui/controls/wheel_guard.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// `value` gets the widget that `make` built and casts it without a check, so the two must belong
// to the same kind.
struct ValueControl {
    const char *name;
    std::function<QWidget *()> make;
    std::function<int(QWidget *)> value;
};

// A control in the middle of a form taller than its scroll area.
class WheelGuardTest : public testing::TestWithParam<ValueControl> {
protected:
    void SetUp() override
    {
        installWheelGuard();
        m_area = std::make_unique<QScrollArea>();
        m_area->resize(300, 200);
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        // The control starts near 150 in a view 200 high, so it is in sight with the page
        // unscrolled; the 800 below it leave room to scroll down.
        layout->addSpacing(150);
        m_control = GetParam().make();
        layout->addWidget(m_control);
        layout->addSpacing(800);
        // The area takes over the content, so the control goes with m_area and m_control is not
        // deleted by hand.
        m_area->setWidget(content);
        m_area->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_area.get()));
        m_control->clearFocus(); // a window shown first focuses its first field
    }

    // One notch down over the middle of the control, as the window system sends it.
    void turnWheel()
    {
        const QPointF at = QRectF(m_control->rect()).center();
        // The angle counts in eighths of a degree, so 120 is one notch of 15 degrees.
        QWheelEvent wheel(at, m_control->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        QApplication::sendEvent(m_control, &wheel);
    }

    int scrolled() const { return m_area->verticalScrollBar()->value(); }

    std::unique_ptr<QScrollArea> m_area;
    QWidget *m_control = nullptr;
};

TEST_P(WheelGuardTest, UnfocusedControlKeepsItsValueAndThePageScrolls)
{
    const int before = GetParam().value(m_control);
    ASSERT_FALSE(m_control->hasFocus());
    turnWheel();

    EXPECT_EQ(GetParam().value(m_control), before);
    EXPECT_GT(scrolled(), 0);
    EXPECT_FALSE(m_control->hasFocus()); // the wheel gives no focus either
}

TEST_P(WheelGuardTest, FocusedControlTakesTheWheel)
{
    m_control->setFocus();
    ASSERT_TRUE(m_control->hasFocus());
    const int before = GetParam().value(m_control);
    turnWheel();
    EXPECT_NE(GetParam().value(m_control), before);
    EXPECT_EQ(scrolled(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, WheelGuardTest,
    testing::Values(ValueControl{
                        "Dropdown",
                        [] {
                            return new SmallDropdown(u"equals"_s, {u"equals"_s, u"notEquals"_s},
                                                     {u"equals"_s, u"does not equal"_s}, {});
                        },
                        [](QWidget *w) { return static_cast<QComboBox *>(w)->currentIndex(); }},
                    ValueControl{"SpinBox",
                                 [] {
                                     // A turn down lowers the value. At 0, the lowest of a new
                                     // spin box, it would change nothing, so the test starts at 5.
                                     auto *spin = new QSpinBox;
                                     spin->setValue(5);
                                     return spin;
                                 },
                                 [](QWidget *w) { return static_cast<QSpinBox *>(w)->value(); }},
                    ValueControl{"Slider",
                                 [] {
                                     auto *slider = new QSlider(Qt::Horizontal);
                                     slider->setValue(50);
                                     return slider;
                                 },
                                 [](QWidget *w) { return static_cast<QSlider *>(w)->value(); }}),
    [](const testing::TestParamInfo<ValueControl> &info) { return std::string(info.param.name); });

} // namespace
