// The Export tab of the settings dialog with 10,000 export configurations, the
// first of them with 10,000 columns: the time from choosing the tab to its first
// paint, from selecting the wide configuration to the editor's first paint, from
// one keystroke in a column header to the repaint of the field, and the time to
// scroll page by page through the first 500 and 2,000 columns and to the end.

#include "core/app_state.h"
#include "l10n/app_localizations.h"
#include "ui/controls/text_line.h"
#include "ui/settings/export_column_card.h"
#include "ui/settings/export_config_editor.h"
#include "ui/settings/export_config_list.h"
#include "ui/settings/export_tab.h"
#include "ui/settings/settings_dialog.h"
#include "ui/style/app_style.h"

#include "paint_watch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int configCount = 10000;
constexpr int columnCount = 10000;

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The program's look, as the station puts it on the application.
    AppStyle::apply(false);
    FixedClock clock(ScanTime::currentLocal());
    AppState state(clock);
    QList<ExportColumn> columns;
    for (int i = 0; i < columnCount; ++i) {
        columns.append(ExportColumn::builtIn(BuiltInColumnType::rawValue, QString::number(i)));
    }
    state.addExportConfig(ExportConfig(QStringLiteral("Wide"), columns));
    for (int i = 1; i < configCount; ++i) {
        state.addExportConfig(ExportConfig(QStringLiteral("Config %1").arg(i),
                                           {ExportColumn::builtIn(BuiltInColumnType::rawValue)}));
    }
    std::printf("%d configurations, the first with %d columns\n", configCount, columnCount);

    QWidget window;
    AppLocalizations::setLanguageFor(&window, QStringLiteral("en"));
    window.resize(1300, 1000);
    window.show();
    QApplication::processEvents();

    std::vector<double> opens;
    std::vector<double> selects;
    for (int i = 0; i < 5; ++i) {
        SettingsDialog *dialog = showSettingsDialog(&window, state, clock);
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        dialog->selectTab(SettingsDialog::exportTab);
        auto *tab = qobject_cast<ExportTab *>(dialog->currentTab());
        PaintWatch listWatch(tab->configList()->viewport());
        waitForPaint(listWatch, 0);
        opens.push_back(timer.nsecsElapsed() / 1e6);

        timer.restart();
        tab->select(state.exportConfigs().first().id);
        PaintWatch editorWatch(tab->editor()->nameField());
        waitForPaint(editorWatch, 0);
        selects.push_back(timer.nsecsElapsed() / 1e6);
        dialog->close();
        QApplication::processEvents();
    }
    std::printf("open the Export tab: median %.1f ms\n", median(opens));
    std::printf("select the 10,000-column configuration: median %.1f ms\n", median(selects));

    SettingsDialog *dialog = showSettingsDialog(&window, state, clock);
    dialog->selectTab(SettingsDialog::exportTab);
    auto *tab = qobject_cast<ExportTab *>(dialog->currentTab());
    tab->select(state.exportConfigs().first().id);
    QApplication::processEvents();
    ExportConfigEditor *editor = tab->editor();
    QLineEdit *field = editor->columnCards().first()->headerField();
    field->setFocus();
    PaintWatch fieldWatch(field);
    std::vector<double> keys;
    for (int i = 0; i < 30; ++i) {
        QApplication::processEvents();
        const int before = fieldWatch.paints;
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(field, &press);
        waitForPaint(fieldWatch, before);
        keys.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("keystroke to repaint in a column header: median %.2f ms, worst %.2f ms\n",
                median(keys), *std::max_element(keys.begin(), keys.end()));

    // Scrolling page by page makes the cards batch by batch; every batch lays out
    // all cards made so far, so the steps grow slower the further the view goes.
    QScrollBar *bar = editor->scrollArea()->verticalScrollBar();
    QElapsedTimer timer;
    timer.start();
    int steps = 0;
    for (const int mark : {500, 2000, columnCount}) {
        double longest = 0;
        while (editor->columnCards().size() < mark) {
            QElapsedTimer step;
            step.start();
            bar->setValue(bar->value() + bar->pageStep());
            QApplication::processEvents();
            longest = std::max(longest, step.nsecsElapsed() / 1e6);
            ++steps;
        }
        std::printf("scrolled to %d columns: %.0f ms, %d page steps, longest step before %.1f ms\n",
                    mark, timer.nsecsElapsed() / 1e6, steps, longest);
    }
    dialog->close();
    return 0;
}
