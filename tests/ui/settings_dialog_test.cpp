/*
 * Drives the settings dialog with real clicks, keys and pastes and checks what reaches AppState,
 * what the widgets then show and, for the port, where the running server listens. The fixture owns
 * the clock, the state and a host window; a test opens the dialog over that window, reaches the
 * shown page through tab(), acts on it and reads the state back. A tab can be reached only after
 * open(), and a dialog reopened in a loop is closed first, while the state carries over from one
 * pass to the next. Two table tests call acceptedPortText and moveToGap directly, without a
 * window.
 */
#include "core/app_state.h"
#include "station/station_services.h"
#include "ui/controls/small_dropdown.h"
#include "ui/controls/toggle_switch.h"
#include "ui/settings/about_tab.h"
#include "ui/settings/barcode_display_tab.h"
#include "ui/settings/connection_tab.h"
#include "ui/settings/general_tab.h"
#include "ui/settings/port_text.h"
#include "ui/settings/scan_tab.h"
#include "ui/settings/segmented_control.h"
#include "ui/settings/settings_dialog.h"
#include "ui_test_support.h"

#include "l10n/app_localizations.h"
#include "support/fake_station_parts.h"
#include "support/port_reservation.h"
#include "support/test_env.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Member order matters here: state is built from clock, so clock comes first. On destruction the
// window goes before the state and the clock that were handed to the dialog.
class SettingsDialogTest : public ::testing::Test {
protected:
    SettingsDialogTest()
    {
        // The tests compare captions literally, so the language is fixed to English instead of
        // following the system.
        AppLocalizations::setLanguageFor(&window, u"en"_s);
        window.resize(1300, 1000);
        window.show();
    }

    // Each call shows a new dialog and repoints the dialog member without closing an earlier one.
    // The returned reference is good only until that dialog is deleted.
    SettingsDialog &open(int tab = SettingsDialog::general)
    {
        dialog = showSettingsDialog(&window, state, clock);
        dialog->selectTab(tab);
        return *dialog;
    }

    // T must be the class of the tab now shown, because the cast gives null for any other class
    // and the result is dereferenced. The tab is looked up on each call, since selecting a tab
    // again can put a fresh one in place of the old.
    template <typename T> T &tab() { return *qobject_cast<T *>(dialog->currentTab()); }

    // The year 2026 is also what the About tab test looks for in the legal line.
    FixedClock clock{uitest::local(2026, 3, 5, 14, 7)};
    AppState state{clock};
    QWidget window;
    // QPointer turns null when the dialog is destroyed, which is how the close test sees that it
    // was really deleted and not just hidden.
    QPointer<SettingsDialog> dialog;
};

TEST_F(SettingsDialogTest, CoversTheWindowAndKeepsClearOfItsEdges)
{
    struct Case {
        QSize window;
        QSize panel;
    };
    // The panel is at most 1100 by 880 and otherwise leaves 40 pixels on each side: 900 by 700
    // gives 820 by 620. The third window, 1180 by 960, is the exact size at which the full panel
    // just fits with its margins.
    for (const Case &c : {Case{{1300, 1000}, {1100, 880}}, Case{{900, 700}, {820, 620}},
                          Case{{1180, 960}, {1100, 880}}}) {
        window.resize(c.window);
        SettingsDialog &settings = open();
        // Pending resize and layout events have to run before the geometry is read.
        QApplication::processEvents();
        EXPECT_EQ(settings.geometry(), window.rect());
        EXPECT_EQ(settings.panel()->size(), c.panel) << c.window.width();
        EXPECT_EQ(settings.panel()->geometry().center(), window.rect().center());
        settings.close();
    }
}

TEST_F(SettingsDialogTest, RailSelectsTabsAfreshAndCloses)
{
    SettingsDialog &settings = open();
    EXPECT_EQ(settings.selectedTab(), SettingsDialog::general);
    EXPECT_TRUE(qobject_cast<GeneralTab *>(settings.currentTab()));
    EXPECT_EQ(settings.railEntry(SettingsDialog::general)->parentWidget()->width(),
              SettingsDialog::railWidth);

    QTest::mouseClick(settings.railEntry(SettingsDialog::connection), Qt::LeftButton);
    EXPECT_TRUE(qobject_cast<ConnectionTab *>(settings.currentTab()));
    // An edit left unsaved in a tab is gone when the tab is selected again.
    tab<ConnectionTab>().nameOverrideField()->setText(u"typed"_s);
    // setText does not emit textEdited, so the text stays in the field, whereas real key presses
    // reach the state in the override test below. Going to another tab and back therefore shows
    // the stored override, which is still empty.
    QTest::mouseClick(settings.railEntry(SettingsDialog::scan), Qt::LeftButton);
    QTest::mouseClick(settings.railEntry(SettingsDialog::connection), Qt::LeftButton);
    EXPECT_EQ(tab<ConnectionTab>().nameOverrideField()->text(), QString());

    // Without a help address the Help Center entry is dimmed and does nothing.
    QSignalSpy help(&settings, &SettingsDialog::helpCenterRequested);
    auto *effect =
        qobject_cast<QGraphicsOpacityEffect *>(settings.helpCenterEntry()->graphicsEffect());
    // The opacity is read through this pointer next, so a missing effect has to end the test here.
    ASSERT_TRUE(effect);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.45);
    QTest::mouseClick(settings.helpCenterEntry(), Qt::LeftButton);
    EXPECT_EQ(help.count(), 0);
    EXPECT_EQ(settings.selectedTab(), SettingsDialog::connection);
    // The address arrives while the dialog is open and must bring the same entry to life. The
    // click then emits one signal and leaves the selected tab alone, as the entry is not a tab.
    settings.setHelpAddress(QUrl(u"https://help.example/videzer"_s));
    QTest::mouseClick(settings.helpCenterEntry(), Qt::LeftButton);
    ASSERT_EQ(help.count(), 1);
    EXPECT_EQ(settings.selectedTab(), SettingsDialog::connection);

    EXPECT_EQ(settings.closeButton()->toolTip(), u"Close"_s);
    QTest::mouseClick(settings.closeButton(), Qt::LeftButton);
    // An object given to deleteLater is destroyed only when its DeferredDelete event is handled,
    // and the test has no event loop of its own to return to. Sending that event type explicitly
    // makes the deletion happen now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(SettingsDialogTest, FollowsALanguageChangeWhileOpen)
{
    SettingsDialog &settings = open(SettingsDialog::scan);
    // Storing the preference and applying the language are separate steps, so the test does both.
    state.updatePreferredLanguage(u"de"_s);
    AppLocalizations::setLanguageFor(&window, u"de"_s);
    // The entry is fetched anew on each poll, so the check holds whether the rail is retranslated
    // in place or rebuilt.
    ASSERT_TRUE(vztest::waitUntil(
        [&] { return settings.railEntry(SettingsDialog::general)->text() == u"Allgemein"_s; }));
    EXPECT_EQ(settings.selectedTab(), SettingsDialog::scan);
    EXPECT_TRUE(qobject_cast<ScanTab *>(settings.currentTab()));
}

// Spaces are dropped anywhere in the text and full-width digits become ASCII ones; what remains
// must be empty or decimal digits worth at most 65535. Leading zeros are kept, so the limit is on
// the value and not on the length: forty zeros and a 7 pass, while forty ones are refused and must
// not wrap round to a small number. Superscript two and the Roman numeral are numeric characters
// but not decimal digits.
TEST(PortText, AcceptsDigitsUpTo65535)
{
    struct Case {
        QString proposed;
        // No value means the text is refused. An empty string is an accepted text, which lets the
        // field be cleared.
        std::optional<QString> shown;
    };
    const QList<Case> cases{
        {u""_s, u""_s},
        {u"0"_s, u"0"_s},
        {u"65535"_s, u"65535"_s},
        {u"65536"_s, std::nullopt},
        {u"70000"_s, std::nullopt},
        {u"007400"_s, u"007400"_s},
        {u"０"_s.repeated(40) + u"7"_s, u"0"_s.repeated(40) + u"7"_s},
        {u"1"_s.repeated(40), std::nullopt},
        {u"７４００"_s, u"7400"_s},
        {u" 74 00 "_s, u"7400"_s},
        {u"-1"_s, std::nullopt},
        {u"7400a"_s, std::nullopt},
        {u"²"_s, std::nullopt},
        {u"Ⅻ"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(acceptedPortText(c.proposed), c.shown) << c.proposed.toStdString();
    }
}

// Each key is judged on the whole text it would produce. Typing 70000 passes 7, 70, 700 and 7000,
// each of which is stored; the last 0 would make 70000, so it is refused and 7000 stays both shown
// and stored.
TEST_F(SettingsDialogTest, PortFieldStoresEveryWholeNumberAndRefusesTheRest)
{
    struct Case {
        const char *name;
        QString typed;  // typed key by key after the field is cleared
        QString pasted; // pasted after that
        QString shown;
        int stored;
    };
    const QList<Case> cases{
        {"above the range keeps the text", u"70000"_s, {}, u"7000"_s, 7000},
        {"five nines", u"99999"_s, {}, u"9999"_s, 9999},
        {"zero is a port", u"0"_s, {}, u"0"_s, 0},
        {"cleared stores nothing", {}, {}, {}, 7400},
        {"minus refused", u"-1"_s, {}, u"1"_s, 1},
        {"full-width digits", {}, u"７４０１"_s, u"7401"_s, 7401},
        {"spaces dropped", {}, u" 8080 "_s, u"8080"_s, 8080},
        {"pasted minus refused", {}, u"-1"_s, {}, 7400},
        {"pasted big number refused", u"12"_s, u"99999"_s, u"12"_s, 12},
    };
    for (const Case &c : cases) {
        // The state outlives each dialog, so the port is put back to 7400 before every case. A
        // case that stores nothing is recognised by that number.
        state.updatePort(7400);
        open(SettingsDialog::connection);
        QLineEdit *field = tab<ConnectionTab>().portField();
        EXPECT_EQ(field->text(), u"7400"_s);
        field->setFocus();
        field->selectAll();
        // Clearing by key goes through the same path as a user's edit. The empty text is accepted
        // in the field but is no port, so the stored one stays.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, c.typed);
        if (!c.pasted.isEmpty()) {
            QApplication::clipboard()->setText(c.pasted);
            // The paste goes in at the cursor and is judged as one edit: 99999 after 12 would give
            // 1299999, so none of it is taken and 12 remains.
            field->paste();
        }
        EXPECT_EQ(field->text(), c.shown) << c.name;
        EXPECT_EQ(state.settings().port, c.stored) << c.name;
        dialog->close();
    }
}

TEST_F(SettingsDialogTest, APortEditMovesTheRunningStation)
{
    const vztest::PortReservation first;
    // The port is stored before the services start, so that the later edit is a move of a running
    // server and not its first start.
    state.updatePort(first.port());
    vztest::FakeStationParts parts;
    StationServices services(state, parts.take());
    services.start();
    ASSERT_TRUE(vztest::waitUntil([&] { return services.serverRunning(); }));

    open(SettingsDialog::connection);
    const vztest::PortReservation reserved;
    const int second = reserved.port();
    QLineEdit *field = tab<ConnectionTab>().portField();
    field->selectAll();
    QTest::keyClicks(field, QString::number(second));
    // The number is typed key by key, and each valid prefix is stored as a port too. The wait is
    // therefore for the final number, not for the first change.
    ASSERT_TRUE(vztest::waitUntil([&] { return services.boundPort() == second; }));

    QNetworkAccessManager network;
    int status = 0;
    QNetworkReply *reply =
        network.get(QNetworkRequest(QUrl(u"http://127.0.0.1:%1/api/ping"_s.arg(second))));
    QObject::connect(reply, &QNetworkReply::finished, [&] {
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    });
    ASSERT_TRUE(vztest::waitUntil([&] { return reply->isFinished(); }));
    // An answer over HTTP shows that the server really listens on the new port, beyond what
    // boundPort reports. Without an HTTP response the attribute is invalid and converts to 0.
    EXPECT_EQ(status, 200);
    reply->deleteLater();
    services.shutdown();
}

TEST_F(SettingsDialogTest, ConnectionTabWritesOverrideAndBluetooth)
{
    state.updateVidezerNameOverride(u"station.example.com"_s);
    open(SettingsDialog::connection);
    QLineEdit *field = tab<ConnectionTab>().nameOverrideField();
    EXPECT_EQ(field->text(), u"station.example.com"_s);
    field->selectAll();
    QTest::keyClicks(field, u" scan.example.org "_s);
    // The field hands the text as typed; the station stores it trimmed.
    EXPECT_EQ(state.settings().videzerNameOverride, u"scan.example.org"_s);
    // The field must not be rewritten from the trimmed state while it is being edited, or the
    // leading space would vanish at once.
    EXPECT_EQ(field->text(), u" scan.example.org "_s);
    QTest::mouseClick(tab<ConnectionTab>().bluetoothSwitch(), Qt::LeftButton);
    EXPECT_TRUE(state.settings().bluetoothEnabled);
}

TEST_F(SettingsDialogTest, LanguageChoiceStoresOnlyAChange)
{
    // With English already stored, picking English below is a choice that changes nothing.
    state.updatePreferredLanguage(u"en"_s);
    open();
    GeneralTab &general = tab<GeneralTab>();
    EXPECT_EQ(general.languageChoice()->text(), u"English"_s);

    QSignalSpy changed(&state, &AppState::changed);
    QPointer<QDialog> choice = general.openLanguageDialog();
    auto *english = choice->findChild<QRadioButton *>(u"language_en"_s);
    EXPECT_TRUE(english->isChecked());
    // Clicking a radio button that is already checked emits clicked but not toggled. The dialog
    // still has to close on such a click, and the state must not report a change.
    english->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(choice.isNull());
    EXPECT_EQ(changed.count(), 0);

    choice = general.openLanguageDialog();
    EXPECT_EQ(choice->findChildren<QRadioButton *>().size(), 6);
    QTest::mouseClick(choice->findChild<QRadioButton *>(u"language_auto"_s), Qt::LeftButton);
    EXPECT_EQ(state.settings().preferredLanguage, u"auto"_s);
    EXPECT_EQ(tab<GeneralTab>().languageChoice()->text(), u"Auto (system default)"_s);

    // Closed without a choice, nothing changes.
    choice = general.openLanguageDialog();
    choice->reject();
    EXPECT_EQ(state.settings().preferredLanguage, u"auto"_s);
}

TEST_F(SettingsDialogTest, GeneralTabWritesThemeKeepAwakeAndUpdateMode)
{
    open();
    GeneralTab &general = tab<GeneralTab>();
    QTest::mouseClick(general.themeControl()->segment(u"dark"_s), Qt::LeftButton);
    EXPECT_EQ(state.themeMode(), ThemeMode::dark);
    QTest::mouseClick(general.keepAwakeSwitch(), Qt::LeftButton);
    EXPECT_TRUE(state.settings().keepAwake);
    general.updateModeControl()->setFocus();
    // The mouse path is covered by the theme control above; here the selection moves by keyboard
    // and has to be stored just the same.
    QTest::keyClick(general.updateModeControl(), Qt::Key_Down);
    EXPECT_EQ(state.settings().updateMode, u"auto"_s);
}

TEST_F(SettingsDialogTest, ResetAllDataRunsOnlyWhenConfirmed)
{
    // createBatch yields a value that tests false on success; the batch is found in the list after
    // the cancelled pass.
    ASSERT_FALSE(state.createBatch(u"Inbound"_s));
    open();
    // Cancel has to come first: it must leave the batch in place, and the confirmed pass then
    // needs that batch to show that the reset removed it.
    for (const bool confirm : {false, true}) {
        QPointer<QDialog> confirmation = tab<GeneralTab>().openResetConfirmation();
        const char *button = confirm ? "confirmResetButton" : "cancelButton";
        QTest::mouseClick(confirmation->findChild<QPushButton *>(QLatin1String(button)),
                          Qt::LeftButton);
        EXPECT_TRUE(vztest::waitUntil([&] { return confirmation.isNull(); }));
        EXPECT_EQ(state.batchNames().contains(u"Inbound"_s), !confirm);
    }
}

TEST_F(SettingsDialogTest, ScanTabSwitchesWriteTheirSettings)
{
    struct Case {
        QString name;
        // Reads the setting that belongs to the switch, so one loop can compare switch and state
        // before and after the click.
        std::function<bool(const AppSettings &)> value;
    };
    const QList<Case> cases{
        {u"batches"_s, [](const AppSettings &s) { return s.batchesEnabled; }},
        {u"duplicates"_s, [](const AppSettings &s) { return s.allowDuplicateScans; }},
        {u"remoteDeletion"_s, [](const AppSettings &s) { return s.allowRemoteDeletion; }},
        {u"recordActivity"_s, [](const AppSettings &s) { return s.recordWorkflowActivity; }},
        {u"url"_s, [](const AppSettings &s) { return s.isScanActionEnabled(u"url"_s); }},
        {u"calendar"_s, [](const AppSettings &s) { return s.isScanActionEnabled(u"calendar"_s); }},
    };
    open(SettingsDialog::scan);
    for (const Case &c : cases) {
        ToggleSwitch *toggle = tab<ScanTab>().toggle(c.name);
        ASSERT_TRUE(toggle) << c.name.toStdString();
        // The starting value is taken from the state, so the loop works for switches that begin on
        // as well as for those that begin off.
        const bool before = c.value(state.settings());
        EXPECT_EQ(toggle->isChecked(), before) << c.name.toStdString();
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_EQ(c.value(state.settings()), !before) << c.name.toStdString();
        EXPECT_EQ(toggle->isChecked(), !before) << c.name.toStdString();
    }
    // Scan actions are kept as a list of the disabled ones. Both began enabled, so one click each
    // adds them, in the order they were clicked.
    EXPECT_EQ(state.settings().disabledScanActions, (QStringList{u"url"_s, u"calendar"_s}));

    SegmentedControl *separator = tab<ScanTab>().separatorControl();
    EXPECT_EQ(separator->segment(u"raw"_s)->toolTip(), u"Show separator characters as-is"_s);
    QTest::mouseClick(separator->segment(u"remove"_s), Qt::LeftButton);
    EXPECT_EQ(state.settings().separatorDisplay, u"remove"_s);
}

TEST_F(SettingsDialogTest, AboutTabShowsVersionAndYear)
{
    open(SettingsDialog::about);
    QWidget *about = dialog->currentTab();
    EXPECT_EQ(about->findChild<QLabel *>(u"aboutVersion"_s)->text(), u"Version 1.0.0 (Build 1)"_s);
    EXPECT_TRUE(about->findChild<QLabel *>(u"aboutLegal"_s)->text().contains(u"2026"_s));
    EXPECT_EQ(AboutTab::versionTag(), u"1.0.0+1"_s);
}

// Gap g lies before item g, so five items have gaps 0 to 5. Taking the item out shifts those after
// it up by one: moving 0 to gap 2 inserts at index 1 and gives 1, 0, 2, 3, 4. Moving up needs no
// correction: 3 to gap 1 inserts at index 1. The gaps on either side of an item, 2 and 3 for item
// 2, leave it where it is. In that case, and for an index or gap out of range, the result is false
// and the list stays untouched.
TEST(MoveToGap, MovingDownLowersTheTargetByOne)
{
    struct Case {
        int from;
        int gap;
        QList<int> result; // empty: nothing moves
    };
    const QList<Case> cases{
        {0, 2, {1, 0, 2, 3, 4}},
        {0, 5, {1, 2, 3, 4, 0}},
        {4, 0, {4, 0, 1, 2, 3}},
        {3, 1, {0, 3, 1, 2, 4}},
        {2, 2, {}},
        {2, 3, {}},
        {-1, 0, {}},
        {0, 6, {}},
        {5, 0, {}},
    };
    for (const Case &c : cases) {
        const QList<int> original{0, 1, 2, 3, 4};
        QList<int> items = original;
        const bool moved = moveToGap(items, c.from, c.gap);
        EXPECT_EQ(moved, !c.result.isEmpty()) << c.from << " to " << c.gap;
        EXPECT_EQ(items, c.result.isEmpty() ? original : c.result) << c.from << " to " << c.gap;
    }
}

class BarcodeDisplayTabTest : public SettingsDialogTest {
protected:
    BarcodeDisplayTab &openTiles()
    {
        open(SettingsDialog::barcodeDisplay);
        // The cards need their final positions before a test asks for their geometry or maps a
        // drop to a gap.
        QApplication::processEvents();
        return tab<BarcodeDisplayTab>();
    }

    // Reads the order from the state and not from the tab, so a test sees what was stored.
    QStringList storedIds() const
    {
        QStringList ids;
        for (const TileField &field : state.tileConfig().fields) {
            ids.append(field.id);
        }
        return ids;
    }
};

TEST_F(BarcodeDisplayTabTest, ADropReordersAndStores)
{
    BarcodeDisplayTab &tiles = openTiles();
    const QStringList before = storedIds();
    ASSERT_EQ(before.size(), 5);
    // A drop just below the third card lands in the gap after it.
    const int gap = tiles.gapAt(tiles.fieldCard(2)->geometry().bottom() + 2);
    EXPECT_EQ(gap, 3);
    EXPECT_EQ(tiles.gapAt(0), 0);
    tiles.moveField(0, gap);
    // Gap 3 lies below the moved card, so after its removal it is inserted at index 2, behind the
    // former second and third fields.
    EXPECT_EQ(storedIds(), (QStringList{before[1], before[2], before[0], before[3], before[4]}));
    EXPECT_EQ(tab<BarcodeDisplayTab>().workingCopy(), state.tileConfig());
}

TEST_F(BarcodeDisplayTabTest, VisibilityAndCopyToggleAndStore)
{
    BarcodeDisplayTab &tiles = openTiles();
    QWidget *card = tiles.fieldCard(0);
    auto *visible = card->findChild<QCheckBox *>(u"visibleCheck"_s);
    EXPECT_EQ(visible->toolTip(), u"Visible"_s);
    QTest::mouseClick(visible, Qt::LeftButton);
    EXPECT_FALSE(state.tileConfig().fields[0].visible);
    // A hidden field offers no copy button, and its check box stays in the column
    // of the others.
    const auto check = [&](int index) {
        // Looked up on every call, because a card found before the click may have been replaced
        // when the tab took over the changed configuration.
        return tiles.fieldCard(index)->findChild<QCheckBox *>(u"visibleCheck"_s);
    };
    ASSERT_TRUE(vztest::waitUntil([&] {
        auto *copy = tiles.fieldCard(0)->findChild<QToolButton *>(u"copyToggle"_s);
        // isVisibleTo asks whether the button itself is hidden within its card, regardless of
        // whether the ancestors are on screen.
        return copy && !copy->isVisibleTo(tiles.fieldCard(0)) && check(0)->toolTip() == u"Hidden"_s;
    }));
    // Each check box has a position relative to its own parent, so both are mapped to the tab
    // before their columns are compared.
    EXPECT_EQ(check(0)->mapTo(&tiles, QPoint()).x(), check(1)->mapTo(&tiles, QPoint()).x());
    const bool copyable = state.tileConfig().fields[1].copyable;
    QTest::mouseClick(tiles.fieldCard(1)->findChild<QToolButton *>(u"copyToggle"_s),
                      Qt::LeftButton);
    EXPECT_EQ(state.tileConfig().fields[1].copyable, !copyable);
    // The first field is a built-in one, which can be hidden but not removed. The remove button
    // appears on the workflow field in the next test.
    EXPECT_FALSE(tiles.fieldCard(0)->findChild<QToolButton *>(u"removeField"_s));
}

TEST_F(BarcodeDisplayTabTest, AddFormNamesTheFieldAfterItsLabelOrWorkflow)
{
    // The first workflow is preselected in the form. The second has no name and is there to show
    // the placeholder caption in the list.
    state.addWorkflow(Workflow(u"Lookup"_s, u"wf-1"_s));
    state.addWorkflow(Workflow(QString(), u"wf-2"_s));
    struct Case {
        QString label;
        QString expected;
    };
    // An empty label falls back to the name of the chosen workflow, and a typed one is trimmed.
    // Both passes add to the same state, so the fields pile up.
    for (const Case &c : {Case{QString(), u"Lookup"_s}, Case{u"  Lot  "_s, u"Lot"_s}}) {
        BarcodeDisplayTab &tiles = openTiles();
        QTest::mouseClick(tiles.addCustomButton(), Qt::LeftButton);
        QWidget *form = tiles.addForm();
        ASSERT_TRUE(form->isVisible());
        auto *label = form->findChild<QLineEdit *>(u"newFieldLabel"_s);
        EXPECT_TRUE(label->hasFocus());
        auto *workflow = form->findChild<SmallDropdown *>(u"newFieldWorkflow"_s);
        EXPECT_EQ(workflow->currentValue(), u"wf-1"_s);
        EXPECT_EQ(workflow->itemText(1), u"(unnamed)"_s);
        QTest::keyClicks(label, c.label);
        QTest::mouseClick(form->findChild<QPushButton *>(u"newFieldAdd"_s), Qt::LeftButton);
        EXPECT_FALSE(form->isVisible());
        const TileField &added = state.tileConfig().fields.last();
        // The name and workflow id are read through asWorkflow, which gives a null result for a
        // field of another kind.
        ASSERT_TRUE(added.asWorkflow());
        EXPECT_EQ(added.asWorkflow()->name, c.expected);
        EXPECT_EQ(added.asWorkflow()->workflowId, u"wf-1"_s);
        EXPECT_TRUE(added.visible);
        EXPECT_FALSE(added.copyable);
        dialog->close();
    }

    // The new field's card edits its label on every key and can be removed.
    BarcodeDisplayTab &tiles = openTiles();
    // Five default fields and the two added above make seven, so index 6 is the one labelled Lot.
    QWidget *card = tiles.fieldCard(6);
    QTest::keyClicks(card->findChild<QLineEdit *>(u"fieldLabel"_s), u"!"_s);
    EXPECT_EQ(state.tileConfig().fields[6].asWorkflow()->name, u"Lot!"_s);
    // The card found before the key press is used again here, so editing a label must keep its
    // card. Rebuilding it on every key would also take the focus away from the user.
    QTest::mouseClick(card->findChild<QToolButton *>(u"removeField"_s), Qt::LeftButton);
    EXPECT_EQ(state.tileConfig().fields.size(), 6);
}

TEST_F(BarcodeDisplayTabTest, WithoutWorkflowsNothingCanBeAdded)
{
    BarcodeDisplayTab &tiles = openTiles();
    QTest::mouseClick(tiles.addCustomButton(), Qt::LeftButton);
    QWidget *form = tiles.addForm();
    EXPECT_TRUE(form->findChild<QLabel *>(u"newFieldNoWorkflows"_s)->isVisible());
    // With no workflow to refer to, a new field could not be built, so the form still opens but
    // offers only the explanation and Cancel.
    EXPECT_FALSE(form->findChild<QPushButton *>(u"newFieldAdd"_s)->isEnabled());
    QTest::mouseClick(form->findChild<QPushButton *>(u"newFieldCancel"_s), Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(state.tileConfig().fields.size(), 5);
}

TEST_F(BarcodeDisplayTabTest, AfterAResetTheTabShowsTheDefaultFields)
{
    state.addWorkflow(Workflow(u"Lookup"_s, u"wf-1"_s));
    TileConfig config = state.tileConfig();
    // One field is removed and one added, so the altered configuration also has five fields. The
    // count alone could not tell it from the defaults; the comparison of kinds and types in the
    // loop does that.
    config.fields.removeFirst();
    config.fields.append(TileField::workflow(u"wf-1"_s, u"Lookup"_s, u"Price"_s, true, true));
    state.updateTileConfig(config);
    ASSERT_FALSE(state.resetAllData());
    // The dialog is opened only after the reset, so this checks that the tab takes its working
    // copy from the state as it now stands.
    BarcodeDisplayTab &tiles = openTiles();
    ASSERT_EQ(tiles.workingCopy().fields.size(), 5);
    const TileConfig defaults = TileConfig::defaults();
    for (int i = 0; i < 5; ++i) {
        // Stops at a field that is not built-in, before its type is read through the pointer.
        ASSERT_TRUE(tiles.workingCopy().fields[i].asBuiltIn());
        EXPECT_EQ(tiles.workingCopy().fields[i].asBuiltIn()->type,
                  defaults.fields[i].asBuiltIn()->type);
    }
}

} // namespace
