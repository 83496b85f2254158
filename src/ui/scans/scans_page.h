#pragma once

#include "core/base/station_paths.h"
#include "export/export_engine.h"
#include "export/google_sheets_exporter.h"
#include "ui/scans/export_reporter.h"
#include "ui/scans/scans_page_state.h"

#include <QFuture>
#include <QHash>
#include <QWidget>

#include <functional>
#include <memory>

class AppState;
class BatchBar;
class Clipboard;
class Clock;
class ExportButton;
class MessageBar;
class QLabel;
class QProgressBar;
class QStackedWidget;
class QToolButton;
class ScanListModel;
class ScanListView;
class ScanTileDelegate;
class SelectionBar;
class TileInteraction;
class UrlOpener;
struct TileContext;

// What the Scans page needs from outside the station state.
struct ScansPageServices {
    Clipboard *clipboard = nullptr;
    UrlOpener *urlOpener = nullptr;
    // Where exports are written; empty: resolved as at start-up.
    StationPaths paths;
    // How Google Sheets exports reach Google.
    GoogleSheetsOptions google;
    // Tells export outcomes where the user is; none: the page keeps its own.
    ExportReporter *exports = nullptr;
};

// The scans of one batch as tiles, with the batch tabs, selection mode, manual
// entry, deleting, copying, the action chips and the export of the batch.
class ScansPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int exportFailedMs = ExportReporter::fileFailedMs;
    static constexpr int googleConnectFirstMs = 5000;
    static constexpr int googleFailedMs = ExportReporter::googleFailedMs;
    static constexpr int openFailedMs = 6000;
    // The longest address a failure message shows whole.
    static constexpr int shownAddressLength = 80;

    ScansPage(AppState &state, const Clock &clock, ScansPageServices services,
              QWidget *parent = nullptr);
    ~ScansPage() override;

    // Shows the current state now; announcements call it through the coalescer.
    void refresh();

    const ScansPageState &pageState() const { return m_pageState; }
    // Takes over the state of a page this one was built in place of (for a theme
    // change): the batch shown and the scans ticked.
    void restorePageState(const ScansPageState &kept);
    // The name of the batch shown; empty when none.
    QString shownBatch() const { return m_shownBatch; }

    BatchBar *batchBar() const { return m_batchBar; }
    SelectionBar *selectionBar() const { return m_selectionBar; }
    QLabel *emptyLabel() const { return m_empty; }
    ScanListView *listView() const { return m_list; }
    ScanListModel *listModel() const { return m_model; }
    ScanTileDelegate *tileDelegate() const { return m_delegate; }
    TileInteraction *interaction() const { return m_interaction; }
    QToolButton *manualEntryButton() const { return m_manualButton; }
    QToolButton *newBatchButton() const { return m_newBatchButton; }
    MessageBar *messageBar() const { return m_message; }
    int runningExports() const { return m_exports->running(); }

    // The actions of the page, as the buttons and dialogs call them.
    void openNewBatchDialog();
    void requestCloseBatch(int index);
    void requestClearBatch();
    void openManualEntry();
    void exportWith(const ExportConfig &config);

signals:
    // A dialog of the page was opened; it is modal.
    void dialogOpened(QDialog *dialog);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    TileContext tileContext();
    QString contentKey() const;
    void placeFloatingButtons();
    void changePageState(const std::function<void(ScansPageState &)> &change);
    void runDialog(QDialog *dialog);
    void copyLine(const QString &scanId, const QString &fieldId, const QString &text);
    void exportToFile(const ExportConfig &config, const QList<ScanEntry> &scans);
    void exportToGoogle(const ExportConfig &config, const QList<ScanEntry> &scans);

    AppState &m_state;
    const Clock &m_clock;
    ScansPageServices m_services;
    ExportEngine m_engine;
    ScansPageState m_pageState;
    QString m_shownBatch;

    BatchBar *m_batchBar;
    SelectionBar *m_selectionBar;
    QStackedWidget *m_topBar;
    QProgressBar *m_progress;
    QStackedWidget *m_content;
    QLabel *m_empty;
    ScanListModel *m_model;
    TileInteraction *m_interaction;
    ScanTileDelegate *m_delegate;
    ScanListView *m_list;
    QToolButton *m_manualButton;
    QToolButton *m_newBatchButton;
    MessageBar *m_message;
    ExportReporter *m_exports;
    class RefreshCoalescer *m_coalescer;

    QString m_language;
    QHash<QString, QString> m_deviceLabels; // cleared on every refresh
};
