/*
 * Checks that a wanted window rectangle is fitted onto the screens at hand, and that a saved
 * geometry survives being written as text and read back. The placement cases share one least size
 * and each gives the exact rectangle expected. The text test also feeds in damaged strings, which
 * must yield no geometry.
 */
#include "core/base/window_placement.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const QSize kMinimum(760, 520);
const QRect kLaptop(0, 0, 1440, 870);         // the primary screen, less its panel
// Its top edge lies above the laptop's, so negative y values are valid on it: it spans y -200 to
// 1199 and x 1440 to 3999.
const QRect kMonitor(1440, -200, 2560, 1400); // a larger monitor to its right

struct PlacementCase {
    const char *name;
    QRect wanted;
    QList<QRect> screens;
    QRect placed;
};

TEST(PlaceWindow, KeepsTheWindowWholeOnAScreenThereIsNow)
{
    // The screen holding more of the window wins: at x 1200 and width 1000, 240 columns lie on the
    // laptop and 760 on the monitor, so x moves just to 1440.
    const PlacementCase cases[] = {
        {"fits where it was",
         QRect(100, 80, 1180, 760),
         {kLaptop, kMonitor},
         QRect(100, 80, 1180, 760)},
        {"on the second monitor",
         QRect(2000, 100, 1600, 1000),
         {kLaptop, kMonitor},
         QRect(2000, 100, 1600, 1000)},
        {"monitor gone: onto the primary, as large as it allows",
         QRect(2000, 100, 1600, 1000),
         {kLaptop},
         QRect(0, 0, 1440, 870)},
        {"monitor gone, small window: moved the least",
         QRect(2000, 300, 800, 600),
         {kLaptop},
         QRect(640, 270, 800, 600)},
        {"mostly on the monitor stays there",
         QRect(1200, 0, 1000, 700),
         {kLaptop, kMonitor},
         QRect(1440, 0, 1000, 700)},
        {"mostly on the laptop stays there",
         QRect(1000, 100, 800, 600),
         {kLaptop, kMonitor},
         QRect(640, 100, 800, 600)},
        {"above the top edge", QRect(50, -400, 900, 600), {kLaptop}, QRect(50, 0, 900, 600)},
        {"smaller than the least size grows",
         QRect(10, 10, 300, 200),
         {kLaptop},
         QRect(10, 10, 760, 520)},
        {"a screen smaller than the least size",
         QRect(0, 0, 1180, 760),
         {QRect(0, 0, 640, 480)},
         QRect(0, 0, 640, 480)},
        {"no screens known: left as it is",
         QRect(-5000, 10, 900, 600),
         {},
         QRect(-5000, 10, 900, 600)},
    };
    for (const PlacementCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placeWindow(c.wanted, c.screens, kMinimum), c.placed);
    }
}

TEST(WindowGeometryText, RoundTripsAndRefusesDamagedText)
{
    for (const WindowGeometry &g : {WindowGeometry{QRect(-1800, 40, 1180, 760), false},
                                    WindowGeometry{QRect(0, 0, 900, 700), true}}) {
        EXPECT_EQ(WindowGeometry::fromText(g.toText()), std::optional(g));
    }
    // Pins the exact text, as a round trip alone would still pass if writer and reader changed
    // together.
    EXPECT_EQ((WindowGeometry{QRect(10, 20, 300, 400), true}.toText()),
              u"10,20,300,400,maximized"_s);
    // In order: nothing, no state, zero width, negative height, a letter for a number, an unknown
    // state, a field too many.
    for (const QString &bad :
         {u""_s, u"10,20,300,400"_s, u"10,20,0,400,normal"_s, u"10,20,300,-4,normal"_s,
          u"a,20,300,400,normal"_s, u"10,20,300,400,minimised"_s, u"10,20,300,400,normal,1"_s}) {
        EXPECT_FALSE(WindowGeometry::fromText(bad)) << bad.toStdString();
    }
}

} // namespace
