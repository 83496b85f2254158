/*
 * Drives the real scans page with mouse and key events and checks what its bars, tiles, dialogs
 * and messages show and what reaches the state, the clipboard and the link opener. The base
 * fixture holds the state, a clock that moves only when told, a fake platform and a temporary
 * folder, and builds the page from them on the first call of page(). It also remembers the last
 * dialog opened. The export fixtures add scans to it and then a fake Google service. Where a
 * change reaches the page later, the tests wait for it by condition.
 */
#include "ui/controls/message_bar.h"
#include "ui/scans/export_button.h"
#include "ui/scans/export_progress_dialog.h"
#include "ui/scans/scan_list_model.h"
#include "ui/scans/scan_list_view.h"
#include "ui/scans/scan_tile_delegate.h"
#include "ui/scans/scans_page.h"
#include "ui/scans/scans_page_bars.h"
#include "ui/scans/scans_page_dialogs.h"
#include "ui/scans/tile_lines.h"
#include "ui_test_support.h"

#include "core/base/station_paths.h"
#include "export/export_error.h"
#include "export/fake_google.h"
#include "l10n/app_localizations.h"
#include "platform/fake_platform.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class ScansPageTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Fixes the texts to English before the page is built; a test in another language sets its
        // own before its first call of page().
        AppLocalizations::setLanguageFor(&window, u"en"_s);
        window.resize(900, 640);
    }

    // Builds the page on the first call and returns the same one from then on. This lets a test
    // fill the state, the window's language or the Google options beforehand, so anything the page
    // should find at its start must be set before this or a helper that calls it.
    ScansPage &page()
    {
        if (!m_page) {
            ScansPageServices services{&platform.clipboard, &platform.urlOpener,
                                       StationPaths::under(dir.path()), googleOptions};
            m_page = std::make_unique<ScansPage>(state, clock, services, &window);
            m_page->resize(window.size());
            // Keeps just the newest dialog. The page opens dialogs by itself, so this signal is
            // how the tests get hold of them.
            QObject::connect(m_page.get(), &ScansPage::dialogOpened,
                             [this](QDialog *dialog) { m_dialog = dialog; });
            window.show();
            // Handles the pending show and layout events, so that visibility and geometry can be
            // relied on by the caller.
            QCoreApplication::processEvents();
        }
        return *m_page;
    }

    // Adds a scan straight to the state, past the page, so a page that already exists has to be
    // waited for. The clock moves on one second after each scan: the first is at 14:07:00, the
    // second at 14:07:01. A failed assertion here ends this helper, not the test that called it.
    void add(const QString &batch, const QString &value, const QString &symbology = u"EAN-13"_s)
    {
        AddScanOptions options;
        // Lets a test name a batch without creating it first.
        options.createIfMissing = true;
        ASSERT_FALSE(state.addScan(batch, u"Pixel"_s, value, clock.now(), symbology, options));
        clock.advanceMilliseconds(1000);
    }

    // Waits for the page to pick up the state's announcements.
    bool settled(const std::function<bool()> &done)
    {
        // Gives up after three seconds, so a page that does not follow fails the test instead of
        // hanging it.
        return vztest::waitUntil(done, std::chrono::seconds(3));
    }

    // Null when the dialog has been deleted or when the last one opened is of another type.
    template <typename Dialog> Dialog *dialog() { return qobject_cast<Dialog *>(m_dialog.data()); }

    ScanListView *list() { return page().listView(); }

    // The centre of a part of the tile in `row`, in viewport coordinates.
    QPoint partOf(int row, ScanTileDelegate::Part part, int line = 0)
    {
        ScanTileDelegate *delegate = page().tileDelegate();
        const QRect rowRect = list()->tileRect(row);
        // Uses the delegate's own lines and geometry, so the points follow the font and the tile
        // configuration instead of fixed numbers.
        const TileGeometry g = delegate->geometry(rowRect, row, delegate->linesOf(row));
        switch (part) {
        case ScanTileDelegate::Part::copy:
            // For a line that does not exist, value() returns an empty rectangle rather than
            // reading past the end.
            return g.copyButtons.value(line).center();
        case ScanTileDelegate::Part::chip:
            return g.chip.center();
        case ScanTileDelegate::Part::remove:
            return g.deleteButton.center();
        default:
            // The tile itself is hit at the centre of its first line, away from the icons and the
            // chip.
            return g.lines.value(0).center();
        }
    }

    // Moves the pointer there; a move to where the pointer already is (as a test
    // before may have left it) would send no event.
    void hover(const QPoint &at)
    {
        QTest::mouseMove(list()->viewport(), at + QPoint(1, 1));
        QTest::mouseMove(list()->viewport(), at);
    }

    // Hovers before the click, as a user's pointer would, because the tile reacts to the pointer
    // being over it: the delete icon, for one, fades in on hover.
    void clickTile(int row, ScanTileDelegate::Part part, int line = 0)
    {
        const QPoint at = partOf(row, part, line);
        hover(at);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, at);
    }

    // Holds the press until the list reports the long press: a fixed wait can end
    // before the timer's event is handled on a loaded machine.
    void longPress(int row)
    {
        const QPoint at = partOf(row, ScanTileDelegate::Part::tile);
        // Set up before the press, so that the signal cannot be missed.
        QSignalSpy fired(list(), &ScanListView::longPressed);
        QTest::mousePress(list()->viewport(), Qt::LeftButton, {}, at);
        // An expectation and not an assertion, so that the button is released even if the signal
        // does not come.
        EXPECT_TRUE(fired.wait(10'000));
        QTest::mouseRelease(list()->viewport(), Qt::LeftButton, {}, at);
    }

    // Reads the values through the model, in row order. A row whose scan can no longer be found
    // gives "<stale>", so a comparison fails with a readable list instead of a crash on a null
    // pointer.
    QStringList shownValues()
    {
        QStringList values;
        for (int row = 0; row < page().listModel()->rowCount(); ++row) {
            const ScanEntry *scan = page().listModel()->scanAt(row);
            values.append(scan ? scan->rawValue : u"<stale>"_s);
        }
        return values;
    }

    // Must stay above state, which is constructed with it. The time stands still unless a test or
    // add() advances it.
    FixedClock clock{uitest::local(2026, 3, 5, 14, 7)};
    AppState state{clock};
    FakePlatform platform;
    // Left as it is by most tests; the Google fixture points it at its fake service before the
    // page is built.
    GoogleSheetsOptions googleOptions;
    QTemporaryDir dir;
    QWidget window;
    // Owned here although window is its parent widget. Members are destroyed in reverse order, so
    // the page goes first and removes itself from the window's children. Declared above window, it
    // would be deleted by its parent and then a second time by this pointer.
    std::unique_ptr<ScansPage> m_page;
    // Turns null by itself when the dialog is deleted, so a test can ask for it at any time.
    QPointer<QDialog> m_dialog;
};

// With batches switched off the bar comes and goes with the scans: hidden while there are none,
// shown without tabs once one arrives, hidden again after clearing.
TEST_F(ScansPageTest, BatchesOffShowsNoBarAndEntersIntoTheFirstBatch)
{
    ScansPage &p = page();
    EXPECT_FALSE(p.batchBar()->isVisible());
    add(u"Default"_s, u"111"_s);
    // The batch on screen can still be exported and cleared, without tabs.
    ASSERT_TRUE(settled([&] { return p.listModel()->rowCount() == 1; }));
    EXPECT_TRUE(p.batchBar()->isVisible());
    EXPECT_FALSE(p.batchBar()->tabBar()->isVisible());
    EXPECT_TRUE(p.batchBar()->exportButton()->isVisible());
    EXPECT_TRUE(p.batchBar()->clearButton()->isVisible());
    // With the tabs hidden the button must still sit in the right half of the bar and not slide to
    // the left.
    EXPECT_GT(p.batchBar()->exportButton()->geometry().left(), p.batchBar()->width() / 2);
    EXPECT_FALSE(p.selectionBar()->isVisible());
    EXPECT_FALSE(p.newBatchButton()->isVisible());
    EXPECT_TRUE(p.manualEntryButton()->isVisible());
    EXPECT_EQ(p.manualEntryButton()->toolTip(), u"Enter manually"_s);

    QTest::mouseClick(p.manualEntryButton(), Qt::LeftButton);
    auto *entry = dialog<ManualEntryDialog>();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->titleLabel()->text(), u"Enter Manually"_s);
    // The blanks around the number are dropped before it is stored. After a success the field is
    // emptied and the dialog stays open for the next value.
    QTest::keyClicks(entry->valueField(), u"  4711  "_s);
    QTest::keyClick(entry->valueField(), Qt::Key_Return);
    EXPECT_EQ(entry->messageLabel()->text(), u"Added: 4711"_s);
    EXPECT_TRUE(entry->valueField()->text().isEmpty());
    EXPECT_TRUE(entry->isVisible());

    // A manual entry is marked by its symbology and has no device id; this computer's name stands
    // in as the device.
    const ScanEntry &manual = state.getScans(u"Default"_s)->last();
    EXPECT_EQ(manual.rawValue, u"4711"_s);
    EXPECT_EQ(manual.symbology, u"Manual"_s);
    EXPECT_EQ(manual.deviceId, QString());
    EXPECT_FALSE(manual.scannedAt.isUtc());
    // The computer's name as the kernel keeps it.
    QFile hostName(u"/proc/sys/kernel/hostname"_s);
    ASSERT_TRUE(hostName.open(QIODevice::ReadOnly));
    // The kernel ends the name with a newline, which trimmed() takes off.
    EXPECT_EQ(manual.deviceName, QString::fromUtf8(hostName.readAll()).trimmed());
    ASSERT_TRUE(settled([&] { return p.listModel()->rowCount() == 2; }));
    entry->close();

    QTest::mouseClick(p.batchBar()->clearButton(), Qt::LeftButton);
    auto *ask = dialog<ConfirmDialog>();
    ASSERT_TRUE(ask);
    QTest::mouseClick(ask->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(state.getScans(u"Default"_s)->isEmpty());
    // The clearing is already in the state at this point; the bar follows it later.
    ASSERT_TRUE(settled([&] { return !p.batchBar()->isVisible(); }));
}

struct ManualCase {
    const char *name;
    QString typed;
    QString message;
};

// Takes its parameter through WithParamInterface because the page fixture is already a
// testing::Test; TestWithParam would bring in that base a second time.
class ManualEntryRefusals : public ScansPageTest, public testing::WithParamInterface<ManualCase> {};

// A refusal changes nothing: the batch keeps its one scan, and the typed text stays in the field
// to be corrected.
TEST_P(ManualEntryRefusals, ShowsTheRefusalUnderTheField)
{
    state.updateBatchesEnabled(true);
    // This is the scan that the duplicate case collides with. Added before the page is built, it
    // also provides the batch to enter into.
    add(u"Inbound"_s, u"111"_s);
    ScansPage &p = page();
    QTest::mouseClick(p.manualEntryButton(), Qt::LeftButton);
    auto *entry = dialog<ManualEntryDialog>();
    ASSERT_TRUE(entry);
    // With batches on, the title names the batch that will receive the value, after a middle dot.
    EXPECT_EQ(entry->titleLabel()->text(), u"Enter Manually \u00B7 Inbound"_s);
    QTest::keyClicks(entry->valueField(), GetParam().typed);
    QTest::mouseClick(entry->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(entry->messageLabel()->text(), GetParam().message);
    EXPECT_EQ(state.getScans(u"Inbound"_s)->size(), 1);
    EXPECT_EQ(entry->valueField()->text(), GetParam().typed);
}

// The blank case types three spaces, so it shows that a value is judged after trimming and not by
// its length.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManualEntryRefusals,
    testing::Values(ManualCase{"blank", u"   "_s, u"Enter a barcode value"_s},
                    ManualCase{"duplicate", u"111"_s,
                               u"Duplicate scan: barcode already exists in this batch."_s}),
    [](const auto &info) { return std::string(info.param.name); });

// The state words its refusals for the HTTP API; a dialog says them in the
// window's language.
TEST_F(ScansPageTest, RefusalsAreShownInTheWindowsLanguage)
{
    // Has to come before the first call of page(), as the fixture has set the window to English.
    AppLocalizations::setLanguageFor(&window, u"de"_s);
    state.updateBatchesEnabled(true);
    add(u"Inbound"_s, u"111"_s);
    ScansPage &p = page();
    QTest::mouseClick(p.manualEntryButton(), Qt::LeftButton);
    auto *entry = dialog<ManualEntryDialog>();
    ASSERT_TRUE(entry);
    QTest::keyClicks(entry->valueField(), u"111"_s);
    QTest::mouseClick(entry->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(entry->messageLabel()->text(),
              u"Doppelter Scan: Der Barcode ist in diesem Stapel bereits vorhanden."_s);
    entry->reject();

    QTest::mouseClick(p.newBatchButton(), Qt::LeftButton);
    auto *create = dialog<NewBatchDialog>();
    ASSERT_TRUE(create);
    // Differs from the existing Inbound only in case, which is enough to be refused.
    QTest::keyClicks(create->nameField(), u"inbound"_s);
    QTest::keyClick(create->nameField(), Qt::Key_Return);
    EXPECT_EQ(create->errorLabel()->text(), u"Ein Stapel mit diesem Namen existiert bereits."_s);
}

TEST_F(ScansPageTest, NoBatchShowsTheHintAndOnlyTheNewBatchButton)
{
    // With batches on and none open there is nothing to enter a value into, so manual entry is
    // hidden and only a new batch can be made.
    state.updateBatchesEnabled(true);
    ScansPage &p = page();
    EXPECT_EQ(p.emptyLabel()->text(), u"No batches open. Tap + to create one."_s);
    EXPECT_TRUE(p.emptyLabel()->isVisible());
    EXPECT_TRUE(p.newBatchButton()->isVisible());
    EXPECT_FALSE(p.manualEntryButton()->isVisible());

    // Switched off while the page is on screen: the page has to take the button away and change
    // the hint by itself.
    state.updateBatchesEnabled(false);
    ASSERT_TRUE(settled([&] { return !p.newBatchButton()->isVisible(); }));
    EXPECT_EQ(p.emptyLabel()->text(), u"Waiting for scans..."_s);
}

// Makes three tries in the same dialog: an empty name, a name that differs only in case, and a
// free one. The first two leave it open with an error.
TEST_F(ScansPageTest, NewBatchDialogRefusesAndThenSelectsTheNewTab)
{
    state.updateBatchesEnabled(true);
    ASSERT_FALSE(state.createBatch(u"Inbound"_s));
    ScansPage &p = page();
    QTest::mouseClick(p.newBatchButton(), Qt::LeftButton);
    auto *create = dialog<NewBatchDialog>();
    ASSERT_TRUE(create);
    EXPECT_EQ(create->titleLabel()->text(), u"New Batch"_s);
    EXPECT_EQ(create->confirmButton()->text(), u"Create"_s);

    QTest::mouseClick(create->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(create->errorLabel()->text(), u"Name cannot be empty."_s);
    QTest::keyClicks(create->nameField(), u"INBOUND"_s);
    QTest::keyClick(create->nameField(), Qt::Key_Return);
    EXPECT_EQ(create->errorLabel()->text(), u"A batch with this name already exists."_s);
    EXPECT_TRUE(create->isVisible());

    // The refused name is still in the field, and typing would add to it.
    create->nameField()->clear();
    QTest::keyClicks(create->nameField(), u"Returns"_s);
    QTest::keyClick(create->nameField(), Qt::Key_Return);
    // The new batch goes to the end, here index 1. State, selected index, tab and shown batch must
    // all agree on it.
    EXPECT_EQ(state.batchNames(), (QStringList{u"Inbound"_s, u"Returns"_s}));
    EXPECT_EQ(p.pageState().selectedBatch(), 1);
    EXPECT_EQ(p.batchBar()->tabBar()->currentIndex(), 1);
    EXPECT_EQ(p.shownBatch(), u"Returns"_s);
    EXPECT_EQ(p.emptyLabel()->text(), u"Waiting for scans..."_s);
}

// Starts with A, B and C at tabs 0, 1 and 2 and closes them one by one, watching that the
// selection follows the batch and not its index.
TEST_F(ScansPageTest, TabsSelectAndCloseAroundTheSelectedBatch)
{
    state.updateBatchesEnabled(true);
    add(u"A"_s, u"1"_s);
    // Made without a scan, so that there is one batch that may close without a question.
    ASSERT_FALSE(state.createBatch(u"B"_s));
    add(u"C"_s, u"3"_s);
    ScansPage &p = page();
    QTabBar *tabs = p.batchBar()->tabBar();
    ASSERT_EQ(tabs->count(), 3);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    EXPECT_EQ(p.shownBatch(), u"C"_s);
    EXPECT_TRUE(p.batchBar()->exportButton()->isVisible());
    EXPECT_TRUE(p.batchBar()->clearButton()->isVisible());

    // An empty batch closes without asking; C stays selected.
    QTest::mouseClick(p.batchBar()->closeMark(1), Qt::LeftButton);
    // No dialog has been opened in this test so far, so null here means that the page did not ask.
    EXPECT_FALSE(m_dialog);
    EXPECT_EQ(state.batchNames(), (QStringList{u"A"_s, u"C"_s}));
    EXPECT_EQ(p.shownBatch(), u"C"_s);
    // The index falls from 2 to 1 because a tab to its left went away; the batch is the same.
    EXPECT_EQ(tabs->currentIndex(), 1);

    // A batch with scans asks first; Cancel keeps it.
    QTest::mouseClick(p.batchBar()->closeMark(0), Qt::LeftButton);
    auto *ask = dialog<ConfirmDialog>();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->titleLabel()->text(), u"Close batch?"_s);
    EXPECT_EQ(ask->confirmButton()->text(), u"Close Batch"_s);
    // The body text is looked for among all the labels of the dialog, wherever the layout puts it.
    const QList<QLabel *> labels = ask->findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel *l) {
        return l->text() == u"This will delete \"A\" and all its scans. This cannot be undone."_s;
    }));
    QTest::mouseClick(ask->dismissButton(), Qt::LeftButton);
    EXPECT_EQ(state.batchNames().size(), 2);

    // Opens a new dialog. The pointer from above belongs to the cancelled one, so the dialog is
    // fetched again.
    QTest::mouseClick(p.batchBar()->closeMark(0), Qt::LeftButton);
    QTest::mouseClick(dialog<ConfirmDialog>()->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(state.batchNames(), QStringList{u"C"_s});
    EXPECT_EQ(p.shownBatch(), u"C"_s);

    // Closing the selected and last batch leaves the page empty.
    QTest::mouseClick(p.batchBar()->closeMark(0), Qt::LeftButton);
    QTest::mouseClick(dialog<ConfirmDialog>()->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(state.batchNames().isEmpty());
    EXPECT_EQ(p.emptyLabel()->text(), u"No batches open. Tap + to create one."_s);
    EXPECT_FALSE(p.manualEntryButton()->isVisible());
    EXPECT_TRUE(p.newBatchButton()->isVisible());
}

TEST_F(ScansPageTest, BatchesDisappearingElsewhereSelectTheLast)
{
    // The batch is removed through the state, not through its close mark. C was at index 2, and
    // with two batches left the last valid index is 1, which is B.
    state.updateBatchesEnabled(true);
    add(u"A"_s, u"1"_s);
    add(u"B"_s, u"2"_s);
    add(u"C"_s, u"3"_s);
    ScansPage &p = page();
    QTest::mouseClick(p.batchBar()->tabBar(), Qt::LeftButton, {},
                      p.batchBar()->tabBar()->tabRect(2).center());
    // Puts a tick on a scan of C, so that the test can show the ticks going away together with
    // their batch.
    longPress(0);
    ASSERT_TRUE(p.pageState().selectionMode());
    state.deleteBatch(u"C"_s);
    ASSERT_TRUE(settled([&] { return p.shownBatch() == u"B"_s; }));
    EXPECT_FALSE(p.pageState().selectionMode());
    EXPECT_EQ(shownValues(), QStringList{u"2"_s});
}

TEST_F(ScansPageTest, SelectionModeByLongPressTapsAndDeletes)
{
    state.updateBatchesEnabled(true);
    for (const QString &value : {u"1"_s, u"2"_s, u"3"_s, u"4"_s}) {
        add(u"A"_s, value);
    }
    ScansPage &p = page();
    // Row 1 holds the value 2, which becomes the first ticked scan.
    longPress(1);
    ASSERT_TRUE(p.pageState().selectionMode());
    EXPECT_EQ(p.pageState().selectedScans().size(), 1);
    EXPECT_TRUE(p.selectionBar()->isVisible());
    EXPECT_FALSE(p.batchBar()->isVisible());
    EXPECT_FALSE(p.manualEntryButton()->isVisible());
    EXPECT_EQ(p.selectionBar()->countLabel()->text(), u"1 selected"_s);
    EXPECT_EQ(p.selectionBar()->deleteButton()->text(), u"Delete (1)"_s);

    // Adds rows 3 and 0, so the values 2, 4 and 1 are ticked. The next tap on row 0 takes 1 out
    // again, which leaves 2 and 4 to be deleted.
    clickTile(3, ScanTileDelegate::Part::tile);
    clickTile(0, ScanTileDelegate::Part::tile);
    EXPECT_EQ(p.selectionBar()->countLabel()->text(), u"3 selected"_s);
    clickTile(0, ScanTileDelegate::Part::tile);
    EXPECT_EQ(p.selectionBar()->deleteButton()->text(), u"Delete (2)"_s);

    // The selection is deleted at once, without a question, and the values 1 and 3 remain.
    QTest::mouseClick(p.selectionBar()->deleteButton(), Qt::LeftButton);
    EXPECT_FALSE(p.pageState().selectionMode());
    EXPECT_EQ(shownValues(), (QStringList{u"1"_s, u"3"_s}));
    EXPECT_EQ(state.getScans(u"A"_s)->size(), 2);

    // Unticking the last scan leaves; so does Cancel.
    longPress(0);
    clickTile(0, ScanTileDelegate::Part::tile);
    EXPECT_FALSE(p.pageState().selectionMode());
    longPress(1);
    QTest::mouseClick(p.selectionBar()->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(p.pageState().selectionMode());
    EXPECT_TRUE(p.batchBar()->isVisible());
}

// Clearing keeps the batch and removes its scans. With nothing left to export or clear, both
// buttons disappear from the bar.
TEST_F(ScansPageTest, ClearBatchAsksAndEmptiesTheBatch)
{
    state.updateBatchesEnabled(true);
    add(u"A"_s, u"1"_s);
    add(u"A"_s, u"2"_s);
    ScansPage &p = page();
    QTest::mouseClick(p.batchBar()->clearButton(), Qt::LeftButton);
    auto *ask = dialog<ConfirmDialog>();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->titleLabel()->text(), u"Clear batch?"_s);
    EXPECT_EQ(ask->confirmButton()->text(), u"Clear"_s);
    QTest::mouseClick(ask->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(state.getScans(u"A"_s)->isEmpty());
    // The dialog acts on the state directly; the hint appears once the page has followed.
    ASSERT_TRUE(settled([&] { return p.emptyLabel()->isVisible(); }));
    EXPECT_EQ(p.emptyLabel()->text(), u"Waiting for scans..."_s);
    EXPECT_FALSE(p.batchBar()->clearButton()->isVisible());
    EXPECT_FALSE(p.batchBar()->exportButton()->isVisible());
}

// The copy icon is found where it is drawn, not where the delegate says it is:
// with a scroll bar the list once painted rows narrower than it hit-tested them.
TEST_F(ScansPageTest, TheCopyIconReactsWhereItIsDrawn)
{
    // Enough tiles to need a scroll bar, which takes width from the viewport and so moves the
    // icon.
    for (int i = 0; i < 30; ++i) {
        add(u"A"_s, u"v%1"_s.arg(i));
    }
    ScansPage &p = page();
    ASSERT_TRUE(settled([&] { return list()->verticalScrollBar()->isVisible(); }));
    // The bar changes the width of the rows, and that layout has to be done before the tiles are
    // measured and grabbed.
    QCoreApplication::processEvents();
    // Used only for the outer edges of the tile; the place of the icon comes from the pixels.
    const QRect tile =
        p.tileDelegate()->geometry(list()->tileRect(0), 0, p.tileDelegate()->linesOf(0)).tile;
    const int y = partOf(0, ScanTileDelegate::Part::copy).y();
    // Pixels are read with widget coordinates below, which fits as long as one widget unit is one
    // pixel.
    const QImage shown = list()->viewport()->grab().toImage();
    // A point near the lower edge, halfway across, stands for the tile's plain colour.
    const QColor background = shown.pixelColor(tile.center().x(), tile.bottom() - 3);
    // The rightmost mark on the first line inside the tile's border is the icon.
    int right = -1;
    // Both ends stay at -1 until a marked column is found, so a tile without an icon fails the
    // check after the loop.
    int left = -1;
    // Walks left from just inside the border. A column is marked if any of seven pixels around the
    // middle of the line differs from the background. Gaps of up to three columns belong to the
    // icon: with the last mark at 800, columns 799 to 797 are passed over, and 796 ends the search
    // because 800 - 796 is more than 3.
    for (int x = tile.right() - 3; x > tile.center().x(); --x) {
        bool marked = false;
        for (int dy = -3; dy <= 3; ++dy) {
            marked = marked || shown.pixelColor(x, y + dy) != background;
        }
        if (marked) {
            // The right end is set once, at the first mark; the left end moves with each further
            // one.
            right = right < 0 ? x : right;
            left = x;
        } else if (right >= 0 && left - x > 3) {
            break;
        }
    }
    ASSERT_GT(right, left);
    // Tries a quarter and half of the way across; an icon from 800 to 820 is clicked at 805 and
    // 810. The quarter point matters because a hit area computed for a wider row lies too far
    // right and misses the icon's left part first.
    for (const int x : {left + (right - left) / 4, (left + right) / 2}) {
        // Emptied for each point, so that one click must give exactly one copy.
        platform.clipboard.texts.clear();
        hover(QPoint(x, y));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, QPoint(x, y));
        EXPECT_EQ(platform.clipboard.texts.size(), 1)
            << "x " << x << " icon " << left << ".." << right;
        EXPECT_EQ(list()->viewport()->cursor().shape(), Qt::PointingHandCursor);
    }
}

TEST_F(ScansPageTest, CopyButtonCopiesForCopyAndShowsACheckForTwoSeconds)
{
    const QString gs = QString(QChar(0x1D));
    add(u"A"_s, u"01"_s + gs + u"17"_s);
    ScansPage &p = page();
    ASSERT_EQ(p.listModel()->rowCount(), 1);
    const QList<TileLine> lines = p.tileDelegate()->linesOf(0);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0].text, u"01[GS]17"_s);

    clickTile(0, ScanTileDelegate::Part::copy);
    // The clipboard gets the real separator character although the tile shows it as [GS].
    EXPECT_EQ(platform.clipboard.texts, QStringList{u"01"_s + gs + u"17"_s});
    const QString id = p.listModel()->scanId(0);
    // The animation is worked out from the fixture's clock, so moving it by exactly the fade time
    // gives full progress without any real waiting.
    clock.advanceMilliseconds(TileInteraction::copyFadeMs);
    EXPECT_EQ(p.interaction()->copyProgress(id, lines[0].fieldId), 1.0);

    // The check survives a new scan arriving (the tile is found by its id).
    add(u"A"_s, u"02"_s);
    ASSERT_TRUE(settled([&] { return p.listModel()->rowCount() == 2; }));
    EXPECT_EQ(p.interaction()->copyProgress(id, lines[0].fieldId), 1.0);
    // Covers the whole time the check is held plus its fade, so it ends at 0 from wherever in the
    // hold it starts.
    clock.advanceMilliseconds(TileInteraction::copyConfirmMs + TileInteraction::copyFadeMs);
    EXPECT_EQ(p.interaction()->copyProgress(id, lines[0].fieldId), 0.0);
    // Copying must leave the stored value as it was scanned.
    EXPECT_EQ(state.getScans(u"A"_s)->first().rawValue, u"01"_s + gs + u"17"_s);

    // "remove" copies without the separator.
    state.updateSeparatorDisplay(u"remove"_s);
    // The copy text comes with the resolved lines, so the click waits until they have been made
    // anew.
    ASSERT_TRUE(settled([&] { return p.tileDelegate()->linesOf(0).value(0).text == u"0117"_s; }));
    clickTile(0, ScanTileDelegate::Part::copy);
    EXPECT_EQ(platform.clipboard.texts.last(), u"0117"_s);
}

TEST_F(ScansPageTest, DeleteIconOnlyWhileHoveredDeletesAtOnce)
{
    add(u"A"_s, u"1"_s);
    add(u"A"_s, u"2"_s);
    ScansPage &p = page();
    const QString second = p.listModel()->scanId(1);
    const QPoint remove = partOf(1, ScanTileDelegate::Part::remove);
    // Rests the pointer on the other tile first, so that the icon of the second one starts out
    // invisible.
    hover(partOf(0, ScanTileDelegate::Part::tile));
    EXPECT_EQ(p.interaction()->deleteOpacity(second), 0.0);
    hover(remove);
    // The hovered tile is known by its scan id, while the pointer itself only hits a row.
    EXPECT_EQ(p.interaction()->hoveredScan(), second);
    clock.advanceMilliseconds(TileInteraction::hoverFadeMs);
    EXPECT_EQ(p.interaction()->deleteOpacity(second), 1.0);
    // The pointer is already there and the fade is complete, so a plain click is enough. It
    // deletes without a dialog.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, remove);
    EXPECT_EQ(state.getScans(u"A"_s)->size(), 1);
    EXPECT_EQ(state.getScans(u"A"_s)->first().rawValue, u"1"_s);
}

TEST_F(ScansPageTest, LastTileScrollsClearOfTheFloatingButtons)
{
    state.updateBatchesEnabled(true);
    for (int i = 0; i < 30; ++i) {
        add(u"A"_s, QString::number(1000 + i));
    }
    ScansPage &p = page();
    ASSERT_TRUE(p.newBatchButton()->isVisible() && p.manualEntryButton()->isVisible());
    QScrollBar *bar = list()->verticalScrollBar();
    // Scrolls to the end, where the room kept below the last tile should lift it above the
    // buttons.
    bar->setValue(bar->maximum());
    const int last = p.listModel()->rowCount() - 1;
    // Taken after scrolling, as the point moves with the scroll position.
    const QPoint remove = partOf(last, ScanTileDelegate::Part::remove);
    // The tile is given in viewport coordinates and the buttons in those of the page, so the tile
    // is shifted before they are compared.
    const QRect tile = list()->tileRect(last).translated(list()->viewport()->mapTo(&p, QPoint()));
    EXPECT_LT(tile.bottom(), p.manualEntryButton()->geometry().top());
    EXPECT_LT(tile.bottom(), p.newBatchButton()->geometry().top());

    // Its delete icon takes the click instead of the button over it.
    hover(remove);
    clock.advanceMilliseconds(TileInteraction::hoverFadeMs);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, remove);
    // Value 1029 in the last row is gone, which makes 1028 the last of 29.
    EXPECT_EQ(state.getScans(u"A"_s)->size(), 29);
    EXPECT_EQ(state.getScans(u"A"_s)->last().rawValue, u"1028"_s);

    // At the bottom, new scans are still followed.
    ASSERT_TRUE(settled([&] { return p.listModel()->rowCount() == 29; }));
    // The deletion shortened the list, so the bar is put at its new end first; following applies
    // to a list that stands at the bottom.
    bar->setValue(bar->maximum());
    add(u"A"_s, u"2000"_s);
    ASSERT_TRUE(settled([&] { return p.listModel()->rowCount() == 30; }));
    // The scroll range grows with the layout and can lag behind the row count, so it gets a wait
    // of its own.
    ASSERT_TRUE(settled([&] { return bar->value() == bar->maximum(); }));
    const QRect newest = list()->tileRect(29).translated(list()->viewport()->mapTo(&p, QPoint()));
    EXPECT_LT(newest.bottom(), p.manualEntryButton()->geometry().top());
}

// Around the length at which the tiles alone fit but not with the room below
// them, the list once laid itself out without end (its scroll bar hid and showed
// again and again) and froze the page.
TEST_F(ScansPageTest, EveryListLengthLetsTheLastTileScrollClear)
{
    state.updateBatchesEnabled(true);
    add(u"A"_s, u"1000"_s);
    ScansPage &p = page();
    QScrollBar *bar = list()->verticalScrollBar();
    // Grows the list by one tile at a time through every length from 1 to 12, so the critical
    // length need not be worked out from the height of a tile.
    for (int count = 1; count <= 12; ++count) {
        // Adds the current length to the message of any failure below.
        SCOPED_TRACE(count);
        if (count > 1) {
            add(u"A"_s, QString::number(1000 + count));
        }
        ASSERT_TRUE(settled([&] { return p.listModel()->rowCount() == count; }));
        // Selection mode hides the buttons and takes the room away; leaving it
        // brings both back.
        longPress(0);
        QTest::mouseClick(p.selectionBar()->cancelButton(), Qt::LeftButton);
        // Lets the layout that follows the return of the buttons finish, so that the maximum read
        // next is the final one.
        QCoreApplication::processEvents();
        bar->setValue(bar->maximum());
        const QRect tile =
            list()->tileRect(count - 1).translated(list()->viewport()->mapTo(&p, QPoint()));
        EXPECT_LT(tile.bottom(), p.manualEntryButton()->geometry().top());
    }
}

// Tiles that end above the buttons fit: the room below them is for scrolling a
// covered tile clear, not a reason for a scroll bar of its own.
TEST_F(ScansPageTest, AScrollBarOnlyWhenTheButtonsWouldCoverTheLastTile)
{
    state.updateBatchesEnabled(true);
    for (int i = 0; i < 3; ++i) {
        add(u"A"_s, QString::number(1000 + i));
    }
    ScansPage &p = page();
    ASSERT_TRUE(settled([&] { return p.listModel()->rowCount() == 3; }));
    QScrollBar *bar = list()->verticalScrollBar();
    // Indexed by whether the tile was covered. Both entries must end up true, or the heights tried
    // would say nothing about the point where the bar appears.
    bool sawBoth[2] = {false, false};
    // The three tiles stay as they are while the page's lower edge moves down in steps of two
    // pixels, taking the buttons with it.
    for (int height = 480; height <= 680; height += 2) {
        SCOPED_TRACE(height);
        p.resize(p.width(), height);
        QCoreApplication::processEvents();
        // Whether the tile is covered is judged with the list at its top, not as scrolling has
        // left it.
        bar->setValue(0);
        const QRect tile = list()->tileRect(2).translated(list()->viewport()->mapTo(&p, QPoint()));
        // bottom() is the last pixel row of the tile and top() the first of the button. Equal
        // values therefore mean one shared row, which counts as covered.
        const bool covered = tile.bottom() >= p.manualEntryButton()->geometry().top();
        EXPECT_EQ(bar->isVisible(), covered);
        sawBoth[covered] = true;
    }
    EXPECT_TRUE(sawBoth[0] && sawBoth[1]) << "the heights tried miss the edge";
}

struct ChipCase {
    const char *name;
    QString value;
    // Keys of the scan actions that are switched off before the scan arrives.
    QStringList disabled;
    // Whether the tile shows a chip at all, which is separate from whether a click on it opens
    // something.
    bool chip;
    QString opened; // empty: a click opens nothing
};

class ActionChips : public ScansPageTest, public testing::WithParamInterface<ChipCase> {};

// Separates chips that act from chips that only tell the kind of content. Links and mail get the
// hand cursor and go to the opener; phone, wifi and calendar keep the arrow and open nothing.
TEST_P(ActionChips, ShowsChipAndLaunchesOnlyLinksAndMail)
{
    const ChipCase &c = GetParam();
    for (const QString &key : c.disabled) {
        state.toggleScanAction(key, false);
    }
    add(u"A"_s, c.value, u"QR"_s);
    ScansPage &p = page();
    ASSERT_EQ(p.listModel()->rowCount(), 1);
    EXPECT_EQ(p.listModel()->showsChip(0), c.chip);
    // Without a chip there is no place to click, and the remaining checks do not apply.
    if (!c.chip) {
        return;
    }
    const QPoint chip = partOf(0, ScanTileDelegate::Part::chip);
    hover(chip);
    const bool launchable = isLaunchable(p.listModel()->actionType(0));
    EXPECT_EQ(list()->viewport()->cursor().shape(),
              launchable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, chip);
    if (c.opened.isEmpty()) {
        EXPECT_TRUE(platform.urlOpener.opened.isEmpty());
    } else {
        ASSERT_EQ(platform.urlOpener.opened.size(), 1);
        // Compares the encoded form, so that a wrong or doubled percent encoding shows up.
        EXPECT_EQ(platform.urlOpener.opened[0].toEncoded(), c.opened.toUtf8());
    }
    // A link that opens nothing says so; an indicator is no link.
    const bool failed = launchable && c.opened.isEmpty();
    // An error is expected only if the type can be launched and the case still opens nothing, as
    // for the address with a space in its host name. A phone or wifi chip must leave the message
    // bar empty.
    EXPECT_EQ(p.messageBar()->text(), failed ? u"Couldn't open \"%1\"."_s.arg(c.value) : QString());
    EXPECT_EQ(p.messageBar()->isError(), failed);
}

// Each switch works on its own kind: with url off the link loses its chip, while the phone number
// keeps its one. Spaces in the path and the query both become %20, and a bare mail address gets
// the mailto scheme.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActionChips,
    testing::Values(
        ChipCase{"url", u"https://example.com/p/1"_s, {}, true, u"https://example.com/p/1"_s},
        ChipCase{"url_disabled", u"https://example.com/p/1"_s, {u"url"_s}, false, {}},
        ChipCase{"url_needing_encoding",
                 u"https://example.com/a b?q=1 2"_s,
                 {},
                 true,
                 u"https://example.com/a%20b?q=1%202"_s},
        ChipCase{"url_not_a_valid_uri", u"http://exa mple.com/%zz"_s, {}, true, {}},
        ChipCase{"mailbox", u"ann@example.com"_s, {}, true, u"mailto:ann@example.com"_s},
        ChipCase{"phone_indicator_only", u"tel:+4930123"_s, {}, true, {}},
        ChipCase{"phone_disabled_other_kind_on", u"tel:+4930123"_s, {u"url"_s}, true, {}},
        ChipCase{"wifi", u"WIFI:S:home;T:WPA;;"_s, {}, true, {}},
        ChipCase{"wifi_disabled", u"WIFI:S:home;T:WPA;;"_s, {u"wifi"_s}, false, {}},
        ChipCase{"calendar", u"BEGIN:VEVENT"_s, {}, true, {}},
        ChipCase{"plain_number", u"4012345678901"_s, {}, false, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScansPageTest, ALinkTheDesktopRefusesIsReported)
{
    // The fake opener still records the address but reports that nothing took it.
    platform.urlOpener.takes = false;
    // The link has 20 + 100 characters. The message shows the first 79 and an ellipsis, 80 in all,
    // so that a long address cannot fill the bar.
    const QString link = u"https://example.com/"_s + QString(100, u'x');
    add(u"A"_s, link, u"QR"_s);
    page();
    clickTile(0, ScanTileDelegate::Part::chip);
    EXPECT_EQ(platform.urlOpener.opened.size(), 1);
    EXPECT_EQ(page().messageBar()->text(),
              u"Couldn't open \"%1\"."_s.arg(link.left(79) + QChar(0x2026)));
    EXPECT_TRUE(page().messageBar()->isError());
}

TEST_F(ScansPageTest, TileLinesFollowTheTileConfiguration)
{
    TileConfig config;
    config.fields = {TileField::builtIn(TileBuiltInField::scanCount, true, false),
                     TileField::builtIn(TileBuiltInField::rawValue, true, true),
                     TileField::workflow(u"w1"_s, u"Lookup"_s, u"Price"_s, true, false)};
    state.updateTileConfig(config);
    // Without this, the second 42 would be refused as a duplicate instead of raising the count.
    state.updateAllowDuplicateScans(true);
    add(u"A"_s, u"42"_s);
    ScansPage &p = page();
    // Three fields are configured, but a count of 1 and a workflow without output give no line, so
    // only the value is shown.
    EXPECT_EQ(p.tileDelegate()->linesOf(0).size(), 1);

    // A repeat and a workflow output add lines; every tile has room for all three.
    add(u"A"_s, u"42"_s);
    // The repeat raised the count of the existing scan, so the output is stored for the same id in
    // row 0.
    state._recordOutput(p.listModel()->scanId(0), u"w1"_s, u"9.99"_s);
    ASSERT_TRUE(settled([&] { return p.tileDelegate()->linesOf(0).size() == 3; }));
    const QList<TileLine> lines = p.tileDelegate()->linesOf(0);
    QStringList texts;
    for (const TileLine &line : lines) {
        texts.append(line.text);
    }
    EXPECT_EQ(texts, (QStringList{u"\u00D72"_s, u"42"_s, u"Price: 9.99"_s}));
    const TileGeometry g = p.tileDelegate()->geometry(list()->tileRect(0), 0, lines);
    // Each line must lie fully inside the tile; the y position in the message tells which one does
    // not.
    for (const QRect &line : g.lines) {
        EXPECT_TRUE(g.tile.contains(line)) << line.y();
    }
}

TEST_F(ScansPageTest, AppendingKeepsScrollAndSelection)
{
    state.updateBatchesEnabled(true);
    for (int i = 0; i < 60; ++i) {
        add(u"A"_s, QString::number(1000 + i));
    }
    ScansPage &p = page();
    QScrollBar *bar = list()->verticalScrollBar();
    // Without a range to scroll in, the checks on the position below would pass for nothing.
    ASSERT_GT(bar->maximum(), 0);
    // Half way down, because a list that stands at its end would follow new scans.
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    // Picks the row under a point on screen, since the rows near the top of the list are scrolled
    // out of sight.
    longPress(list()->indexAt(QPoint(40, 40)).row());
    ASSERT_TRUE(p.pageState().selectionMode());
    EXPECT_EQ(bar->value(), scrolled); // pressing a tile does not scroll to it
    const QSet<QString> selected = p.pageState().selectedScans();

    for (int i = 0; i < 5; ++i) {
        add(u"A"_s, QString::number(2000 + i));
    }
    ASSERT_TRUE(settled([&] { return p.listModel()->rowCount() == 65; }));
    // Lets any late layout run, so that a jump of the list would be seen by the next check.
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_TRUE(p.pageState().selectionMode());
    EXPECT_EQ(p.pageState().selectedScans(), selected);
    EXPECT_EQ(shownValues().last(), u"2004"_s);
}

// One value is far too long, the other mixes right-to-left letters, stacked accents, joined emoji
// and control characters. Both must draw in a tile of the usual height and stay unchanged in the
// state.
TEST_F(ScansPageTest, HostileValuesDrawOnOneTileWithoutChangingStorage)
{
    const QString huge = QString(100000, u'8');
    QString mixed =
        u"\u05E9\u05DC\u05D5\u05DD e\u0301\u0301 \U0001F600\U0001F469\u200D\U0001F4BB "_s;
    // Appended one by one, so that the null character becomes part of the string instead of ending
    // it.
    for (char16_t c : {u'\x1D', u'\x1E', u'\x04', u'\x1C', u'\n', u'\r', u'\t', u'\0'}) {
        mixed.append(QChar(c));
    }
    add(u"A"_s, huge);
    add(u"A"_s, mixed);
    ScansPage &p = page();
    ASSERT_EQ(p.listModel()->rowCount(), 2);
    const QImage image = list()->viewport()->grab().toImage();
    EXPECT_FALSE(image.isNull());
    // One tile per value, each as high as any other single-value tile.
    auto tileHeight = [&](int row) {
        return p.tileDelegate()
            ->geometry(list()->tileRect(row), row, p.tileDelegate()->linesOf(row))
            .tile.height();
    };
    // Neither the 100000 digits nor the line breaks may make a tile higher, since a value is shown
    // on a single line.
    EXPECT_EQ(tileHeight(0), tileHeight(1));
    clickTile(0, ScanTileDelegate::Part::copy);
    // Only the display is shortened; the copy holds the whole value.
    EXPECT_EQ(platform.clipboard.texts.last().size(), 100000);
    EXPECT_EQ(state.getScans(u"A"_s)->at(0).rawValue, huge);
    EXPECT_EQ(state.getScans(u"A"_s)->at(1).rawValue, mixed);
}

// ---- export ---------------------------------------------------------------------

class ScansPageExport : public ScansPageTest {
protected:
    void SetUp() override
    {
        ScansPageTest::SetUp();
        // The state may bring configurations of its own. They are removed, so that each test has
        // only those it adds.
        for (const ExportConfig &config : state.exportConfigs()) {
            state.removeExportConfig(config.id);
        }
        state.updateBatchesEnabled(true);
        // Contains a comma and quotes, so that the file and the sheet show how each of them treats
        // such a value.
        add(u"A"_s, u"1,\"2\""_s);
        add(u"A"_s, u"3"_s);
    }

    // Exports just the raw value, which keeps the expected content short enough to write out in
    // full.
    static ExportConfig config(const QString &name, ExportFormat format = ExportFormat::csv)
    {
        return ExportConfig(name, {ExportColumn::builtIn(BuiltInColumnType::rawValue)}, format);
    }

    // Builds the page if there is none yet, so a test sets up its configurations before calling
    // this.
    ExportButton *button() { return page().batchBar()->exportButton(); }
};

TEST_F(ScansPageExport, WithoutConfigurationsTheButtonIsGreyAndIdle)
{
    EXPECT_EQ(button()->toolTip(), u"No export configs – set up in Settings > Export"_s);
    // Shows that the button itself swallows the click, and not some later check in the page.
    QSignalSpy requested(button(), &ExportButton::exportRequested);
    QTest::mouseClick(button(), Qt::LeftButton);
    EXPECT_EQ(requested.size(), 0);
    EXPECT_EQ(page().runningExports(), 0);
}

TEST_F(ScansPageExport, OneConfigurationWritesTheFileAndShowOpensItsFolder)
{
    state.addExportConfig(config(u"Q3: in/out?"_s));
    ScansPage &p = page();
    EXPECT_EQ(button()->toolTip(), u"Export"_s);
    QTest::mouseClick(button(), Qt::LeftButton);
    // The message appears when the export has ended, so waiting for it also waits for the file.
    ASSERT_TRUE(settled([&] { return !p.messageBar()->text().isEmpty(); }));
    const QString folder = StationPaths::under(dir.path()).exportsDir;
    // The colon, slash and question mark of the name turn into underscores, and another one joins
    // the time. The clock began at 14:07:00 and the two scans of the setup moved it by a second
    // each, hence 140702.
    const QString path = QDir(folder).filePath(u"Q3_ in_out__20260305_140702.csv"_s);
    EXPECT_EQ(p.messageBar()->text(), u"Exported to "_s + path);
    EXPECT_FALSE(p.messageBar()->isError());
    EXPECT_FALSE(p.messageBar()->hideTimer().isActive()); // stays until dismissed
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A field with commas or quotes is put in quotes and its inner quotes are doubled, so 1,"2"
    // becomes "1,""2""". The plain 3 stays bare.
    EXPECT_EQ(file.readAll(), QByteArray("Barcode\n\"1,\"\"2\"\"\"\n3\n"));

    EXPECT_EQ(p.messageBar()->actionButton()->text(), u"Show"_s);
    QTest::mouseClick(p.messageBar()->actionButton(), Qt::LeftButton);
    // Using the action also dismisses the message.
    EXPECT_TRUE(p.messageBar()->text().isEmpty());
    ASSERT_EQ(platform.urlOpener.opened.size(), 1);
    // The folder is opened, not the exported file.
    EXPECT_EQ(platform.urlOpener.opened[0], QUrl::fromLocalFile(folder));
}

TEST_F(ScansPageExport, ShowSaysWhereTheFileIsWhenNothingOpensTheFolder)
{
    platform.urlOpener.takes = false;
    state.addExportConfig(config(u"Stock"_s));
    ScansPage &p = page();
    QTest::mouseClick(button(), Qt::LeftButton);
    ASSERT_TRUE(settled([&] { return !p.messageBar()->text().isEmpty(); }));
    QTest::mouseClick(p.messageBar()->actionButton(), Qt::LeftButton);
    const QString folder = StationPaths::under(dir.path()).exportsDir;
    EXPECT_EQ(platform.urlOpener.opened.size(), 1);
    // Replaces the success message with one that names the folder, so the file can still be found
    // by hand. It stays until dismissed and offers no button to try again.
    EXPECT_EQ(p.messageBar()->text(),
              u"Couldn't open the folder. Find the file in "_s + QDir::toNativeSeparators(folder));
    EXPECT_TRUE(p.messageBar()->isError());
    EXPECT_FALSE(p.messageBar()->hideTimer().isActive());
    EXPECT_FALSE(p.messageBar()->actionButton()->isVisible());
}

TEST_F(ScansPageExport, FailureShowsTheErrorOnRedForSixSeconds)
{
    state.addExportConfig(config(u"Stock"_s));
    // The exports folder cannot be made: a file stands in its way.
    QFile blocker(StationPaths::under(dir.path()).exportsDir);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    // Closing leaves an empty file under the name that the folder needs.
    blocker.close();
    ScansPage &p = page();
    QTest::mouseClick(button(), Qt::LeftButton);
    ASSERT_TRUE(settled([&] { return !p.messageBar()->text().isEmpty(); }));
    EXPECT_TRUE(p.messageBar()->text().startsWith(u"Export failed: "_s));
    // The reason after the prefix depends on the system, so the test only asks that there is one.
    EXPECT_GT(p.messageBar()->text().size(), u"Export failed: "_s.size());
    EXPECT_TRUE(p.messageBar()->isError());
    // The bar has one timer for all messages, so its interval tells which kind of message started
    // it.
    EXPECT_EQ(p.messageBar()->hideTimer().interval(), ScansPage::exportFailedMs);
    EXPECT_TRUE(p.messageBar()->hideTimer().isActive());
}

TEST_F(ScansPageExport, SeveralConfigurationsOfferAMenu)
{
    state.addExportConfig(config(u"Stock"_s));
    state.addExportConfig(config(u"Sheet"_s, ExportFormat::googleSheets));
    ScansPage &p = page();
    // Queued before the click, because an open menu can keep the click from returning; the menu is
    // then worked from the event loop.
    QTimer::singleShot(0, [] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        ASSERT_EQ(menu->actions().size(), 2);
        EXPECT_TRUE(menu->actions()[0]->text().startsWith(u"Stock"_s));
        // Picks the second entry, the sheet export. Triggering an action does not close its menu,
        // so that is done separately.
        menu->actions()[1]->trigger();
        menu->close();
    });
    QTest::mouseClick(button(), Qt::LeftButton);
    // Without a Google account the sheet export asks to connect first.
    ASSERT_TRUE(settled([&] { return !p.messageBar()->text().isEmpty(); }));
    EXPECT_EQ(p.messageBar()->text(), u"Connect your Google account in Settings > Export first."_s);
    EXPECT_EQ(p.messageBar()->hideTimer().interval(), ScansPage::googleConnectFirstMs);
}

class ScansPageGoogleExport : public ScansPageExport {
protected:
    void SetUp() override
    {
        ScansPageExport::SetUp();
        // Started before its options are read, since they have to lead to the running service.
        ASSERT_TRUE(google.start(vztest::testCertificates()));
        // Set before any test calls page(), which passes these options on to the page.
        googleOptions = google.options();
        // Keeps a stalled request from holding up the test for long.
        googleOptions.transferTimeout = std::chrono::seconds(5);
        state.addExportConfig(config(u"Sheet"_s, ExportFormat::googleSheets));
        // The client id, secret and refresh token together make the account count as connected;
        // one test empties the token to show the opposite.
        state.updateGoogleClientId(google.clientId);
        state.updateGoogleClientSecret(google.clientSecret);
        state.updateGoogleRefreshToken(google.refreshToken);
    }

    // Starts the export, waits for its message and answers the progress dialog
    // it opened (gone by then).
    QPointer<ExportProgressDialog> startExport()
    {
        ScansPage &p = page();
        QTest::mouseClick(button(), Qt::LeftButton);
        QPointer<ExportProgressDialog> progress = dialog<ExportProgressDialog>();
        // An assertion cannot be used in a function that returns a value, so the expectation is
        // followed by a check before the pointer is used.
        EXPECT_TRUE(progress);
        if (progress) {
            EXPECT_TRUE(progress->isModal());
            EXPECT_EQ(progress->width(), 280);
            EXPECT_EQ(progress->textLabel()->text(), u"Exporting to Google Sheets..."_s);
            // Neither Escape nor a close request takes it away while it runs.
            QTest::keyClick(progress, Qt::Key_Escape);
            progress->close();
            EXPECT_TRUE(progress->isVisible());
        }
        // The wait also runs the event loop, in which the requests to the fake service are sent
        // and answered.
        EXPECT_TRUE(settled([&] { return !p.messageBar()->text().isEmpty(); }));
        return progress;
    }

    // Belongs to the derived fixture and so is destroyed before the page; startExport() therefore
    // waits for the export's message.
    FakeGoogle google;
};

TEST_F(ScansPageGoogleExport, SuccessClosesTheProgressAndOpenOpensTheSpreadsheet)
{
    const QPointer<ExportProgressDialog> progress = startExport();
    ScansPage &p = page();
    EXPECT_EQ(p.messageBar()->text(), u"Exported to Google Sheets"_s);
    EXPECT_FALSE(p.messageBar()->isError());
    EXPECT_FALSE(p.messageBar()->hideTimer().isActive()); // stays until dismissed
    // Accepts a dialog that is only hidden as well as one already deleted, for which the pointer
    // is null.
    EXPECT_TRUE(settled([&] { return !progress || !progress->isVisible(); }));
    // The second request carries the cells: the header row and then one row for each scan. The
    // quotes stay as they are, without the doubling that the CSV file needs.
    ASSERT_EQ(google.sheetsRequests().size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(google.sheetsRequests()[1].body).object()[u"values"_s],
              QJsonArray({QJsonArray{u"Barcode"_s}, QJsonArray{u"1,\"2\""_s}, QJsonArray{u"3"_s}}));

    EXPECT_EQ(p.messageBar()->actionButton()->text(), u"Open"_s);
    QTest::mouseClick(p.messageBar()->actionButton(), Qt::LeftButton);
    EXPECT_TRUE(p.messageBar()->text().isEmpty());
    ASSERT_EQ(platform.urlOpener.opened.size(), 1);
    EXPECT_EQ(platform.urlOpener.opened[0],
              GoogleSheetsExporter::spreadsheetUrl(google.spreadsheetId));
}

TEST_F(ScansPageGoogleExport, FailureShowsTheServiceReasonOnRedForEightSeconds)
{
    // Makes the service refuse the sheet request with status 429.
    google.fault = FakeGoogle::Fault::sheetsQuota;
    const QPointer<ExportProgressDialog> progress = startExport();
    ScansPage &p = page();
    // The message is put together from the page's prefix, the status and the service's own words,
    // so the user learns the actual cause.
    EXPECT_EQ(p.messageBar()->text(),
              u"Google Sheets export failed: The Google Sheets service refused the request "
              "(HTTP 429): Quota exceeded"_s);
    EXPECT_TRUE(p.messageBar()->isError());
    EXPECT_EQ(p.messageBar()->hideTimer().interval(), ScansPage::googleFailedMs);
    EXPECT_TRUE(p.messageBar()->hideTimer().isActive());
    EXPECT_TRUE(settled([&] { return !progress || !progress->isVisible(); }));
}

TEST_F(ScansPageGoogleExport, AnEmptySettingAsksToConnectFirstAndSendsNothing)
{
    // The id and the secret stay filled in, so one empty setting is enough to stop the export.
    state.updateGoogleRefreshToken(QString());
    ScansPage &p = page();
    QTest::mouseClick(button(), Qt::LeftButton);
    // Checked without a wait: the settings are tested during the click, before any request could
    // start.
    EXPECT_EQ(p.messageBar()->text(), u"Connect your Google account in Settings > Export first."_s);
    EXPECT_EQ(p.messageBar()->hideTimer().interval(), ScansPage::googleConnectFirstMs);
    EXPECT_FALSE(dialog<ExportProgressDialog>());
    // Nothing at all has reached the service, and no progress dialog was opened.
    EXPECT_TRUE(google.received.isEmpty());
}

} // namespace
