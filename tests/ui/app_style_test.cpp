/*
 * Puts the application's style on real widgets and reads back the colours they end up with. The
 * AppStyleTest cases run once for the light and once for the dark theme, each holding an
 * AppliedStyle while it looks at its widgets. WarningCatcher listens to Qt's messages in the
 * meantime, because a sheet that does not parse gives a warning and not an error. The last two
 * tests turn to behaviour: the keys of a dialog drawn as a sheet, and the place a message bar
 * takes above buttons.
 */
#include "style_test_support.h"
#include "ui/controls/message_bar.h"
#include "ui/style/app_colors.h"
#include "ui/style/app_style.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace uitest;

namespace {

// Collects what Qt says of a style sheet it cannot parse.
class WarningCatcher {
public:
    WarningCatcher() : m_previous(qInstallMessageHandler(&WarningCatcher::handle))
    {
        // The list outlives each catcher, so what an earlier run left has to go before this one
        // starts.
        warnings().clear();
    }
    // Without this, messages of later tests would still land in this handler.
    ~WarningCatcher() { qInstallMessageHandler(m_previous); }
    // A Qt message handler is a plain function without a context pointer, so the list has to be
    // static, and all catchers share it.
    static QStringList &warnings()
    {
        static QStringList list;
        return list;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        // Counts warnings and worse that speak of a style sheet. Other messages are swallowed
        // while a catcher lives, as nothing is passed on to the previous handler.
        if (type != QtDebugMsg && type != QtInfoMsg &&
            text.contains(u"stylesheet"_s, Qt::CaseInsensitive)) {
            warnings().append(text);
        }
    }
    QtMessageHandler m_previous;
};

class AppStyleTest : public testing::TestWithParam<bool> {};

} // namespace

TEST_P(AppStyleTest, SheetNamesOnlyKnownColoursAndParses)
{
    // Has to come before the style, so that the handler is in place when the sheet is applied.
    const WarningCatcher catcher;
    const AppliedStyle style(GetParam());
    EXPECT_EQ(AppColors::isDark(), GetParam());
    // An @ left in the sheet would mark a colour name for which no colour was put in.
    EXPECT_FALSE(qApp->styleSheet().contains(u'@')) << qPrintable(qApp->styleSheet());
    QWidget page;
    auto *layout = new QHBoxLayout(&page);
    layout->addWidget(new QPushButton(u"Save"_s));
    layout->addWidget(new QLineEdit);
    page.show();
    // Drawing makes Qt polish the widgets against the sheet, so rules that fail there are reported
    // before the list is read.
    page.grab();
    EXPECT_EQ(catcher.warnings(), QStringList());
}

// What a user sees of each kind of control, in both themes.
TEST_P(AppStyleTest, RolesGiveTheirColours)
{
    const AppliedStyle style(GetParam());
    QWidget page;
    auto *layout = new QHBoxLayout(&page);
    auto *secondary = new QPushButton(u"Cancel"_s);
    auto *primary = new QPushButton(u"Save"_s);
    auto *danger = new QPushButton(u"Delete"_s);
    auto *caption = new QLabel(u"Port"_s);
    AppStyle::setRole(primary, u"primary"_s);
    AppStyle::setRole(danger, u"danger"_s);
    AppStyle::setRole(caption, u"caption"_s);
    for (QWidget *widget : {static_cast<QWidget *>(secondary), static_cast<QWidget *>(primary),
                            static_cast<QWidget *>(danger), static_cast<QWidget *>(caption)}) {
        layout->addWidget(widget);
    }
    page.show();
    // The secondary button was given no role, so this is the plain look that the others depart
    // from.
    EXPECT_EQ(fillOf(secondary), AppColors::cardBg());
    EXPECT_EQ(fillOf(primary), AppColors::brand());
    EXPECT_EQ(fillOf(danger), AppColors::danger());
    EXPECT_EQ(caption->palette().color(QPalette::WindowText), AppColors::onSurfaceDim());

    // A role changed on a shown widget restyles it at once.
    AppStyle::setRole(primary, u"danger"_s);
    EXPECT_EQ(fillOf(primary), AppColors::danger());
    // Taking the role away brings back the fill of a button that never had one.
    AppStyle::setRole(primary, QString());
    EXPECT_EQ(fillOf(primary), AppColors::cardBg());
}

TEST_P(AppStyleTest, CheckBoxIsFilledWhileChecked)
{
    const AppliedStyle style(GetParam());
    QCheckBox box;
    box.show();
    const int size = box.style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &box);
    // Close to the left rim of the 16 pixel indicator, away from its middle, so that the sample
    // meets the fill and not the tick.
    const QPoint edge(2, box.height() / 2);
    EXPECT_NE(seenAt(&box, edge), AppColors::brand());
    box.setChecked(true);
    EXPECT_EQ(seenAt(&box, edge), AppColors::brand());
    EXPECT_EQ(size, 16);
}

INSTANTIATE_TEST_SUITE_P(Themes, AppStyleTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                             return info.param ? "dark" : "light";
                         });

// A small dialog drawn as a sheet keeps the keyboard of a dialog.
TEST(AppStyleSheetDialog, HasNoTitleBarAndAnswersEscapeAndEnter)
{
    const AppliedStyle style;
    QWidget window;
    window.show();
    // Either key closes the dialog, so each pass builds a new one.
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Enter");
        QDialog dialog(&window);
        AppStyle::makeSheet(&dialog);
        auto *layout = new QHBoxLayout(&dialog);
        auto *ok = new QPushButton(u"OK"_s);
        // The key goes to the dialog and not to the button: QDialog answers Return by clicking its
        // default button, and the connection below turns that click into accept().
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        layout->addWidget(new QLineEdit);
        layout->addWidget(ok);
        EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
        dialog.show();
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        QTest::keyClick(&dialog, escape ? Qt::Key_Escape : Qt::Key_Return);
        EXPECT_EQ(accepted.size(), escape ? 0 : 1);
        EXPECT_EQ(rejected.size(), escape ? 1 : 0);
    }
}

// A message bar stays clear of the buttons at the foot of its page that show.
TEST(MessageBarPlace, SitsAboveTheFootButtonsThatShow)
{
    QWidget page;
    page.resize(800, 500);
    auto *save = new QPushButton(u"Save"_s, &page);
    save->setGeometry(600, 450, 120, 32);
    auto *other = new QPushButton(u"Export"_s, &page);
    other->setGeometry(20, 420, 120, 32);
    other->hide();
    MessageBar bar(&page);
    bar.keepAbove({save, other});
    page.show();
    bar.showMessage(u"Saved."_s, false, 0);
    // The bar has to end between 420 and 450. Had the hidden button counted, the bar would have
    // stopped at 420 or higher.
    EXPECT_LE(bar.geometry().bottom(), save->geometry().top());
    EXPECT_GT(bar.geometry().bottom(), other->geometry().top());

    save->hide();
    bar.reposition();
    // With both buttons hidden nothing holds the bar up, so it may go below 450 but not past the
    // page's height of 500.
    EXPECT_GT(bar.geometry().bottom(), save->geometry().top());
    EXPECT_LE(bar.geometry().bottom(), page.height());
}
