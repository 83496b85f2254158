// Renders the main window with each page and the connection code, in light and
// dark and in English, German and French, over a fixed demo data set, to PNG
// files for looking at without a display.

#include "core/app_state.h"
#include "export/export_error.h"
#include "l10n/app_localizations.h"
#include "platform/fake_platform.h"
#include "records/localized_labels.h"
#include "station/station_services.h"
#include "support/fake_station_parts.h"
#include "support/port_reservation.h"
#include "ui/controls/control_platform.h"
#include "ui/controls/field_style.h"
#include "ui/controls/info_box.h"
#include "ui/controls/labeled_field.h"
#include "ui/controls/message_bar.h"
#include "ui/controls/small_dropdown.h"
#include "ui/controls/toggle_chip.h"
#include "ui/controls/toggle_pair.h"
#include "ui/controls/toggle_switch.h"
#include "ui/scans/export_progress_dialog.h"
#include "ui/scans/scan_list_view.h"
#include "ui/scans/scans_page.h"
#include "ui/scans/scans_page_bars.h"
#include "ui/scans/scans_page_dialogs.h"
#include "ui/settings/export_column_card.h"
#include "ui/settings/export_config_editor.h"
#include "ui/settings/export_tab.h"
#include "ui/settings/google_account_panel.h"
#include "ui/settings/segmented_control.h"
#include "ui/settings/settings_dialog.h"
#include "ui/shell/connection_code_dialog.h"
#include "ui/shell/shell_page.h"
#include "ui/shell/tarnwick_videzer_app.h"
#include "ui/style/app_colors.h"
#include "ui/style/app_style.h"
#include "ui/style/icons.h"
#include "ui/style/motion.h"
#include "ui/workflows/action_editor.h"
#include "ui/workflows/add_action_menu.h"
#include "ui/workflows/diagnostics_panel.h"
#include "ui/workflows/import_selection_dialog.h"
#include "ui/workflows/workflow_editor.h"
#include "ui/workflows/workflow_list.h"
#include "ui/workflows/workflow_view.h"
#include "ui/workflows/workflows_tab.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTcpServer>
#include <QTimeZone>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

#include <cstdio>

namespace {

// Fixes the year at 2026 and reads the values as local time, so the hours and minutes written in
// this program are the wall-clock times the demo data stands for, whatever time zone the machine
// is in.
ScanTime at(int month, int day, int hour, int minute, int second = 0)
{
    return ScanTime::fromDateTime(QDateTime(QDate(2026, month, day), QTime(hour, minute, second)));
}

// Adds 60 generated scans (10 to 14 a day over five days), then one single code, five special
// values and two bare workflows. Everything derives from loop counters, so each run of the gallery
// starts from the same rows and pictures can be compared.
void addDemoData(AppState &state)
{
    struct Phone {
        QString name, id, os, ip;
    };
    // The third phone carries a name alone; its empty id, system and address show how the pages
    // draw a device that has reported no details.
    const Phone phones[] = {
        {QStringLiteral("Warehouse Pixel 8"), QStringLiteral("A1B2-C3D4-E5F6"),
         QStringLiteral("Android 14"), QStringLiteral("192.168.1.41")},
        {QStringLiteral("Front Desk iPhone"), QStringLiteral("9F8E-7D6C-5B4A"),
         QStringLiteral("iOS 17.4"), QStringLiteral("192.168.1.57")},
        {QStringLiteral("Zebra TC52"), QString(), QString(), QString()},
    };
    const QStringList symbologies{QStringLiteral("EAN-13"), QStringLiteral("QR"),
                                  QStringLiteral("Code 128"), QStringLiteral("DataMatrix")};
    const QStringList batches{QStringLiteral("Inbound March"), QStringLiteral("Returns"),
                              QStringLiteral("Stocktake A")};
    // Counts across all days while `i` restarts each day, so phones, symbologies and batches keep
    // rotating instead of beginning every day with the same combination.
    int n = 0;
    for (int day = 1; day <= 5; ++day) {
        for (int i = 0; i < 9 + day; ++i, ++n) {
            const Phone &phone = phones[n % 3];
            AddScanOptions options;
            options.createIfMissing = true;
            options.deviceId = phone.id;
            options.deviceOs = phone.os;
            options.deviceIp = phone.ip;
            // Every fourth value is a link, and because `symbologies` is indexed by the same `n %
            // 4`, links fall on the QR entries. The others have 13 digits: n = 0 gives
            // 4012345610000, and n = 59 would still add just five digits (12183).
            const QString value = n % 4 == 1
                                      ? QStringLiteral("https://tarnwick.example/p/%1").arg(n)
                                      : QStringLiteral("40123456%1").arg(10000 + n * 37);
            // Batches change every four scans, and the third one is used on day 5 alone, where n =
            // 46 gives 11 % 3 = 2. Times step by two minutes, six scans to the hour: i = 7 becomes
            // 10:02:31. The last generated scan is at 11:02:49 on day 5, ahead of the hand-made
            // ones that follow.
            state.addScan(batches[(n / 4) % (day == 5 ? 3 : 2)], phone.name, value,
                          at(3, day, 9 + i / 6, (i % 6) * 2, i * 13 % 60), symbologies[n % 4],
                          options);
        }
    }
    state.updateAllowDuplicateScans(false);
    AddScanOptions repeat;
    repeat.deviceId = phones[0].id;
    state.addScan(batches[0], phones[0].name, QStringLiteral("4012345610037"), at(3, 5, 13, 58),
                  QStringLiteral("EAN-13"), repeat);
    // Values the Scans page draws in particular ways: action chips, separators,
    // a value far longer than a tile.
    const QString gs(QChar(0x1D));
    // The order matters to the loop below, which labels index 3, the value with the group
    // separators, as GS1-128 and the rest as QR. The last link is padded with 300 characters to
    // force the overlong case.
    const QStringList special{
        QStringLiteral("mailto:orders@tarnwick.example"),
        QStringLiteral("tel:+49 30 1234567"),
        QStringLiteral("WIFI:S:Warehouse;T:WPA;P:secret;;"),
        QStringLiteral("01") + QStringLiteral("04012345000019") + gs + QStringLiteral("10LOT42") +
            gs + QStringLiteral("17261231"),
        QStringLiteral("https://tarnwick.example/catalogue/items?category=fasteners&sort=popular"
                       "&page=12&view=grid&lang=en&ref=scanner-station-videzer-%1")
            .arg(QString(300, u'x')),
    };
    // Stamped 14:00 to 14:04 on day 5, the last minutes before the fixed clock of `main` at 14:07,
    // so these are the newest scans in the data. `i % 2` picks from the two phones that have an
    // id.
    for (int i = 0; i < special.size(); ++i) {
        AddScanOptions options;
        options.deviceId = phones[i % 2].id;
        state.addScan(batches[0], phones[i % 2].name, special[i], at(3, 5, 14, i),
                      i == 3 ? QStringLiteral("GS1-128") : QStringLiteral("QR"), options);
    }
    state.addWorkflow(Workflow(QStringLiteral("Type into front app")));
    state.addWorkflow(Workflow(QStringLiteral("Append to stock.csv")));
}

// Long-presses a tile as a user does, through the view's own mouse handling.
// Workflows with nested branches and a recorded run of the first one.
void addDemoWorkflows(AppState &state, const ScanTime &now)
{
    // Tests for a leading "00", which the raw values of the recorded runs below do have, so their
    // `matched` property of "true" agrees with what this action would find.
    StringEvalAction isPallet;
    isPallet.op = StringOperator::startsWith;
    isPallet.operand = QStringLiteral("00");
    IfAction inner;
    inner.condition.value = QStringLiteral("true");
    inner.thenActions = {RuleAction(DelayAction{}, QStringLiteral("delay"))};
    // Branches on the `matched` result instead of on the value itself, so it depends on the
    // evaluation placed before it in the workflow. The else side holds another condition, which
    // gives the editor a second nesting level to draw.
    IfAction branch;
    branch.condition.field = IfConditionField::matched;
    branch.condition.value = QStringLiteral("true");
    branch.thenActions = {RuleAction(ManipulateAction{}, QStringLiteral("upper")),
                          RuleAction(SendToWindowAction{}, QStringLiteral("send"))};
    branch.elseActions = {RuleAction(BeepAction{}, QStringLiteral("beep")),
                          RuleAction(inner, QStringLiteral("inner"))};
    // The workflow id and the action ids are fixed by hand because others refer to them: the trace
    // steps below name "eval", "branch", "upper" and "send", and saveWorkflowsTabStates selects
    // "erp". Rename one and the recorded run no longer lines up with its cards.
    const Workflow erp(QStringLiteral("Type into ERP"), QStringLiteral("erp"), true,
                       {RuleAction(isPallet, QStringLiteral("eval")),
                        RuleAction(branch, QStringLiteral("branch")),
                        RuleAction(CopyToClipboardAction{}, QStringLiteral("clip"))});
    state.addWorkflow(erp);
    state.addWorkflow(Workflow(QStringLiteral("Log every scan to the shared CSV file on the "
                                              "warehouse server"),
                               QStringLiteral("log"), false, {RuleAction(AppendToCsvAction{})}));
    state.addWorkflow(Workflow(QStringLiteral("Empty"), QStringLiteral("empty")));

    // Builds one trace step and leaves its status, detail, properties and children at their
    // defaults; the loop fills those in where a step needs them.
    const auto step = [](const QString &id, const QString &in, const QString &out) {
        TraceStep s;
        s.actionId = id;
        s.inputValue = in;
        s.outputValue = out;
        return s;
    };
    // Oldest first: the station lists the latest run at the top.
    for (int i = 2; i >= 0; --i) {
        // One recorded run of the first workflow. All three take the then branch, so "beep" and
        // "inner" have no step here.
        TraceEntry trace;
        trace.workflowId = erp.id;
        trace.scanId = QStringLiteral("demo-%1").arg(i);
        trace.rawValue = QStringLiteral("00340123450000012%1").arg(i);
        // Counts back from the given time in microseconds, (i * 47 + 12) minutes: with the clock
        // at 14:07 the runs fall at 12:21, 13:08 and 13:55. Passing `isUtc` on keeps them in the
        // same kind of time as the clock.
        trace.timestamp = ScanTime::fromMicroseconds(
            now.microsecondsSinceEpoch() - (i * 47 + 12) * 60'000'000LL, now.isUtc());
        TraceStep eval = step(QStringLiteral("eval"), trace.rawValue, trace.rawValue);
        eval.props =
            QList<QPair<QString, QString>>{{QStringLiteral("matched"), QStringLiteral("true")}};
        TraceStep ifStep = step(QStringLiteral("branch"), trace.rawValue, trace.rawValue);
        ifStep.detail = QStringLiteral("then (matched equals true)");
        // The output differs from the input here, and the next step takes that output as its own
        // input, so the trace shows a value changing on its way through the branch.
        TraceStep upper = step(QStringLiteral("upper"), trace.rawValue,
                               QStringLiteral("PALLET-") + trace.rawValue);
        TraceStep send = step(QStringLiteral("send"), upper.outputValue, upper.outputValue);
        // The middle of the three runs fails at its last step. saveWorkflowsTabStates opens the
        // tile at index 1, which is this run, to show an error over the cards.
        if (i == 1) {
            send.status = TraceStepStatus::error;
            send.detail = QStringLiteral("No window to type into");
        }
        // The list takes copies of the steps, so the error status has to be set on `send` before
        // this line; the same goes for `ifStep` and the line after it.
        ifStep.children = {upper, send};
        trace.steps = {eval, ifStep};
        state._recordTrace(trace);
    }
}

// Holds the left button down on a point of the list until its long press is due, then lets go.
// `at` is in viewport coordinates, and the events go to the viewport because that is the widget
// that receives mouse input in a Qt item view.
void longPress(ScanListView *list, const QPoint &at)
{
    QWidget *viewport = list->viewport();
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &press);
    QElapsedTimer held;
    held.start();
    // Keeps the event loop turning while the button is held, so timers can fire; a plain sleep
    // would block them and the press would never count as long. The extra 100 ms leave room for a
    // timer that fires late.
    while (held.elapsed() < ScanListView::longPressMs + 100) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // The set of held buttons is empty here, unlike in the press, because Qt reports the buttons
    // that remain down after a release.
    QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton,
                        {}, {});
    QApplication::sendEvent(viewport, &release);
}

// The Scans page's other looks: selection mode, and its dialogs with messages.
template <typename Save>
bool saveScansPageStates(TarnwickVidezerApp &window, AppState &state, Save &save)
{
    // Works on the page the window is showing, so it has to be selected first. If the current page
    // is of another type the cast gives null and the whole run ends with an error.
    window.shell()->selectPage(ShellPage::scans);
    auto *page = qobject_cast<ScansPage *>(window.shell()->currentPage());
    if (!page) {
        return false;
    }
    QApplication::processEvents();
    // Events were processed just before, so the scroll range already covers the laid-out list and
    // its maximum is the real end.
    QScrollBar *bar = page->listView()->verticalScrollBar();
    bar->setValue(bar->maximum());
    if (!save(window, QStringLiteral("scans_end"))) {
        return false;
    }
    // Back to the top before pressing, because the two points below are viewport positions and
    // should land on the first tiles, not on whatever the end of the list shows there.
    bar->setValue(0);
    longPress(page->listView(), QPoint(200, 40));
    longPress(page->listView(), QPoint(200, 150)); // in selection mode this ticks another
    if (!save(window, QStringLiteral("scans_selection"))) {
        return false;
    }
    // The page creates its dialogs itself and hands out no pointer, so the signal is used to catch
    // each one; every opening overwrites the last. This needs the open calls to return while the
    // dialog is still up, since the fields are filled in afterwards.
    QDialog *dialog = nullptr;
    const QMetaObject::Connection watch =
        QObject::connect(page, &ScansPage::dialogOpened, [&](QDialog *opened) { dialog = opened; });
    page->openManualEntry();
    if (auto *entry = qobject_cast<ManualEntryDialog *>(dialog)) {
        // The same code that addDemoData adds at 13:58, entered while duplicate scans are
        // disallowed, so the confirm click meets the duplicate check before the picture is taken.
        entry->valueField()->setText(QStringLiteral("4012345610037"));
        entry->confirmButton()->click();
        if (!save(*entry, QStringLiteral("scans_manual_entry"))) {
            return false;
        }
        entry->close();
    }
    page->openNewBatchDialog();
    if (auto *create = qobject_cast<NewBatchDialog *>(dialog)) {
        // Differs from the demo batch "Returns" in its first letter's case alone, which puts the
        // name check of the dialog to work when confirm is clicked.
        create->nameField()->setText(QStringLiteral("returns"));
        create->confirmButton()->click();
        if (!save(*create, QStringLiteral("scans_new_batch"))) {
            return false;
        }
        create->close();
    }
    page->requestCloseBatch(0);
    if (dialog && !save(*dialog, QStringLiteral("scans_close_batch"))) {
        return false;
    }
    // Closing a QDialog rejects it, so the batch is not confirmed for closing. The state is shared
    // by all themes and languages, and the next pass expects the same batches.
    if (dialog) {
        dialog->close();
    }
    // The lambda writes to the local `dialog` by reference while the page lives on. Left
    // connected, the next dialog the page opens would write to a variable that no longer exists.
    QObject::disconnect(watch);
    // Without batch management: no tabs, the batch's export and clear remain.
    page->selectionBar()->cancelButton()->click();
    // The page follows the state through its event handling, so the loop waits until the tabs are
    // gone. After two seconds it goes on anyway and the picture shows whatever is there.
    state.updateBatchesEnabled(false);
    QElapsedTimer settling;
    settling.start();
    while (page->batchBar()->tabBar()->isVisible() && settling.elapsed() < 2000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const bool saved = save(window, QStringLiteral("scans_batches_off"));
    // Restored before the result is returned, whether or not the picture was written, because
    // later pictures and passes use the same state.
    state.updateBatchesEnabled(true);
    return saved;
}

// The expanded editors of every action kind, one sheet per category of the add
// menu, each editor in a card under its action's label.
struct EditorSheet {
    // Doubles as the first part of the PNG file name, so it has to be unique among the sheets or
    // one picture would overwrite another.
    QString name;
    QList<RuleAction> actions;
    // Set: the editors see a keystroke sender of this route, which trusts the
    // station as `trusted` lists per action. Unset: no sender, as without XTEST.
    std::optional<TypingRoute> route = std::nullopt;
    // Matched to `actions` by position; a missing entry counts as true. With {true, false, true}
    // the second card is built as refused and the other two as allowed.
    QList<bool> trusted = {};
};

// Builds the sheets anew on each call. Some actions are given values so that their editors show
// filled fields, others are left at their defaults to show the initial look.
QList<EditorSheet> editorSheets()
{
    SendKeystrokesAction keys;
    SpecialKeystrokeStep tab;
    tab.shift = true;
    tab.repeat = 2;
    // Types the scanned value and then presses a special key with Shift, twice, so the editor has
    // both kinds of step to draw.
    keys.steps = {KeystrokeStep{TextKeystrokeStep{QStringLiteral("[value]")}}, KeystrokeStep{tab}};
    ManipulateAction manipulate;
    manipulate.operation = ManipulateOp::replaceChar;
    manipulate.param1 = QStringLiteral("29");
    manipulate.param2 = QStringLiteral(" ");
    StringEvalAction eval;
    eval.op = StringOperator::startsWith;
    eval.operand = QStringLiteral("ITEM-");
    IfAction branch;
    // Only the condition is filled in and both branches stay empty, since the sheet shows the
    // editor of the condition and not a flow around it.
    branch.condition.field = IfConditionField::matched;
    branch.condition.value = QStringLiteral("true");
    HttpRequestAction http;
    http.method = QStringLiteral("POST");
    http.urlTemplate = QStringLiteral("https://erp.example/api/scans?code=[value]");
    http.bodyTemplate = QStringLiteral("{\"barcode\": \"[value]\"}");
    SerialPortSendAction serial;
    serial.portName = QStringLiteral("/dev/ttyUSB0");
    return {
        {QStringLiteral("editors_output"),
         {RuleAction(keys), RuleAction(SendToWindowAction{}), RuleAction(CopyToClipboardAction{}),
          RuleAction(BeepAction{}), RuleAction(PlaySoundAction{}),
          RuleAction(ToastNotificationAction{})}},
        {QStringLiteral("editors_transform"), {RuleAction(manipulate)}},
        {QStringLiteral("editors_flow"),
         {RuleAction(eval), RuleAction(RegexEvalAction{}), RuleAction(branch),
          RuleAction(DelayAction{})}},
        {QStringLiteral("editors_files"),
         {RuleAction(AppendToFileAction{}), RuleAction(AppendToCsvAction{}),
          RuleAction(AppendToExcelAction{})}},
        {QStringLiteral("editors_database"), {RuleAction(DatabaseInsertAction{})}},
        {QStringLiteral("editors_network"), {RuleAction(http), RuleAction(TcpSendAction{})}},
        {QStringLiteral("editors_communication"), {RuleAction(SendEmailAction{})}},
        {QStringLiteral("editors_system"), {RuleAction(RunExecutableAction{}), RuleAction(serial)}},
        {QStringLiteral("editors_lookup"),
         {RuleAction(CsvLookupAction{}), RuleAction(DatabaseLookupAction{})}},
        // On Wayland: typing refused by the desktop, then allowed.
        {QStringLiteral("editors_typing_wayland"),
         {RuleAction(keys), RuleAction(SendToWindowAction{}), RuleAction(SendToWindowAction{})},
         TypingRoute::remoteDesktop,
         {true, false, true}},
    };
}

// Renders each sheet as a free-standing widget outside the main window, so it needs its own
// language and its own fake platform. Stops at the first picture that cannot be written and
// returns false.
template <typename Save> bool saveEditorSheets(const QString &language, Save &save)
{
    for (EditorSheet &sheet : editorSheets()) {
        FakePlatform platform;
        // A sheet without a route skips this, so its editors are created without the fake's
        // keystroke sender.
        if (sheet.route) {
            platform.keystrokes.typingRoute = *sheet.route;
            setControlPlatform(platform.services());
        }
        // The place of this guard matters. Locals are destroyed in reverse order: first `page`
        // with its editors, then this guard clears the global platform, then `platform` itself
        // goes. Declared earlier, it would leave the global services pointing at a destroyed fake
        // for a moment.
        const auto unset = qScopeGuard([] { setControlPlatform({}); });
        QWidget page;
        // Comes before the first label and editor, because their texts are looked up while they
        // are being built.
        AppLocalizations::setLanguageFor(&page, language);
        const AppLocalizations &l10n = AppLocalizations::of(&page);
        page.setObjectName(QStringLiteral("editorSheet"));
        AppStyle::setRole(&page, QStringLiteral("surface"));
        auto *grid = new QGridLayout(&page);
        grid->setContentsMargins(16, 16, 16, 16);
        grid->setSpacing(16);
        // A sheet with one action gets a single column, so that no empty half appears beside its
        // card.
        const int columns = sheet.actions.size() > 1 ? 2 : 1;
        for (int i = 0; i < sheet.actions.size(); ++i) {
            auto *card = new QFrame(&page);
            card->setObjectName(QStringLiteral("card"));
            AppStyle::setRole(card, QStringLiteral("inset"));
            card->setFixedWidth(560);
            auto *column = new QVBoxLayout(card);
            column->setContentsMargins(14, 12, 14, 14);
            auto *title = new QLabel(localizedRuleActionLabel(l10n, sheet.actions[i]), card);
            QFont bold = title->font();
            bold.setBold(true);
            title->setFont(bold);
            column->addWidget(title);
            // One flag serves the whole fake, so it is set right before the editor it is meant
            // for. After the loop it holds the value of the last card, which is what an editor
            // asking again later would get.
            platform.keystrokes.trusted = sheet.trusted.value(i, true);
            // The smart pointer gives up the editor here and the layout places it under `card`,
            // which then deletes it as its parent.
            column->addWidget(createActionEditor(sheet.actions[i], {}, card).release());
            column->addStretch(1);
            // Fills row by row: with two columns, i = 3 lands in row 1, column 1. Top alignment
            // stops a short card from being stretched or centred beside a taller one.
            grid->addWidget(card, i / columns, i % columns, Qt::AlignTop);
        }
        page.show();
        // Done after `show()`, when the style has been applied to the widgets, so the size hint
        // includes its fonts and paddings.
        page.resize(page.sizeHint());
        if (!save(page, sheet.name)) {
            return false;
        }
    }
    return true;
}

} // namespace

// The Workflows tab with a run laid over the cards, its add-action menu, export
// mode and the import selection.
template <typename Save>
bool saveWorkflowsTabStates(TarnwickVidezerApp &window, const AppState &state, Save &save)
{
    window.shell()->selectPage(ShellPage::workflows);
    auto *tab = qobject_cast<WorkflowsTab *>(window.shell()->currentPage());
    if (!tab) {
        return false;
    }
    // The id comes from addDemoWorkflows; this is the workflow that the recorded runs belong to.
    tab->selectWorkflow(QStringLiteral("erp"));
    QApplication::processEvents();
    // A toggle: this click opens the diagnostics and the same click further down closes them
    // again, so the two must stay paired. Events are processed in between because the tiles are
    // read right afterwards.
    tab->editor()->diagnosticsToggle()->click();
    QApplication::processEvents();
    const QList<TraceEntryTile *> tiles = tab->diagnosticsPanel()->tiles();
    // Index 1 of the three runs is the one whose last step failed. With fewer than two tiles the
    // picture is still taken, without a run laid over the cards.
    if (tiles.size() > 1) {
        // A release without a press before it, so this relies on the link acting on the release.
        // The point (2, 2) is inside the link, near its corner.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2),
                            Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(tiles[1]->link(), &release);
    }
    if (!save(window, QStringLiteral("workflows_trace"))) {
        return false;
    }
    tab->editor()->diagnosticsToggle()->click();
    // Takes the add button at the end of the flow. `constLast` requires a non-empty list, so the
    // selected workflow must show at least one connector.
    AddActionButton *add = tab->editor()->flow()->connectors().constLast()->addButton();
    add->click();
    QApplication::processEvents();
    // If no menu has opened, its picture is skipped and the run continues. When there is one, it
    // is closed before the result is looked at, so a failed save does not leave it up.
    if (AddActionMenu *menu = add->openMenu()) {
        const bool saved = save(*menu, QStringLiteral("workflows_add_menu"));
        menu->close();
        if (!saved) {
            return false;
        }
    }
    // Puts the list into export mode; the cancel click after the picture takes it out again, so
    // the import picture starts from the normal list.
    tab->list()->exportMenuEntry()->trigger();
    if (!save(window, QStringLiteral("workflows_export"))) {
        return false;
    }
    tab->list()->cancelButton()->click();
    // Offers the station's own workflows as if they had been read from a file. The dialog is shown
    // without blocking and its answer is not read, so nothing is imported.
    ImportSelectionDialog dialog(state.workflows(), tab);
    dialog.show();
    const bool saved = save(dialog, QStringLiteral("workflows_import"));
    dialog.close();
    return saved;
}

// The Google account panel alone, expanded: not connected, connecting, failed
// and connected; and the progress box of a Google Sheets export.
template <typename Save> bool saveGooglePanel(AppState &state, const QString &language, Save &save)
{
    QWidget frame;
    AppLocalizations::setLanguageFor(&frame, language);
    frame.setObjectName(QStringLiteral("galleryFrame"));
    AppStyle::setRole(&frame, QStringLiteral("surface"));
    auto *layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(16, 16, 16, 16);
    // The sign-in waits until the gate opens, then fails as a forgotten one does.
    QTimer gate;
    // Not started yet, so it cannot fire: the panel stays in its connecting state for as long as
    // the picture needs. `gate.start(0)` below is what lets the sign-in go on.
    gate.setSingleShot(true);
    auto *panel = new GoogleAccountPanel(
        state,
        [gate = &gate](QString, QString) -> QCoro::Task<QString> {
            // Suspends the sign-in until the timer fires and then runs into the throw, so the
            // panel goes through its own failure handling with no browser or network involved. No
            // token is ever returned; the connected look is made through the state instead.
            co_await qCoro(gate, &QTimer::timeout);
            throw ExportError(
                QStringLiteral("The sign-in timed out: it was not completed within 300 seconds."));
        },
        &frame);
    panel->setExpanded(true);
    // Invented credentials, so that the panel has both fields filled when connecting starts. The
    // state is cleared of them again at the end of this function.
    panel->clientIdField()->setText(
        QStringLiteral("123456789012-k3j4h5g6f7d8s9a0.apps.googleusercontent.com"));
    panel->clientSecretField()->setText(QStringLiteral("GOCSPX-demo-secret"));
    layout->addWidget(panel);
    layout->addStretch(1);
    frame.resize(720, 380);
    frame.show();
    if (!save(frame, QStringLiteral("google_account_panel"))) {
        return false;
    }
    panel->connectAccount();
    if (!save(frame, QStringLiteral("google_account_panel_connecting"))) {
        return false;
    }
    // Zero delay: the timer fires on the next turn of the event loop, which the wait below
    // provides. That wait ends once the panel stops connecting, or after three seconds.
    gate.start(0);
    QElapsedTimer ending;
    ending.start();
    while (panel->isConnecting() && ending.elapsed() < 3000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (!save(frame, QStringLiteral("google_account_panel_failed"))) {
        return false;
    }
    // Clears the message of the failed attempt, which would otherwise still be in the picture of
    // the connected panel.
    panel->messageBar()->dismiss();
    // Storing a token is enough to give the panel its connected look. The three resets come before
    // `connected` is checked, so the next theme or language starts unconnected even if this
    // picture failed.
    state.updateGoogleRefreshToken(QStringLiteral("demo-token"));
    const bool connected = save(frame, QStringLiteral("google_account_panel_connected"));
    state.updateGoogleRefreshToken(QString());
    state.updateGoogleClientId(QString());
    state.updateGoogleClientSecret(QString());
    if (!connected) {
        return false;
    }
    // The box is shown by itself with the export's text; no export runs behind it.
    ExportProgressDialog progress(AppLocalizations::of(&frame).videzerScansPageGoogleExporting());
    progress.show();
    return save(progress, QStringLiteral("google_export_progress"));
}

// Every kind of control once, in the theme in force: buttons, text fields,
// drop-downs and their list, menus, check boxes, radio buttons, switches and chips,
// scroll bars, progress, message bars, a message box and a small dialog.
template <typename Save> bool saveControlsSheet(const QString &language, Save &save)
{
    QWidget page;
    AppLocalizations::setLanguageFor(&page, language);
    const AppLocalizations &l10n = AppLocalizations::of(&page);
    page.setObjectName(QStringLiteral("controlsSheet"));
    AppStyle::setRole(&page, QStringLiteral("surface"));
    auto *grid = new QGridLayout(&page);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(14);
    int row = 0;
    // Puts a caption in column 0 and the widgets, side by side, in column 1 of the same grid row.
    // `row` is captured by reference and advances in the last call, so the caption has to be added
    // first. The stretch keeps the widgets at their own width on the left.
    const auto addRow = [&](const QString &name, const QList<QWidget *> &widgets) {
        auto *caption = new QLabel(name, &page);
        FieldStyle::overline(caption);
        grid->addWidget(caption, row, 0, Qt::AlignVCenter);
        auto *line = new QHBoxLayout;
        line->setSpacing(10);
        for (QWidget *widget : widgets) {
            line->addWidget(widget);
        }
        line->addStretch(1);
        grid->addLayout(line, row++, 1);
    };
    const auto button = [&](const QString &text, const QString &role, bool enabled = true) {
        auto *b = new QPushButton(text, &page);
        AppStyle::setRole(b, role);
        b->setEnabled(enabled);
        return b;
    };
    addRow(QStringLiteral("Buttons"),
           {button(l10n.save(), QStringLiteral("primary")), button(l10n.cancel(), QString()),
            button(l10n.generalResetAllDataButton(), QStringLiteral("danger")),
            button(l10n.videzerExportGoogleDisconnect(), QStringLiteral("dangerOutline")),
            button(l10n.workflowConditionsAddCondition(), QStringLiteral("link")),
            button(l10n.save(), QStringLiteral("primary"), false),
            button(l10n.cancel(), QString(), false)});
    // The three states of a field in one row: empty with its placeholder, filled, and disabled
    // with a value.
    auto *empty = new QLineEdit(&page);
    empty->setPlaceholderText(l10n.videzerTileFieldLabelHint());
    auto *filled = new QLineEdit(QStringLiteral("ITEM-4006381333931"), &page);
    auto *disabled = new QLineEdit(QStringLiteral("8080"), &page);
    disabled->setEnabled(false);
    for (QLineEdit *field : {empty, filled, disabled}) {
        FieldStyle::apply(field, LabeledField::fieldHeight, false);
    }
    addRow(QStringLiteral("Text fields"), {empty, filled, disabled});
    // The values and the labels are matched by position, so the chosen "b" shows the second label,
    // the light theme.
    auto *dropdown = new SmallDropdown(
        QStringLiteral("b"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
        {l10n.themeSystem(), l10n.themeLight(), l10n.themeDark()}, {}, 180, &page);
    auto *text = new QPlainTextEdit(QStringLiteral("{\"barcode\": \"[value]\"}"), &page);
    text->setFixedSize(260, 60);
    addRow(QStringLiteral("Drop-downs"), {dropdown, text});
    const auto check = [&](const QString &label, bool on, bool enabled) {
        auto *box = new QCheckBox(label, &page);
        box->setChecked(on);
        box->setEnabled(enabled);
        return box;
    };
    // Radio buttons under the same parent exclude each other in Qt. Both are children of `page`,
    // so one checked and one unchecked is all this pair can show.
    const auto radio = [&](const QString &label, bool on) {
        auto *choice = new QRadioButton(label, &page);
        choice->setChecked(on);
        return choice;
    };
    addRow(QStringLiteral("Check boxes"),
           {check(l10n.videzerTileFieldVisible(), true, true),
            check(l10n.videzerTileFieldHidden(), false, true),
            check(l10n.videzerTileFieldVisible(), true, false),
            radio(l10n.generalLanguageAuto(), true), radio(l10n.themeLight(), false)});
    // One switch in each position, since the on and off looks are drawn differently; the second is
    // left as it was created.
    auto *on = new ToggleSwitch(&page);
    on->setChecked(true);
    auto *off = new ToggleSwitch(&page);
    auto *segments =
        new SegmentedControl({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
                             {l10n.themeSystem(), l10n.themeLight(), l10n.themeDark()},
                             QStringLiteral("b"), {}, {}, &page);
    addRow(QStringLiteral("Switches"),
           {on, off, segments, new TogglePair(true, {}, &page),
            new ToggleChip(
                l10n.themeDark(), true, [] {}, ToggleChip::Size::regular, &page),
            new ToggleChip(
                l10n.themeLight(), false, [] {}, ToggleChip::Size::regular, &page)});
    auto *scroll = new QScrollArea(&page);
    // Thirty lines are far taller than the 90 pixels given to the scroll area, which forces a
    // vertical scroll bar. The label has no parent of its own because `setWidget` takes ownership
    // of it.
    auto *tall = new QLabel(QStringList(30, l10n.workflowsSelectToEdit()).join(u'\n'));
    tall->setContentsMargins(8, 8, 8, 8);
    scroll->setWidget(tall);
    scroll->setFixedSize(300, 90);
    auto *progress = new QProgressBar(&page);
    progress->setRange(0, 100);
    progress->setValue(60);
    progress->setTextVisible(false);
    progress->setFixedSize(200, 4);
    addRow(QStringLiteral("Scroll bars"), {scroll, progress});
    auto *info = new InfoBox(l10n.videzerTileSubtitle(), &page);
    info->setFixedWidth(420);
    addRow(QStringLiteral("Boxes"), {info});
    // An empty host of fixed size, which reserves room in the grid. The message bar becomes its
    // child later without being in any layout, so the grid does not size or place it.
    auto *bars = new QWidget(&page);
    bars->setFixedSize(700, 120);
    addRow(QStringLiteral("Message bars"), {bars});
    page.show();
    // The width is at least 1000 and the height follows the content: a hint of 820 x 700 becomes
    // 1000 x 700, while a hint 1100 wide stays as it is.
    page.resize(page.sizeHint().expandedTo(QSize(1000, 0)));
    auto *neutral = new MessageBar(bars);
    neutral->showMessage(l10n.videzerTileSubtitle(), false, 0, l10n.cancel());
    QApplication::processEvents();
    if (!save(page, QStringLiteral("controls"))) {
        return false;
    }
    // Reuses the same bar, so the error look takes the place of the neutral message and the rest
    // of the sheet is identical in both pictures.
    neutral->showMessage(QStringLiteral("database or disk is full"), true, 0);
    if (!save(page, QStringLiteral("controls_error"))) {
        return false;
    }

    QMenu menu(&page);
    menu.addAction(Icons::icon(IconKind::download, AppColors::onSurfaceDim(), 14),
                   l10n.workflowsExportMenuItem());
    menu.addAction(Icons::icon(IconKind::upload, AppColors::onSurfaceDim(), 14),
                   l10n.workflowsImportMenuItem());
    menu.addSeparator();
    menu.addAction(l10n.cancel())->setEnabled(false);
    // `popup` returns at once, where `exec` would wait for a choice that nobody is there to make.
    // The menu is closed before its result is checked, so it does not stay open over the next
    // picture.
    menu.popup(page.mapToGlobal(QPoint(40, 40)));
    QApplication::processEvents();
    const bool menuSaved = save(menu, QStringLiteral("controls_menu"));
    menu.close();
    if (!menuSaved) {
        return false;
    }
    dropdown->showPopup();
    QApplication::processEvents();
    // The open list lives in a window of its own and a grab of `page` would miss it, so the window
    // around the list view is saved instead.
    const bool listSaved = save(*dropdown->view()->window(), QStringLiteral("controls_list"));
    dropdown->hidePopup();
    if (!listSaved) {
        return false;
    }
    ConfirmDialog confirm(l10n.generalResetConfirmTitle(), l10n.generalResetConfirmBody(),
                          l10n.generalResetAllDataButton(), &page);
    // Shown, not executed, here and for the message box below, because a modal loop would wait for
    // an answer. Nothing reads the result, so no reset takes place.
    confirm.show();
    QApplication::processEvents();
    if (!save(confirm, QStringLiteral("controls_dialog"))) {
        return false;
    }
    confirm.close();
    QMessageBox box(QMessageBox::Warning, l10n.generalResetConfirmTitle(),
                    QStringLiteral("database or disk is full"), QMessageBox::Ok, &page);
    box.show();
    QApplication::processEvents();
    const bool boxSaved = save(box, QStringLiteral("controls_message_box"));
    box.close();
    return boxSaved;
}

// An export configuration with every kind of column, and a custom column whose
// first rule matches a nested condition group.
QString addDemoExportConfig(AppState &state)
{
    // Wraps a single condition as an item, so that it can stand beside a nested group in the same
    // list. The value is read as Latin-1, which is enough for the ASCII texts used here.
    const auto condition = [](ConditionField field, ConditionOperator op, const char *value) {
        return ConditionItem{ScanCondition{field, op, QString::fromLatin1(value)}};
    };
    // Reads as: the value starts with "LOT-", and either the symbology is QR or the device name
    // contains "Dock".
    const ConditionGroup group{
        GroupLogic::and_,
        {condition(ConditionField::rawValue, ConditionOperator::startsWith, "LOT-"),
         ConditionItem{ConditionGroup{
             GroupLogic::or_,
             {condition(ConditionField::symbology, ConditionOperator::equals, "QR"),
              condition(ConditionField::deviceName, ConditionOperator::contains, "Dock")}}}}};
    // The actions are listed in the order they should apply, prefix first: "LOT-12345678-A"
    // becomes "12345678-A" and is then cut to "12345678". The other way round, the prefix would
    // use up four of the eight characters.
    const ColumnRule lot(
        group, {ColumnAction(
                    TransformColumnAction{ManipulateOp::removePrefix, QStringLiteral("LOT-"), {}}),
                ColumnAction(TransformColumnAction{ManipulateOp::substring, QStringLiteral("0"),
                                                   QStringLiteral("8")})});
    // Has no condition, so it serves as the catch-all and stands after `lot` in the column's rule
    // list.
    const ColumnRule fallback(std::nullopt,
                              {ColumnAction(SetLiteralColumnAction{QStringLiteral("n/a")})});
    // `value(0)` gives a default workflow when the list is empty instead of failing, but the
    // column then refers to no real one. That is why `main` adds the workflows first.
    const QList<Workflow> workflows = state.workflows();
    const ExportConfig config(
        QStringLiteral("Warehouse lots"),
        {ExportColumn::builtIn(BuiltInColumnType::rawValue, QStringLiteral("Code")),
         ExportColumn::builtIn(BuiltInColumnType::scannedAt),
         ExportColumn::workflowOutput(workflows.value(0).id, workflows.value(0).name),
         ExportColumn::custom(QStringLiteral("Lot"), {lot, fallback})},
        ExportFormat::excel);
    state.addExportConfig(config);
    // The id is handed through `main` to saveExportEditor, which uses it to open this
    // configuration.
    return config.id;
}

// The Export tab with the configuration of `configId` open and its custom column
// expanded, from the top and scrolled on.
template <typename Save>
bool saveExportEditor(TarnwickVidezerApp &window, SettingsDialog &dialog, const QString &configId,
                      Save &save)
{
    // The export tab must already be the current one, as the cast is used without a check;
    // saveSettingsTabs calls this for that tab alone.
    auto *tab = qobject_cast<ExportTab *>(dialog.currentTab());
    tab->select(configId);
    ExportConfigEditor *editor = tab->editor();
    // The last card is the custom column, because addDemoExportConfig lists it last. Expanding it
    // brings its rules and nested group into view.
    editor->columnCards().last()->setExpanded(true);
    QScrollBar *bar = editor->scrollArea()->verticalScrollBar();
    // Saves the top, the middle and the end. The maximum is read again each time after events have
    // run, because expanding the card makes the content taller; with a maximum of 501 the
    // positions are 0, 250 and 501.
    for (const int part : {0, 1, 2}) {
        QApplication::processEvents();
        bar->setValue(part * bar->maximum() / 2);
        if (!save(window, QStringLiteral("settings_export_editor_%1").arg(part))) {
            return false;
        }
    }
    return true;
}

// Every tab of the settings dialog over the main window; a tab taller than the
// dialog is saved a second time scrolled to its end.
// The rail while the Bluetooth intake fails: its reason shows under its status line.
template <typename Save>
bool saveBluetoothError(TarnwickVidezerApp &window, AppState &state,
                        vztest::FakeBleChannel &bluetooth, Save &save)
{
    // The intake is switched on before the error is pushed through the fake channel, and off again
    // after the picture whatever its result, so that later pictures show a rail without the
    // failure.
    state.updateBluetoothEnabled(true);
    bluetooth.push(
        QStringLiteral("__error:The Bluetooth adapter 5C:F3:70:8A:21:0E is switched off."));
    window.shell()->selectPage(ShellPage::dashboard);
    // The new status rows are shown and laid out on the next passes of the loop.
    for (int pass = 0; pass < 3; ++pass) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
    const bool saved = save(window, QStringLiteral("bluetooth_error"));
    state.updateBluetoothEnabled(false);
    return saved;
}

// A change that could not be saved, said over the settings where it was made.
template <typename Save>
bool saveStoreFailure(TarnwickVidezerApp &window, AppState &state, const Clock &clock, Save &save)
{
    SettingsDialog *dialog = showSettingsDialog(window.shell(), state, clock);
    // The signal is raised by hand, so the window goes through its normal reaction to a failed
    // save while the storage itself is left alone.
    emit state.storeFailed(QStringLiteral("database or disk is full"));
    const bool saved = save(window, QStringLiteral("store_failure"));
    window.shell()->storeFailureMessage()->dismiss();
    dialog->close();
    return saved;
}

// Walks through the tabs by index and saves the window for each one. The position in `names` must
// equal the tab's index in the dialog: a new tab needs its name at the same place, or every later
// picture gets the wrong file name.
template <typename Save>
bool saveSettingsTabs(TarnwickVidezerApp &window, AppState &state, const Clock &clock,
                      const QString &exportConfigId, Save &save)
{
    const QStringList names{
        QStringLiteral("general"), QStringLiteral("connection"),      QStringLiteral("scan"),
        QStringLiteral("export"),  QStringLiteral("barcode_display"), QStringLiteral("about"),
        QStringLiteral("support")};
    SettingsDialog *dialog = showSettingsDialog(window.shell(), state, clock);
    for (int tab = 0; tab < names.size(); ++tab) {
        dialog->selectTab(tab);
        const QString name = QStringLiteral("settings_") + names[tab];
        if (!save(window, name)) {
            return false;
        }
        auto *scroll = dialog->currentTab()->findChild<QScrollArea *>();
        // The save just before has processed events, so the scroll range is up to date. A maximum
        // of 0 means that everything fits, and a tab without a scroll area gives null; neither
        // gets a second picture.
        if (scroll && scroll->verticalScrollBar()->maximum() > 0) {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            if (!save(window, name + QStringLiteral("_end"))) {
                return false;
            }
        }
        // Runs after the ordinary pictures of this tab, because it opens a configuration and
        // expands a card, which changes what the tab shows.
        if (tab == SettingsDialog::exportTab &&
            !saveExportEditor(window, *dialog, exportConfigId, save)) {
            return false;
        }
    }
    dialog->close();
    return true;
}

// Takes an output folder and a language list as optional arguments. One demo state is filled once
// and shared by every pass, while services and window are built anew per language and theme; the
// helpers therefore put back the state they change. Returns 1 at the first picture that fails, and
// 0 when all are written.
int main(int argc, char **argv)
{
    // Has to come before QApplication is constructed, which is when Qt chooses its platform
    // plugin. A value set by the caller is kept, so the gallery can also be run on a real display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // Pictures of the end states, not of transitions on their way there.
    motion::setEnabled(false);
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QDir::current().filePath(QStringLiteral("ui_gallery"));
    // Creates missing parent folders too. The result is not checked here; an unusable folder shows
    // up as an error at the first picture.
    QDir().mkpath(outDir);

    // Three minutes after the newest demo scan. With a fixed time, anything the pages derive from
    // the current time comes out the same on every run.
    FixedClock clock(at(3, 5, 14, 7));
    AppState state(clock);
    addDemoData(state);
    // Must run before addDemoExportConfig, which takes a workflow from the state for one of its
    // columns.
    addDemoWorkflows(state, clock.now());
    const QString exportConfigId = addDemoExportConfig(state);
    // Kept in scope until the end of `main`, as every pass starts its services with this same
    // port. The number goes into the state before the first services are created.
    const vztest::PortReservation reserved;
    const int port = reserved.port();
    state.updatePort(port);
    state.updateBatchesEnabled(true);

    // Languages to render, comma-separated (for example "es,fr" for the long texts).
    const QStringList languages =
        argc > 2 ? QString::fromLocal8Bit(argv[2]).split(u',')
                 : QStringList{QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr")};
    int written = 0;
    // Invented host name and addresses, so the pictures do not depend on, or reveal, the machine
    // that renders them.
    const NetworkIdentity identity{
        QStringLiteral("scanstation"),
        QStringLiteral("scanstation.local"),
        {QStringLiteral("192.168.1.20"), QStringLiteral("2001:db8:4:12::20")},
        QStringLiteral("5C:F3:70:8A:21:0E")};
    // By default three languages in two themes, so six passes.
    for (const QString &language : languages) {
        for (const ThemeMode theme : {ThemeMode::light, ThemeMode::dark}) {
            // Language and theme are set before the window exists, so it is built in them from the
            // start and needs no switch on screen.
            state.updatePreferredLanguage(language);
            state.updateThemeMode(theme);
            // Declared in the order of dependence: on leaving the pass the window goes first, then
            // the services, then what is left of the fake parts.
            vztest::FakeStationParts parts;
            StationServices services(state, parts.take());
            TarnwickVidezerApp window(state, services, clock);
            window.resize(1180, 760);
            window.show();
            QElapsedTimer started;
            started.start();
            // Lets the server come up so that the pages show a running station. If it takes longer
            // than three seconds the pictures are taken regardless.
            while (!services.serverRunning() && started.elapsed() < 3000) {
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            }
            services.setIdentity(identity);
            const QStringList pages{QStringLiteral("dashboard"), QStringLiteral("scans"),
                                    QStringLiteral("workflows"), QStringLiteral("devices")};
            // Passed to all the helpers as their one way to write a picture. It lets pending
            // events settle, then names the file by picture, theme and language, so passes do not
            // overwrite each other. The single `arg` call fills all places at once, so a percent
            // sign in the folder name is not taken for another place.
            auto save = [&](QWidget &widget, const QString &name) {
                QApplication::processEvents();
                const QString file = QStringLiteral("%1/%2_%3_%4.png")
                                         .arg(outDir, name, themeModeName(theme), language);
                if (!widget.grab().save(file)) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                    return false;
                }
                ++written;
                return true;
            };
            // The position in `pages` is also the index given to `selectPage`, so the names have
            // to stay in the order of the shell's pages.
            for (int page = 0; page < pages.size(); ++page) {
                window.shell()->selectPage(page);
                if (!save(window, pages[page])) {
                    return 1;
                }
            }
            // `take()` has handed the parts to the services, and this pointer still reaches the
            // fake channel among them, which is how an error can be pushed into a running station.
            if (!saveBluetoothError(window, state, *parts.bluetooth, save)) {
                return 1;
            }
            if (!saveScansPageStates(window, state, save)) {
                return 1;
            }
            if (!saveEditorSheets(language, save)) {
                return 1;
            }
            if (!saveWorkflowsTabStates(window, state, save)) {
                std::fprintf(stderr, "cannot render the Workflows tab\n");
                return 1;
            }
            if (!saveSettingsTabs(window, state, clock, exportConfigId, save)) {
                return 1;
            }
            if (!saveStoreFailure(window, state, clock, save)) {
                return 1;
            }
            if (!saveGooglePanel(state, language, save)) {
                return 1;
            }
            if (!saveControlsSheet(language, save)) {
                return 1;
            }
            // Given the fixed identity and port directly, so the code in the picture is built from
            // the same data in every pass.
            ConnectionCodeDialog dialog(identity, port, true, QString(), window.shell());
            dialog.show();
            QApplication::processEvents();
            const QString file = QStringLiteral("%1/connection_code_%2_%3.png")
                                     .arg(outDir, themeModeName(theme), language);
            if (!dialog.grab().save(file)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                return 1;
            }
            // This picture is written without `save`, so it has to be counted here for the total
            // printed at the end to be right.
            ++written;
            dialog.close();
            // More addresses than a code holds: the facts alone, scrolling.
            NetworkIdentity crowded = identity;
            // Adds 120 to the two addresses already there. The counter is written as four
            // hexadecimal digits, so i = 26 ends in 001a, which keeps all of them different and
            // equally long.
            for (int i = 0; i < 120; ++i) {
                crowded.addresses.append(
                    QStringLiteral("2001:db8:4:12:ffff:ffff:ffff:%1").arg(i, 4, 16, QChar(u'0')));
            }
            ConnectionCodeDialog tooLarge(crowded, port, true, QString(), window.shell());
            tooLarge.show();
            if (!save(tooLarge, QStringLiteral("connection_code_too_large"))) {
                return 1;
            }
            tooLarge.close();
            window.close();
        }
    }
    std::printf("%d screens written to %s\n", written, qPrintable(outDir));
    return 0;
}
