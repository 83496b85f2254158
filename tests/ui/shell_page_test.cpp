/*
 * Tests the window of the station from its parts up to the whole application, with real widgets
 * over fake station parts, a clock that moves when told to and, where needed, a real database,
 * port or private D-Bus. The smaller cases check when a screen refreshes, how the barcode glyph is
 * drawn and whether the theme colours contrast enough. The larger ones change AppState or click a
 * widget, then read back what the services and pages show: directly where the change takes effect
 * within the call, through a wait where it comes by the event loop. Palette and motion settings
 * are shared by the whole process, so a test that changes them puts them back. Fixtures destroy
 * the window parts before the services they refer to.
 */
#include "ui/controls/message_bar.h"
#include "ui/controls/page_header.h"
#include "ui/controls/refresh_coalescer.h"
#include "ui/dashboard/dashboard_page.h"
#include "ui/dashboard/recent_scans_model.h"
#include "ui/devices/devices_page.h"
#include "ui/scans/export_button.h"
#include "ui/scans/export_reporter.h"
#include "ui/scans/scans_page.h"
#include "ui/scans/scans_page_bars.h"
#include "ui/settings/general_tab.h"
#include "ui/settings/segmented_control.h"
#include "ui/settings/settings_dialog.h"
#include "ui/shell/shell_page.h"
#include "ui/shell/tarnwick_videzer_app.h"
#include "ui/style/app_colors.h"
#include "ui/style/app_style.h"
#include "ui/style/barcode_glyph.h"
#include "ui/style/motion.h"
#include "ui_test_support.h"
#include "workflows_tab_support.h"

#include "core/base/station_paths.h"
#include "core/base/window_placement.h"
#include "core/videzer_database.h"
#include "l10n/app_localizations.h"
#include "peers/portal_peer.h"
#include "platform/fake_platform.h"
#include "platform/linux/desktop_appearance.h"
#include "support/fake_station_parts.h"
#include "support/port_reservation.h"
#include "support/private_bus.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDBusConnection>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTabBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using uitest::local;

namespace {

// A timer that only fires when the test says so.
class ManualTimer : public RefreshTimer {
public:
    // Nothing is scheduled: the delay is kept for the test to read, and each call is counted so
    // that a test can tell one start from many.
    void start(qint64 delayMs) override
    {
        ++starts;
        delay = delayMs;
        active = true;
    }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    // The ASSERT makes a call on an idle timer fail the test, so each fire() also checks that the
    // timer was armed. It returns from fire() alone; the test goes on. The flag is cleared before
    // the callback, so a start made inside it is not wiped out afterwards.
    void fire()
    {
        ASSERT_TRUE(active);
        active = false;
        onTimeout();
    }

    int starts = 0;
    // Stays -1 until the first start, and keeps the last delay after stop() or fire().
    qint64 delay = -1;
    bool active = false;
};

// Builds a coalescer over a plain widget and counts its refreshes. Time stands still unless a test
// or the refresh callback advances the clock, so the delays can be compared exactly.
class RefreshCoalescerTest : public ::testing::Test {
protected:
    RefreshCoalescerTest()
    {
        auto owned = std::make_unique<ManualTimer>();
        // Taken before the move below: the coalescer gets the ownership, and this pointer is the
        // test's way to reach the timer afterwards.
        timer = owned.get();
        coalescer = new RefreshCoalescer(
            &screen,
            [this] {
                ++refreshes;
                // The refresh "takes" time by moving the clock while it runs, which is what the
                // coalescer sees as its duration.
                clock.advanceMilliseconds(refreshTakesMs);
            },
            clock, std::move(owned));
    }

    FixedClock clock{local(2026, 3, 5)};
    QWidget screen;
    // Not owned here; valid for as long as the coalescer keeps the timer it was given.
    ManualTimer *timer;
    RefreshCoalescer *coalescer;
    int refreshes = 0;
    qint64 refreshTakesMs = 0;
};

// An announcement on a hidden screen arms nothing but is remembered: showing the screen arms the
// timer, with no delay because no refresh has run yet.
TEST_F(RefreshCoalescerTest, HiddenScreenRefreshesOnlyWhenShown)
{
    coalescer->announce();
    EXPECT_FALSE(timer->isActive());
    screen.show();
    ASSERT_TRUE(timer->isActive());
    EXPECT_EQ(timer->delay, 0);
    timer->fire();
    EXPECT_EQ(refreshes, 1);

    // Hidden again before the timer fires: the change waits for the next showing.
    coalescer->announce();
    screen.hide();
    // fire() insists on an armed timer, so this also shows that hiding leaves the timer running;
    // it is the timeout that finds the screen hidden and skips the refresh. The skipped change is
    // still owed, and the next show() arms the timer again.
    timer->fire();
    EXPECT_EQ(refreshes, 1);
    screen.show();
    timer->fire();
    EXPECT_EQ(refreshes, 2);
}

TEST_F(RefreshCoalescerTest, ABurstOfAnnouncementsGivesOneRefresh)
{
    screen.show();
    // Counts as the first refresh and starts the interval. The clock does not move after it, so
    // the announcements that follow have the full interval to wait.
    coalescer->refreshNow();
    for (int i = 0; i < 500; ++i) {
        coalescer->announce();
    }
    // One start in all: showing the screen with nothing announced did not arm the timer, and the
    // 499 later announcements found it already armed.
    EXPECT_EQ(timer->starts, 1);
    EXPECT_EQ(timer->delay, RefreshCoalescer::intervalMs);
    timer->fire();
    EXPECT_EQ(refreshes, 2);
    EXPECT_FALSE(timer->isActive());
}

// The wait after a refresh: what is left of the interval, which is as long as the
// last refresh took when that was longer than 50 ms.
TEST_F(RefreshCoalescerTest, WaitsWhatIsLeftOfTheInterval)
{
    // The interval runs from the end of the refresh. For {120, 100, 20} the refresh took 120 ms,
    // which beats 50, and 100 ms have passed since, leaving 20. For {0, 400, 0} the interval is
    // long over and the wait stops at 0 instead of going negative. In the last row the clock reads
    // an hour earlier than at the refresh; the wait is held to the 50 ms interval, not stretched
    // to an hour.
    const struct {
        qint64 refreshTakesMs;
        qint64 announcedAfterMs;
        qint64 delay;
    } cases[] = {
        {0, 0, 50},    {0, 30, 20},    {0, 50, 0},           {0, 400, 0},
        {120, 0, 120}, {120, 100, 20}, {10, -3'600'000, 50}, // the clock was set back
    };
    screen.show();
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.refreshTakesMs << " ms, " << c.announcedAfterMs);
        refreshTakesMs = c.refreshTakesMs;
        // The duration has to be set before this call, since the refresh run here is the one whose
        // length decides the interval.
        coalescer->refreshNow();
        clock.advanceMilliseconds(c.announcedAfterMs);
        coalescer->announce();
        ASSERT_TRUE(timer->isActive());
        EXPECT_EQ(timer->delay, c.delay);
        // Uses up the pending announcement, so the next case starts with an idle timer and its
        // announcement sets a delay of its own.
        timer->fire();
    }
}

TEST(BarcodeGlyph, DrawsElevenBarsAtTheirWidths)
{
    // At 30 pixels one unit is one pixel: bars and gaps can be read column by column.
    QImage image(30, 10, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and the gaps are recognised below by their
    // transparency.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    BarcodeGlyph::paint(painter, QRectF(0, 0, 30, 10), Qt::black);
    // Painting has to be finished before the pixels are read.
    painter.end();
    QString columns;
    for (int x = 0; x < 30; ++x) {
        // Reads the alpha along a middle row; a column counts as a bar when it is more than about
        // half covered, so slight smoothing at an edge does not change the result.
        columns += qAlpha(image.pixel(x, 5)) > 128 ? u'#' : u'.';
    }
    EXPECT_EQ(columns, u"##.#.###.#..##.#.###.#..##.#.#"_s);
}

// WCAG's contrast ratio of two colours, from 1 (the same) to 21 (black on white).
double contrast(const QColor &a, const QColor &b)
{
    // Each channel is turned from its sRGB value into linear light, then weighted by how bright
    // the eye finds it; the weights add up to 1, so white gives 1 and black 0.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // Taking the lighter one first makes the order of the arguments irrelevant. White and black
    // give (1 + 0.05) / (0 + 0.05) = 21; the added 0.05 also keeps the divisor above zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The recent activity shows a separator as the Scans page does, per the setting.
TEST(DashboardPage, RecentActivityShowsSeparatorsAsTheScansPageDoes)
{
    FixedClock clock(uitest::local(2026, 3, 5, 14, 7));
    // The same scan, with a group separator (U+001D) between 01 and 17, under each setting: named
    // in brackets, left out, or passed through as it is.
    for (const auto &[display, shown] :
         {std::pair{u"label"_s, u"01[GS]17"_s}, std::pair{u"remove"_s, u"0117"_s},
          std::pair{u"raw"_s, u"01\u001D17"_s}}) {
        SCOPED_TRACE(display.toStdString());
        // A fresh state for each setting, so the page has exactly one row to show.
        AppState state(clock);
        state.updateSeparatorDisplay(display);
        AddScanOptions options;
        options.createIfMissing = true;
        const AppState::Result refused = state.addScan(u"Default"_s, u"Dock"_s, u"01\u001D17"_s,
                                                       clock.now(), u"GS1-128"_s, options);
        // addScan answers with a reason when it refuses and with nothing when it accepts; the
        // reason is read only when this check has failed.
        ASSERT_FALSE(refused) << refused->toStdString();
        const DashboardPage page(state, clock);
        ASSERT_EQ(page.recentModel().rows().size(), 1);
        EXPECT_EQ(page.recentModel().rows()[0].rawValue, shown);
    }
}

// Holds functions instead of colours, because the colours depend on the palette in force when they
// are asked for. One table therefore serves both themes.
struct ContrastCase {
    const char *name;
    QColor (*text)();
    QColor (*background)();
    // 7 for body text (WCAG AAA), 3 for secondary text, badges and accents.
    double least;
};

// Whichever theme the palette gives, texts stay readable on the backgrounds
// they are drawn on.
TEST(AppColors, TextsStayReadableInBothThemes)
{
    const ContrastCase cases[] = {
        {"text on the page", &AppColors::onSurface, &AppColors::surface, 7},
        {"soft text on the page", &AppColors::onSurfaceSoft, &AppColors::surface, 7},
        {"text on a card", &AppColors::onSurface, &AppColors::cardBg, 7},
        {"text in a dialog", &AppColors::onSurface, &AppColors::dialogBg, 7},
        {"text of a selected row", &AppColors::onSurface, &AppColors::selectedBg, 7},
        {"text on a workflow card", &AppColors::onSurface, &AppColors::workflowCardBg, 7},
        {"dim text on the page", &AppColors::onSurfaceDim, &AppColors::surface, 3},
        {"dim text on a card", &AppColors::onSurfaceDim, &AppColors::cardBg, 3},
        {"muted text on the page", &AppColors::onSurfaceMuted, &AppColors::surface, 3},
        {"accent text on the page", &AppColors::accentText, &AppColors::surface, 3},
        {"count badge", &AppColors::countBadgeText, &AppColors::countBadgeBg, 3},
        {"token badge", &AppColors::tokenText, &AppColors::tokenBadgeBg, 3},
    };
    // The palette belongs to the whole application and would carry over into the tests that run
    // later. The loop below uses EXPECT, not ASSERT, so a failed colour does not skip putting it
    // back.
    const QPalette saved = QApplication::palette();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(AppStyle::palette(dark));
        EXPECT_EQ(AppColors::isDark(), dark);
        // Light text on a dark page and the other way round.
        EXPECT_EQ(AppColors::onSurface().lightness() > AppColors::surface().lightness(), dark);
        for (const ContrastCase &c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_GE(contrast(c.text(), c.background()), c.least);
        }
    }
    QApplication::setPalette(saved);
}

// Hosts a ShellPage in a plain window, without the application window around it. A test sets up
// its state first and then calls shell(), which builds the services and the page and shows them.
class ShellPageTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The tests compare English texts, so the language is set before the shell builds any.
        AppLocalizations::setLanguageFor(&window, u"en"_s);
        window.resize(1100, 700);
    }

    // The port goes into the state before the services are made from it, and showing the window
    // comes last because the server starts once the shell is shown. Call it once per test: a
    // second call would destroy the old services while the old shell still refers to them.
    ShellPage &shell(int port)
    {
        state.updatePort(port);
        m_services = std::make_unique<StationServices>(state, parts.take());
        m_shell = std::make_unique<ShellPage>(state, *m_services, clock, &window);
        m_shell->resize(window.size());
        window.show();
        return *m_shell;
    }

    void TearDown() override
    {
        // The shell holds a reference to the services, so it goes first. Both go before the
        // window, which as the Qt parent would otherwise delete the shell a second time.
        m_shell.reset();
        m_services.reset();
    }

    FixedClock clock{local(2026, 3, 5, 14, 7)};
    // Outlives the state, which writes what it still holds when it goes.
    QTemporaryDir m_dir;
    // Declared before the state for the same reason as the folder: members are destroyed in
    // reverse order, so the database is still there for the last writes. Stays null in tests that
    // need no storage.
    std::unique_ptr<VidezerDatabase> m_db;
    AppState state{clock};
    QWidget window;
    // take() hands the parts to the services, but tests keep using this object afterwards, for
    // example to push Bluetooth messages.
    vztest::FakeStationParts parts;
    std::unique_ptr<StationServices> m_services;
    std::unique_ptr<ShellPage> m_shell;
};

// A change that cannot be stored is taken back, and the window says so over
// whatever is open, the settings included.
TEST_F(ShellPageTest, AChangeThatIsNotSavedIsSaidOverTheSettings)
{
    m_db = std::make_unique<VidezerDatabase>(m_dir.filePath(u"videzer.db"_s));
    m_db->open();
    state.load(m_db.get());
    const vztest::PortReservation port;
    ShellPage &page = shell(port.port());
    // Earlier changes, such as the port set in shell(), have to be on disk before the trigger
    // exists. Otherwise they would be the ones refused, and the check for no message below would
    // be unreliable.
    state.flushWrites();
    // Made through a second, short-lived connection. The trigger is stored in the database file,
    // so it also stops the inserts that the state makes through its own connection.
    SQLite::Database(m_db->filePath().toStdString(), SQLite::OPEN_READWRITE)
        .exec("CREATE TRIGGER refuse BEFORE INSERT ON settings "
              "BEGIN SELECT RAISE(ABORT, 'refused by a trigger'); END");
    SettingsDialog *dialog = showSettingsDialog(&page, state, clock);
    EXPECT_EQ(page.storeFailureMessage(), nullptr);

    state.updateKeepAwake(true);
    // The change is accepted at first and fails when it is written, so the message has to be
    // waited for.
    ASSERT_TRUE(vztest::waitUntil([&] { return page.storeFailureMessage() != nullptr; }));
    MessageBar *message = page.storeFailureMessage();
    EXPECT_EQ(message->text(), u"Not saved: refused by a trigger. The change was undone."_s);
    EXPECT_TRUE(message->isError());
    EXPECT_TRUE(message->isVisible());
    EXPECT_FALSE(state.settings().keepAwake);
    // On top of the settings, which cover the window.
    QWidget *top = window.childAt(message->geometry().center());
    // childAt() returns the innermost widget at that point, which may be a label inside the bar
    // rather than the bar itself.
    EXPECT_TRUE(top == message || message->isAncestorOf(top));
    EXPECT_TRUE(dialog->isVisible());
    dialog->close();
}

TEST_F(ShellPageTest, StartsTheServerOnceShownAndRestartsOnPortChange)
{
    const vztest::PortReservation first;
    const int port = first.port();
    ShellPage &page = shell(port);
    StationServices &services = page.services();
    // Right after being shown the server is not up yet, and the connection button stays off until
    // it is.
    EXPECT_FALSE(page.connectionButton()->isEnabled());
    ASSERT_TRUE(vztest::waitUntil([&] { return services.serverRunning(); }));
    EXPECT_EQ(page.statusLines(), QStringList{u"Listening on :%1"_s.arg(port)});
    EXPECT_EQ(page.statusDotColors(), QList<QColor>{QColor(0x66, 0xBB, 0x6A)});
    EXPECT_TRUE(page.connectionButton()->isEnabled());
    EXPECT_EQ(services.server().boundPort(), port);

    const vztest::PortReservation reserved;
    const int second = reserved.port();
    state.updatePort(second);
    // The services have moved to the new port by the time updatePort() returns, while the page's
    // text follows later and is waited for.
    EXPECT_EQ(services.boundPort(), second);
    EXPECT_EQ(services.server().boundPort(), second);
    ASSERT_TRUE(vztest::waitUntil(
        [&] { return page.statusLines() == QStringList{u"Listening on :%1"_s.arg(second)}; }));

    // Bluetooth switched on shows its line until the intake is ready; off hides it.
    state.updateBluetoothEnabled(true);
    ASSERT_TRUE(vztest::waitUntil([&] { return page.statusLines().size() == 2; }));
    EXPECT_EQ(page.statusLines().last(), u"Bluetooth: Starting..."_s);
    EXPECT_EQ(page.statusDotColors().last(), QColor(0xFF, 0xA7, 0x26));
    // Messages from the intake reach the status lines within the push, so the checks after it need
    // no wait.
    parts.bluetooth->push(u"__ready"_s);
    EXPECT_EQ(page.statusLines().last(), u"Bluetooth: Advertising"_s);
    EXPECT_EQ(page.statusDotColors().last(), QColor(0x64, 0xB5, 0xF6));
    // An error shows its reason where the status is, until the intake recovers.
    parts.bluetooth->push(u"__error:No Bluetooth adapter that can advertise was found."_s);
    // mid(1) leaves out the server's own line, which stays first. An error takes two lines here,
    // the state and its reason.
    EXPECT_EQ(page.statusLines().mid(1),
              (QStringList{u"Bluetooth: Error"_s,
                           u"No Bluetooth adapter that can advertise was found."_s}));
    EXPECT_EQ(page.statusDotColors().last(), QColor(0xEF, 0x53, 0x50));
    parts.bluetooth->push(u"__ready"_s);
    EXPECT_EQ(page.statusLines().mid(1), QStringList{u"Bluetooth: Advertising"_s});
    state.updateBluetoothEnabled(false);
    ASSERT_TRUE(vztest::waitUntil([&] { return page.statusLines().size() == 1; }));

    // With Bluetooth off again, the host name and address follow directly after the listening
    // line.
    services.setIdentity({u"station"_s, u"station.lan"_s, {u"192.168.1.20"_s}, {}});
    EXPECT_EQ(page.statusLines(), (QStringList{u"Listening on :%1"_s.arg(second), u"station.lan"_s,
                                               u"192.168.1.20"_s}));
}

TEST_F(ShellPageTest, APortInUseShowsTheErrorAndIsRetriedOnTheNextChange)
{
    auto blocker = std::make_unique<QTcpServer>();
    // Port 0 lets the system choose a free port, which the blocker then holds so that the station
    // cannot have it.
    ASSERT_TRUE(blocker->listen(QHostAddress::AnyIPv4, 0));
    const int port = blocker->serverPort();
    ShellPage &page = shell(port);
    StationServices &services = page.services();
    ASSERT_TRUE(vztest::waitUntil([&] { return services.serverError().has_value(); }));
    ASSERT_EQ(page.statusLines().size(), 2);
    EXPECT_EQ(page.statusLines()[0], u"Error on port %1"_s.arg(port));
    EXPECT_EQ(page.statusLines()[1], *services.serverError());
    // Two lines but one dot: the reason belongs to the error line above it and has no dot of its
    // own.
    EXPECT_EQ(page.statusDotColors(), QList<QColor>{QColor(0xEF, 0x53, 0x50)});
    EXPECT_FALSE(page.connectionButton()->isEnabled());

    blocker.reset();
    state.updateAllowDuplicateScans(true); // any announced change retries
    EXPECT_TRUE(services.serverRunning());
    EXPECT_FALSE(services.serverError());
    ASSERT_TRUE(vztest::waitUntil([&] { return page.connectionButton()->isEnabled(); }));
}

TEST_F(ShellPageTest, NavigationBuildsTheSelectedPageAfresh)
{
    const vztest::PortReservation port;
    ShellPage &page = shell(port.port());
    EXPECT_EQ(page.selectedPage(), ShellPage::dashboard);
    EXPECT_TRUE(qobject_cast<DashboardPage *>(page.currentPage()));
    // This order of the entries is what the other tests rely on when they click them by index.
    const QList<QToolButton *> entries = page.navigationEntries();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0]->text().trimmed(), u"Dashboard"_s);
    EXPECT_EQ(entries[1]->text().trimmed(), u"Scans"_s);
    EXPECT_EQ(entries[2]->text().trimmed(), u"Workflows"_s);
    EXPECT_EQ(entries[3]->text().trimmed(), u"Devices"_s);
    EXPECT_EQ(page.settingsButton()->toolTip(), u"Settings"_s);

    QTest::mouseClick(entries[3], Qt::LeftButton);
    EXPECT_EQ(page.selectedPage(), ShellPage::devices);
    EXPECT_TRUE(qobject_cast<DevicesPage *>(page.currentPage()));
    EXPECT_TRUE(entries[3]->isChecked());
    EXPECT_FALSE(entries[0]->isChecked());

    // A QPointer turns null when its widget is deleted. Comparing addresses would not do, since
    // the new page could be given the old one's address.
    QPointer<QWidget> before = page.currentPage();
    QTest::mouseClick(entries[0], Qt::LeftButton);
    QTest::mouseClick(entries[3], Qt::LeftButton);
    EXPECT_TRUE(before.isNull());
    EXPECT_TRUE(qobject_cast<DevicesPage *>(page.currentPage()));
}

// The file is written on a worker; the user leaves the Scans page before its
// end is known.
// Its outcome, a failure above all, is told over the page then shown, once.
TEST_F(ShellPageTest, AnExportEndingAfterTheScansPageWasLeftIsStillTold)
{
    const vztest::PortReservation port;
    ShellPage &page = shell(port.port());
    FakePlatform platform;
    QTemporaryDir dir;
    const StationPaths paths = StationPaths::under(dir.path());
    page.setScansPageServices({&platform.clipboard, &platform.urlOpener, paths, {}});
    for (const ExportConfig &config : state.exportConfigs()) {
        state.removeExportConfig(config.id);
    }
    // The configurations already there are removed first, so this is the one the export button
    // works with and the result does not depend on the defaults.
    state.addExportConfig(
        ExportConfig(u"Stock"_s, {ExportColumn::builtIn(BuiltInColumnType::rawValue)}));
    AddScanOptions options;
    options.createIfMissing = true;
    ASSERT_FALSE(state.addScan(u"Default"_s, u"Pixel"_s, u"4006381333931"_s, clock.now(),
                               u"EAN-13"_s, options));
    const QList<QToolButton *> entries = page.navigationEntries();
    // Fetched once for both rounds: the bar belongs to the shell's export reporter and outlives
    // the Scans pages that come and go.
    MessageBar *told = page.exports()->hostBar();

    // Success comes first, because it needs a folder that can be made; the failing round then
    // replaces that folder with a file.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failed" : "written");
        if (fails) {
            // The exports folder cannot be made: a file stands in its way.
            ASSERT_TRUE(QDir(paths.exportsDir).removeRecursively());
            // Opening for writing creates the file, and it stays on disk after the QFile has
            // closed at the end of this block.
            QFile blocker(paths.exportsDir);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        QTest::mouseClick(entries[1], Qt::LeftButton);
        auto *scans = qobject_cast<ScansPage *>(page.currentPage());
        ASSERT_TRUE(scans);
        ExportButton *button = scans->batchBar()->exportButton();
        ASSERT_TRUE(vztest::waitUntil([&] { return button->isVisible(); }));

        // The export's end reaches this thread through the event loop, which
        // does not run between the two clicks: the page is gone when it comes.
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(scans->runningExports(), 1);
        const QPointer<QWidget> left = scans;
        QTest::mouseClick(entries[0], Qt::LeftButton);
        // The page has to be gone before the event loop runs again, or the outcome could still be
        // told there and the test would prove nothing.
        ASSERT_TRUE(left.isNull());

        // The wait runs the event loop, which is what lets the worker's result arrive.
        ASSERT_TRUE(vztest::waitUntil([&] { return !told->text().isEmpty(); }));
        EXPECT_EQ(page.exports()->running(), 0);
        EXPECT_TRUE(told->isVisible());
        EXPECT_EQ(told->isError(), fails);
        // Told once: no other bar of the window says it.
        int saying = 0;
        for (const MessageBar *bar : window.findChildren<MessageBar *>()) {
            saying += bar->isVisible() && !bar->text().isEmpty() ? 1 : 0;
        }
        EXPECT_EQ(saying, 1);
        if (fails) {
            EXPECT_TRUE(told->text().startsWith(u"Export failed: "_s))
                << told->text().toStdString();
        } else {
            EXPECT_TRUE(told->text().startsWith(u"Exported to "_s + paths.exportsDir));
            QTest::mouseClick(told->actionButton(), Qt::LeftButton);
            // The opener is shared by both rounds, but its button is clicked in the successful one
            // alone, so one opened folder is expected.
            ASSERT_EQ(platform.urlOpener.opened.size(), 1);
            EXPECT_EQ(platform.urlOpener.opened[0], QUrl::fromLocalFile(paths.exportsDir));
        }
        // The next round waits for the bar to have a text; one left over from this round would end
        // that wait at once.
        told->dismiss();
    }
}

TEST_F(ShellPageTest, TheHighlightSlidesToTheSelectedEntryUnlessTheDesktopSaysNo)
{
    const vztest::PortReservation port;
    ShellPage &page = shell(port.port());
    const QList<QToolButton *> entries = page.navigationEntries();
    // Lets the layout give the entries their final places before geometries are compared.
    QApplication::processEvents();
    EXPECT_EQ(page.railHighlight()->geometry(), entries[0]->geometry());

    QTest::mouseClick(entries[2], Qt::LeftButton);
    QPropertyAnimation *move = page.railHighlightMove();
    EXPECT_EQ(move->state(), QAbstractAnimation::Running);
    EXPECT_EQ(move->duration(), motion::railSelectionMs);
    EXPECT_EQ(move->startValue().toRect(), entries[0]->geometry());
    EXPECT_EQ(move->endValue().toRect(), entries[2]->geometry());
    // The spy is set up after the animation has started but while it still runs, with no event
    // loop in between that could finish it unseen.
    QSignalSpy finished(move, &QAbstractAnimation::finished);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(page.railHighlight()->geometry(), entries[2]->geometry());

    // Motion is a setting of the whole process. The checks up to the line that turns it on again
    // are EXPECTs, so that line is reached even when one fails.
    motion::setEnabled(false);
    QTest::mouseClick(entries[3], Qt::LeftButton);
    // Without motion the highlight is in place as soon as the click returns; there is nothing to
    // wait for.
    EXPECT_NE(move->state(), QAbstractAnimation::Running);
    EXPECT_EQ(page.railHighlight()->geometry(), entries[3]->geometry());
    motion::setEnabled(true);
}

// The whole window of an English station in the light theme, started once the
// test has stored what it needs.
class TarnwickVidezerAppTest : public testing::Test {
protected:
    // Set before open(), so the window starts with these values and does not have to change to
    // them.
    void SetUp() override
    {
        state.updatePreferredLanguage(u"en"_s);
        state.updateThemeMode(ThemeMode::light);
    }

    TarnwickVidezerApp &open()
    {
        m_services = std::make_unique<StationServices>(state, parts.take());
        m_app = std::make_unique<TarnwickVidezerApp>(state, *m_services, clock);
        m_app->resize(1100, 750);
        m_app->show();
        return *m_app;
    }

    void TearDown() override
    {
        // Tests that build their windows themselves never call open() and leave this null.
        if (m_app) {
            m_app->close();
        }
        // The window refers to the services and so is destroyed before them.
        m_app.reset();
        m_services.reset();
    }

    FixedClock clock{local(2026, 3, 5, 14, 7)};
    AppState state{clock};
    vztest::FakeStationParts parts;
    std::unique_ptr<StationServices> m_services;
    std::unique_ptr<TarnwickVidezerApp> m_app;
};

TEST_F(TarnwickVidezerAppTest, FollowsThemeModeAndLanguageAtOnce)
{
    TarnwickVidezerApp &app = open();
    EXPECT_EQ(app.windowTitle(), u"Tarnwick Videzer"_s);
    EXPECT_FALSE(AppColors::isDark());

    state.updateThemeMode(ThemeMode::dark);
    EXPECT_TRUE(app.isDarkTheme());
    EXPECT_EQ(AppColors::surface(), QColor(0x1C, 0x1C, 0x1E));
    state.updateThemeMode(ThemeMode::light);
    EXPECT_EQ(AppColors::surface(), QColor(Qt::white));

    // Fetched after the theme changes, which build the page again and would leave an earlier
    // pointer dangling. A language change keeps this title label and gives it a new text, so the
    // pointer is good to the end.
    auto *dashboard = qobject_cast<DashboardPage *>(app.shell()->currentPage());
    ASSERT_TRUE(dashboard);
    auto *title = dashboard->findChild<PageHeader *>()->titleLabel();
    EXPECT_EQ(title->text(), u"Dashboard"_s);
    state.updatePreferredLanguage(u"de"_s);
    EXPECT_EQ(app.languageCode(), u"de"_s);
    EXPECT_TRUE(vztest::waitUntil([&] { return title->text() == u"Übersicht"_s; }));
}

// The page is built again in the new colours; what the user was editing on the
// Workflows page must not go with the old one.
// The desktop portal stands in on a private bus: the "system" theme is what it
// says, a change fades in unless the desktop turned animations off, and the
// user's own choice of theme stands over the desktop's.
TEST_F(TarnwickVidezerAppTest, TheSystemThemeFollowsTheDesktop)
{
    // Declared before the peer, so the peer is gone before the bus it is connected to.
    vztest::PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    // The peer starts with scheme 1, which is dark, and with animations on; 2 is light.
    vzpeers::PortalPeer peer(vztest::sourcePath(u"tests/peers/fake_portal.py"_s), bus.address(),
                             {u"--color-scheme"_s, u"1"_s, u"--animations"_s, u"on"_s});
    ASSERT_TRUE(peer.isReady());
    state.updateThemeMode(ThemeMode::system);
    TarnwickVidezerApp &app = open();
    {
        // This block ends the connection object and the appearance using it before the connection
        // is closed by name below; Qt wants no such objects left at that point.
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), u"look"_s);
        DesktopAppearance appearance(connection);
        // Connected before start(), so the first values read from the portal already reach the
        // window.
        app.followDesktop(&appearance);
        appearance.start();
        ASSERT_TRUE(vztest::waitUntil([&] { return app.isDarkTheme(); }));
        ASSERT_TRUE(app.themeFade());
        auto *fading = app.themeFade()->findChild<QPropertyAnimation *>();
        ASSERT_TRUE(fading);
        EXPECT_EQ(fading->duration(), motion::themeChangeMs);
        EXPECT_TRUE(vztest::waitUntil([&] { return !app.themeFade(); }));

        peer.command(u"animations off"_s);
        // The two settings arrive one after the other. Unless motion is known to be off before the
        // scheme changes, that change could still fade.
        ASSERT_TRUE(vztest::waitUntil([] { return !motion::enabled(); }));
        peer.command(u"color-scheme 2"_s);
        ASSERT_TRUE(vztest::waitUntil([&] { return !app.isDarkTheme(); }));
        EXPECT_FALSE(app.themeFade());
        EXPECT_FALSE(AppColors::isDark());

        state.updateThemeMode(ThemeMode::dark);
        // The desktop stands at light here, so going to dark and then to light makes each step a
        // real change.
        for (const auto &change : {std::pair{1, DesktopAppearance::Scheme::dark},
                                   std::pair{2, DesktopAppearance::Scheme::light}}) {
            peer.command(u"color-scheme %1"_s.arg(change.first));
            // Waits until the desktop's change has arrived. Without this the check below would
            // pass simply because nothing had happened yet.
            ASSERT_TRUE(vztest::waitUntil([&] { return appearance.scheme() == change.second; }));
            EXPECT_TRUE(app.isDarkTheme());
        }
        // Motion is shared by the whole process, so it is turned on again for the tests that
        // follow.
        peer.command(u"animations on"_s);
        ASSERT_TRUE(vztest::waitUntil([] { return motion::enabled(); }));
    }
    QDBusConnection::disconnectFromBus(u"look"_s);
}

// Each run is a window of its own, as each start of the station is.
TEST_F(TarnwickVidezerAppTest, RemembersItsPlaceAndMaximisedStateBetweenRuns)
{
    // Members are destroyed from last to first: the window, then the services it refers to, then
    // the parts.
    struct Run {
        vztest::FakeStationParts parts;
        std::unique_ptr<StationServices> services;
        std::unique_ptr<TarnwickVidezerApp> window;
    };
    QTemporaryDir dir;
    // The config folder does not exist yet, so storing the geometry has to create it as well.
    const QString file = dir.filePath(u"config/window-geometry"_s);
    const auto start = [&] {
        auto run = std::make_unique<Run>();
        run->services = std::make_unique<StationServices>(state, run->parts.take());
        run->window = std::make_unique<TarnwickVidezerApp>(state, *run->services, clock);
        // Called before the window is shown: the stored place is applied here, as the checks on
        // the second and fourth run read it without a show().
        run->window->rememberGeometryIn(file);
        return run;
    };
    const auto stored = [&] {
        // A file that is missing or cannot be opened reads as an empty text.
        QFile text(file);
        return text.open(QIODevice::ReadOnly) ? QString::fromUtf8(text.readAll()) : QString();
    };
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect where(screen.topLeft() + QPoint(12, 9), QSize(770, 540));
    // The place must fit the screen to begin with, or a window moved onto the screen would look
    // like one that was not remembered.
    ASSERT_TRUE(screen.contains(where));

    auto first = start();
    first->window->setGeometry(where);
    first->window->show();
    first->window->close();
    EXPECT_EQ(WindowGeometry::fromText(stored()), (WindowGeometry{where, false}));

    auto second = start();
    EXPECT_EQ(second->window->geometry(), where);
    EXPECT_FALSE(second->window->isMaximized());
    second->window->showMaximized();
    second->window->close();
    // While maximised, the file still keeps the normal rectangle next to the flag, so the window
    // has a size to go back to.
    EXPECT_EQ(WindowGeometry::fromText(stored()), (WindowGeometry{where, true}));

    auto third = start();
    EXPECT_TRUE(third->window->windowState().testFlag(Qt::WindowMaximized));
    // Closing writes the file, so this run has to end before the test puts its own text there.
    third->window->close();

    // The monitor it was on is gone: it opens on the screen there is.
    QFile far(file);
    ASSERT_TRUE(far.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Starts 1200 pixels beyond the right edge: on a screen 1920 wide from x = 0, right() is 1919
    // and the window would be at 3119.
    far.write(WindowGeometry{QRect(screen.right() + 1200, 300, 770, 540), false}.toText().toUtf8());
    far.close();
    auto fourth = start();
    // The window is moved until it is wholly visible, and its size is kept.
    EXPECT_TRUE(screen.contains(fourth->window->geometry()));
    EXPECT_EQ(fourth->window->geometry().size(), QSize(770, 540));
    fourth->window->close();
}

// The control that changed the theme is built again in the new colours, and a
// language change builds every text again: the keys still reach the dialog.
TEST_F(TarnwickVidezerAppTest, EscapeClosesTheSettingsAfterAThemeOrLanguageChange)
{
    TarnwickVidezerApp &app = open();
    app.activateWindow();
    // Keyboard focus is given within the active window, so focusWidget() below depends on this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app));
    for (const bool languageChange : {false, true}) {
        SCOPED_TRACE(languageChange ? "language" : "theme");
        QTest::mouseClick(app.shell()->settingsButton(), Qt::LeftButton);
        QPointer<SettingsDialog> dialog = app.findChild<SettingsDialog *>();
        ASSERT_TRUE(dialog);
        auto *general = qobject_cast<GeneralTab *>(dialog->currentTab());
        ASSERT_TRUE(general);
        // The panel is what gets built again while the dialog stays; this pointer turning null
        // marks the rebuild. The segment fetched next goes with the panel and must not be used
        // after that.
        const QPointer<QWidget> before = dialog->panel();
        QPushButton *dark = general->themeControl()->segment(u"dark"_s);
        dark->setFocus(); // as a click gives it on a desktop
        if (languageChange) {
            state.updatePreferredLanguage(u"de"_s);
        } else {
            QTest::mouseClick(dark, Qt::LeftButton);
        }
        ASSERT_TRUE(vztest::waitUntil([&] { return before.isNull(); }));

        // The focused segment has been deleted, so the focus must have been given to something in
        // the dialog; otherwise Escape would not reach it.
        QWidget *focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        EXPECT_TRUE(dialog->isAncestorOf(focused));
        QTest::keyClick(focused, Qt::Key_Escape);
        // The closed dialog is deleted by a posted event, which is delivered here without running
        // the event loop. The next round then finds its own dialog and not this one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(dialog.isNull());
    }
}

TEST_F(TarnwickVidezerAppTest, ThemeChangeKeepsUnsavedWorkflowEdits)
{
    // The stored workflow has one action; the test adds a second in the editor, so the counts 1
    // and 2 tell the stored version from the draft.
    state.addWorkflow(
        Workflow(u"A"_s, u"a"_s, true, {RuleAction(DelayAction{.durationMs = 250}, u"d1"_s)}));
    state.addWorkflow(Workflow(u"B"_s, u"b"_s));
    TarnwickVidezerApp &app = open();
    QTest::mouseClick(app.shell()->navigationEntries()[2], Qt::LeftButton);
    auto *before = qobject_cast<WorkflowsTab *>(app.shell()->currentPage());
    ASSERT_TRUE(before && before->editor());
    uitest::addActionThrough(before->editor()->flow(), 1, u"beep"_s);
    before->editor()->nameField()->setText(u"Unsaved"_s);
    // The open diagnostics are part of the view and not of the draft, and are expected to survive
    // the rebuild as well.
    QTest::mouseClick(before->editor()->diagnosticsToggle(), Qt::LeftButton);
    ASSERT_EQ(before->editor()->draft().actions.size(), 2);

    const QPointer<QWidget> old = before;
    state.updateThemeMode(ThemeMode::dark);
    uitest::settle();
    // The old page is deleted, so the tab and its editor have to be fetched anew.
    auto *tab = qobject_cast<WorkflowsTab *>(app.shell()->currentPage());
    ASSERT_TRUE(tab && tab->editor());
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(tab->tabState().selectedId(), u"a"_s);
    EXPECT_TRUE(tab->tabState().diagnosticsVisible());
    EXPECT_EQ(tab->editor()->nameField()->text(), u"Unsaved"_s);
    ASSERT_EQ(tab->editor()->draft().actions.size(), 2);
    EXPECT_EQ(tab->editor()->flow()->nodes().size(), 2);
    // The draft was carried over to the new page and not quietly saved: the store still has the
    // single action.
    EXPECT_EQ(state.workflows().first().actions.size(), 1);

    // The kept draft saves like any other.
    QTest::mouseClick(tab->editor()->saveButton(), Qt::LeftButton);
    EXPECT_EQ(state.workflows().first().name, u"Unsaved"_s);
    EXPECT_EQ(state.workflows().first().actions.size(), 2);
}

TEST_F(TarnwickVidezerAppTest, ThemeChangeKeepsTheShownBatch)
{
    state.updateBatchesEnabled(true);
    for (const QString &name : {u"A"_s, u"B"_s, u"C"_s}) {
        // createBatch answers with a reason when it refuses, so an empty answer means the batch
        // was made.
        ASSERT_FALSE(state.createBatch(name));
    }
    TarnwickVidezerApp &app = open();
    QTest::mouseClick(app.shell()->navigationEntries()[1], Qt::LeftButton);
    auto *before = qobject_cast<ScansPage *>(app.shell()->currentPage());
    ASSERT_TRUE(before);
    QTabBar *tabs = before->batchBar()->tabBar();
    // The tabs follow the order of creation, so index 2 is C. The last one is chosen because a
    // rebuilt page that fell back to its first tab would then be noticed.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    ASSERT_EQ(before->shownBatch(), u"C"_s);

    const QPointer<QWidget> old = before;
    state.updateThemeMode(ThemeMode::dark);
    // The new page is in place when updateThemeMode() returns, so it is fetched without a wait.
    auto *page = qobject_cast<ScansPage *>(app.shell()->currentPage());
    ASSERT_TRUE(page);
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(page->shownBatch(), u"C"_s);
    // The tab bar is checked besides the page's own value, since the two could come apart when the
    // page is built again.
    EXPECT_EQ(page->batchBar()->tabBar()->currentIndex(), 2);
}

} // namespace
