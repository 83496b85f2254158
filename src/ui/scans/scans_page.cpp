/*
 * Shows one batch of scans as tiles and turns clicks, dialogs and exports into changes of AppState
 * or of the page's own view state, which holds the batch shown and the scans ticked. View changes
 * refresh the page at once, while AppState announces its changes through the coalescer. Both paths
 * end in refresh(), which works out the bars, list, empty text and floating buttons afresh from
 * the two states. The handlers act on m_shownBatch, the batch name that refresh() last settled on.
 * Exports become futures that the ExportReporter watches.
 */
#include "ui/scans/scans_page.h"

#include "core/app_state.h"
#include "export/export_error.h"
#include "l10n/app_localizations.h"
#include "platform/clipboard.h"
#include "platform/url_opener.h"
#include "ui/controls/message_bar.h"
#include "ui/controls/refresh_coalescer.h"
#include "ui/scans/export_button.h"
#include "ui/scans/export_progress_dialog.h"
#include "ui/scans/scan_list_model.h"
#include "ui/scans/scan_list_view.h"
#include "ui/scans/scan_tile_delegate.h"
#include "ui/scans/scans_page_bars.h"
#include "ui/scans/scans_page_dialogs.h"
#include "ui/scans/tile_lines.h"
#include "ui/style/app_style.h"
#include "ui/style/icons.h"

#include <QDir>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QProgressBar>
#include <QPromise>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kFloatingSize = 48;
constexpr int kFloatingMargin = 20;
constexpr int kFloatingGap = 12;

// `text` cut to `length` characters, the cut marked with an ellipsis.
QString shortened(const QString &text, int length)
{
    // The ellipsis counts towards `length`, so with a length of 80 a text of 81 characters becomes
    // 79 plus the ellipsis, 80 in all. `length` must be at least 1.
    return text.size() <= length ? text : text.left(length - 1) + QChar(0x2026);
}

// The button belongs to `parent` but to no layout; placeFloatingButtons() gives it its position.
QToolButton *floatingButton(IconKind icon, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setFixedSize(kFloatingSize, kFloatingSize);
    button->setIconSize(QSize(20, 20));
    button->setIcon(Icons::icon(icon, Qt::white, 20));
    button->setCursor(Qt::PointingHandCursor);
    AppStyle::setRole(button, QStringLiteral("fab"));
    auto *shadow = new QGraphicsDropShadowEffect(button);
    shadow->setBlurRadius(14);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 70));
    button->setGraphicsEffect(shadow);
    return button;
}

// The outcome of a coroutine as a future, for the watcher every export uses.
QFuture<QString> futureOf(QCoro::Task<QString> task)
{
    // Shared, because the coroutine below may outlive this call and still has to deliver into the
    // promise.
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> future = promise->future();
    promise->start();
    // The lambda captures nothing and takes both values as parameters: parameters are moved into
    // the coroutine's frame, while captures would die with the temporary lambda at the end of this
    // statement.
    [](QCoro::Task<QString> running, std::shared_ptr<QPromise<QString>> into) -> QCoro::Task<> {
        try {
            const QString value = co_await running;
            into->addResult(value);
        } catch (...) {
            // Nobody awaits this inner coroutine, so a failure has to travel inside the future;
            // reading the result there throws it again.
            into->setException(std::current_exception());
        }
        // Reached after success and failure alike; without it a watcher of the future would wait
        // forever.
        into->finish();
    }(std::move(task), promise);
    return future;
}

} // namespace

// m_services is declared before m_engine, so the engine's paths can be read from the services
// already moved in. An empty exportsDir makes the engine use the resolved station paths instead of
// the given ones.
ScansPage::ScansPage(AppState &state, const Clock &clock, ScansPageServices services,
                     QWidget *parent)
    : QWidget(parent), m_state(state), m_clock(clock), m_services(std::move(services)),
      m_engine(m_services.paths.exportsDir.isEmpty() ? StationPaths::resolve() : m_services.paths,
               clock),
      m_batchBar(new BatchBar), m_selectionBar(new SelectionBar), m_topBar(new QStackedWidget),
      m_progress(new QProgressBar), m_content(new QStackedWidget), m_empty(new QLabel),
      m_model(new ScanListModel(state, this)), m_interaction(new TileInteraction(clock, this))
{
    setObjectName(QStringLiteral("scansPage"));
    m_delegate = new ScanTileDelegate(
        *m_model, *m_interaction, [this] { return tileContext(); }, this);
    m_list = new ScanListView(*m_model, *m_delegate, *m_interaction);
    m_list->setObjectName(QStringLiteral("scanList"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Both bars share one fixed height, so switching to selection mode does not shift the list
    // below.
    m_topBar->setFixedHeight(BatchBar::height);
    m_topBar->addWidget(m_batchBar);
    m_topBar->addWidget(m_selectionBar);
    layout->addWidget(m_topBar);
    m_progress->setObjectName(QStringLiteral("exportProgress"));
    // An empty range turns the bar into a busy indicator, which fits exports that report no
    // percentage here.
    m_progress->setRange(0, 0);
    m_progress->setFixedHeight(3);
    m_progress->setTextVisible(false);
    m_progress->hide();
    layout->addWidget(m_progress);

    m_empty->setObjectName(QStringLiteral("scansEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    AppStyle::setRole(m_empty, QStringLiteral("empty"));
    m_content->addWidget(m_empty);
    AppStyle::setRole(m_list, QStringLiteral("surface"));
    m_content->addWidget(m_list);
    layout->addWidget(m_content, 1);

    m_manualButton =
        floatingButton(IconKind::keyboard, QStringLiteral("enterManuallyButton"), this);
    m_newBatchButton = floatingButton(IconKind::plus, QStringLiteral("newBatchButton"), this);
    m_message = new MessageBar(this);
    // A reporter passed in is shared with the caller; otherwise the page makes one that is
    // destroyed with it.
    m_exports = m_services.exports ? m_services.exports : new ExportReporter(this);
    m_exports->setPageBar(m_message);
    // A shared reporter may already have exports running when the page is built. runningChanged
    // reports only later changes, so the first state is read here.
    m_progress->setVisible(m_exports->running() > 0);
    connect(m_exports, &ExportReporter::runningChanged, m_progress,
            [this](int running) { m_progress->setVisible(running > 0); });

    connect(m_batchBar, &BatchBar::batchSelected, this,
            [this](int index) { changePageState([index](auto &s) { s.selectBatch(index); }); });
    connect(m_batchBar, &BatchBar::closeRequested, this, &ScansPage::requestCloseBatch);
    connect(m_batchBar, &BatchBar::clearRequested, this, &ScansPage::requestClearBatch);
    connect(m_batchBar->exportButton(), &ExportButton::exportRequested, this,
            &ScansPage::exportWith);
    connect(m_selectionBar, &SelectionBar::cancelled, this,
            [this] { changePageState([](auto &s) { s.leaveSelection(); }); });
    connect(m_selectionBar, &SelectionBar::deleteRequested, this, [this] {
        // The ids are copied out before selection mode is left, so the delete does not depend on
        // what leaving does to the ticked set.
        const QStringList ids(m_pageState.selectedScans().cbegin(),
                              m_pageState.selectedScans().cend());
        m_pageState.leaveSelection();
        if (!m_shownBatch.isEmpty() && !ids.isEmpty()) {
            m_state.deleteScans(m_shownBatch, ids);
        }
        m_coalescer->refreshNow();
    });
    connect(m_manualButton, &QToolButton::clicked, this, &ScansPage::openManualEntry);
    connect(m_newBatchButton, &QToolButton::clicked, this, &ScansPage::openNewBatchDialog);
    connect(m_list, &ScanListView::longPressed, this, [this](const QString &id) {
        changePageState([id](auto &s) { s.enterSelection(id); });
    });
    connect(m_delegate, &ScanTileDelegate::toggleRequested, this,
            [this](const QString &id) { changePageState([id](auto &s) { s.toggle(id); }); });
    // Nothing is refreshed here: the row goes once AppState announces the change and the coalescer
    // calls refresh().
    connect(m_delegate, &ScanTileDelegate::deleteRequested, this, [this](const QString &id) {
        if (!m_shownBatch.isEmpty()) {
            m_state.deleteScan(m_shownBatch, id);
        }
    });
    connect(m_delegate, &ScanTileDelegate::copyRequested, this, &ScansPage::copyLine);
    connect(m_delegate, &ScanTileDelegate::chipActivated, this,
            [this](const QString &raw, ScanActionType type) {
                // Without a URL opener, or for a type that cannot be launched, a click on the chip
                // does nothing. The message appears only when a launch was tried and failed.
                if (m_services.urlOpener && isLaunchable(type) &&
                    !launchScanAction(raw, type, *m_services.urlOpener)) {
                    m_message->showMessage(
                        AppLocalizations::of(this).videzerScansPageOpenLinkFailed(
                            shortened(raw.trimmed(), shownAddressLength)),
                        true, openFailedMs);
                }
            });

    // Comes last because refresh() touches the widgets, the model and the reporter set up above.
    // The handlers use m_coalescer too, so it has to exist before the first click is delivered.
    m_coalescer = new RefreshCoalescer(this, [this] { refresh(); });
    connect(&m_state, &AppState::changed, m_coalescer, &RefreshCoalescer::announce);
    m_coalescer->refreshNow();
}

ScansPage::~ScansPage() = default;

// Joins the settings that tile contents depend on, apart from the scans, into one string for the
// model's sync(). Line breaks keep the parts apart: disabled actions "a" and "b" with language
// "en" end the key as "a,b", a line break and "en". It reads m_language, so refresh() must set
// that first. A new setting that changes tile text belongs in here as well.
QString ScansPage::contentKey() const
{
    const AppSettings &settings = m_state.settings();
    return m_state.tileConfig().toJsonString() + u'\n' + settings.separatorDisplay + u'\n' +
           settings.disabledScanActions.join(u',') + u'\n' + m_language;
}

// The context borrows: it holds pointers into AppState and callbacks that capture this page. Use
// it right away rather than storing it beyond the state or the page.
TileContext ScansPage::tileContext()
{
    TileContext context;
    context.settings = &m_state.settings();
    context.config = &m_state.tileConfig();
    context.times = &SkeletonDateFormat::shared(m_language, u"jms");
    context.output = [this](const QString &scanId, const QString &workflowId) {
        // A fresh look each time: holding a copy of the outputs would make the
        // state copy them all on its next change.
        const auto outputs = m_state.workflowOutputs();
        // A scan without outputs and a scan lacking just this workflow both give an empty string.
        // The iterator points into the local `outputs`, so it must not leave this lambda, and the
        // result is returned by value.
        const auto perScan = outputs.constFind(scanId);
        return perScan == outputs.cend() ? QString() : perScan->value(workflowId);
    };
    context.deviceLabel = [this](const QString &deviceId, const QString &deviceName) {
        // The name is part of the key because the label is worked out from both values: one device
        // id seen under two names gets two entries. refresh() empties the cache, so a label lasts
        // until the next refresh at most.
        const QString key = deviceId + u'\n' + deviceName;
        auto it = m_deviceLabels.constFind(key);
        if (it == m_deviceLabels.cend()) {
            it = m_deviceLabels.insert(key, m_state.deviceDisplayLabel(deviceId, deviceName));
        }
        return *it;
    };
    return context;
}

// The kept state is taken over as it is. The refresh that follows clamps its batch index and drops
// ticked scans that are no longer there, so it may come from a moment when the batches were
// different.
void ScansPage::restorePageState(const ScansPageState &kept)
{
    changePageState([&](ScansPageState &state) { state = kept; });
}

// The way to alter the view state: `change` edits it in place, then the page refreshes without
// waiting for an announcement from AppState.
void ScansPage::changePageState(const std::function<void(ScansPageState &)> &change)
{
    change(m_pageState);
    m_coalescer->refreshNow();
}

// The order matters: the language feeds the tile context and the content key, the clamped index
// gives the batch, the synced model tells which ticked scans still exist, and only then are the
// bars and buttons set.
void ScansPage::refresh()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    m_language = l10n.localeName();
    m_deviceLabels.clear();
    const AppSettings &settings = m_state.settings();
    const QStringList names = m_state.batchNames();
    const int count = static_cast<int>(names.size());
    // A batch may have gone since the last refresh, and the index must fit `names` before it is
    // used to look up the name below. A negative index means that no batch is shown.
    m_pageState.clampTo(count);
    const int selected = m_pageState.selectedBatch();
    m_shownBatch = selected >= 0 ? names[selected] : QString();
    const QList<ScanEntry> *scans =
        m_shownBatch.isEmpty() ? nullptr : m_state.getScans(m_shownBatch);
    const bool hasScans = scans && !scans->isEmpty();

    m_model->sync(m_shownBatch, tileContext(), contentKey());
    if (m_pageState.selectionMode()) {
        // Built from the model's rows, so it has to follow sync(). The set spares a walk over all
        // rows for each ticked scan.
        QSet<QString> present;
        present.reserve(m_model->rowCount());
        for (int row = 0; row < m_model->rowCount(); ++row) {
            present.insert(m_model->scanId(row));
        }
        m_pageState.pruneSelection([&](const QString &id) { return present.contains(id); });
    }
    // Read again after the pruning, so that the bar and the tiles go by the pruned state.
    const bool selecting = m_pageState.selectionMode();
    m_interaction->setSelection(selecting, m_pageState.selectedScans());

    // The bar: selection bar in selection mode, batch tabs with batches on; with
    // them off, the export and clear buttons of a batch holding scans.
    if (selecting) {
        // Selection mode can stay on with nothing ticked: the delete button then shows its text
        // without a number and is disabled. With 3 ticked it shows the text for 3 and is enabled.
        const qsizetype n = m_pageState.selectedScans().size();
        m_selectionBar->setTexts(l10n.cancel(), l10n.videzerScansPageSelectedCount(n),
                                 n > 0 ? l10n.videzerScansPageDeleteActionCount(n)
                                       : l10n.videzerScansPageDeleteAction(),
                                 n > 0);
        m_topBar->setCurrentWidget(m_selectionBar);
    } else {
        m_batchBar->setBatches(names, selected);
        m_batchBar->setTabsVisible(settings.batchesEnabled);
        m_batchBar->setBatchActionsVisible(hasScans);
        m_batchBar->exportButton()->setConfigs(m_state.exportConfigs(), l10n);
        m_batchBar->setTexts(l10n.videzerScansPageClearBatchTooltip());
        m_topBar->setCurrentWidget(m_batchBar);
    }
    // With batches off and no scans there is nothing to act on, so the whole bar disappears and
    // the content moves up.
    m_topBar->setVisible(selecting || settings.batchesEnabled || hasScans);

    // No batch at all is told apart from a batch without scans: with batches on, the first asks
    // for a batch, while the other cases say that the page is waiting for scans.
    if (selected < 0) {
        m_empty->setText(settings.batchesEnabled ? l10n.videzerScansPageEmptyNoBatches()
                                                 : l10n.videzerScansPageWaitingForScans());
        m_content->setCurrentWidget(m_empty);
    } else if (!hasScans) {
        m_empty->setText(l10n.videzerScansPageWaitingForScans());
        m_content->setCurrentWidget(m_empty);
    } else {
        m_content->setCurrentWidget(m_list);
    }
    // Tiles read settings, selection and labels while painting, so they are repainted even when no
    // row has changed.
    m_list->viewport()->update();

    m_manualButton->setToolTip(l10n.videzerScansPageEnterManuallyTooltip());
    m_newBatchButton->setToolTip(l10n.videzerScansPageNewBatchTooltip());
    // Manual entry needs at least one batch to exist, and both buttons make way for selection
    // mode.
    m_manualButton->setVisible(!selecting && count > 0);
    m_newBatchButton->setVisible(!selecting && settings.batchesEnabled);
    // Must follow the setVisible() calls, since the layout skips hidden buttons and closes the
    // gap.
    placeFloatingButtons();
}

void ScansPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFloatingButtons();
}

void ScansPage::placeFloatingButtons()
{
    // Bottom right, "Enter manually" above "New batch".
    int y = height() - kFloatingMargin - kFloatingSize;
    // Worked example for a page 600 high: the lower button sits at y = 600 - 20 - 48 = 532 and the
    // upper one at 532 - 60 = 472, which gives a list inset of 600 - 472 = 128. If only one button
    // is shown it takes the lower place, and the inset is 68.
    const int x = width() - kFloatingMargin - kFloatingSize;
    int top = height();
    for (QToolButton *button : {m_newBatchButton, m_manualButton}) {
        // isVisibleTo() asks whether the button would show if the page did. isVisible() would be
        // false while the page itself is hidden, as during the refresh in the constructor.
        if (button->isVisibleTo(this)) {
            button->move(x, y);
            button->raise();
            top = y;
            y -= kFloatingSize + kFloatingGap;
        }
    }
    // The list reaches the page's lower edge; its last tile can scroll up until
    // the buttons no longer cover it.
    m_list->setBottomInset(top < height() ? height() - top : 0, kFloatingGap);
    // The buttons were just raised, so the message bar has to be raised after them to stay on top.
    m_message->raise();
}

// open() returns at once, so callers get the outcome through signals they connect beforehand. The
// dialog deletes itself when closed; do not keep the bare pointer past that.
void ScansPage::runDialog(QDialog *dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    emit dialogOpened(dialog);
}

void ScansPage::openNewBatchDialog()
{
    auto *dialog = new NewBatchDialog(m_state, this);
    connect(dialog, &QDialog::accepted, this, [this] {
        // The count is taken when the dialog is accepted, not when it opens, so batches added in
        // the meantime are included.
        changePageState([count = static_cast<int>(m_state.batchNames().size())](auto &s) {
            s.selectLast(count);
        });
    });
    runDialog(dialog);
}

void ScansPage::requestCloseBatch(int index)
{
    const QStringList names = m_state.batchNames();
    if (index < 0 || index >= names.size()) {
        return;
    }
    const QString name = names[index];
    // Captures the name, not the index, and serves both the direct close and the confirmed one.
    // The position is looked up before the batch is deleted, because afterwards the name would no
    // longer be found, and batchClosed() needs it to adjust the selection.
    auto close = [this, name] {
        // The batch may have moved while the question was open.
        const int at = static_cast<int>(m_state.batchNames().indexOf(name));
        if (at < 0) {
            return;
        }
        m_state.deleteBatch(name);
        changePageState([at](auto &s) { s.batchClosed(at); });
    };
    const QList<ScanEntry> *scans = m_state.getScans(name);
    // A batch without scans loses nothing, so it closes without a question.
    if (!scans || scans->isEmpty()) {
        close();
        return;
    }
    const AppLocalizations &l10n = AppLocalizations::of(this);
    auto *dialog = new ConfirmDialog(l10n.videzerScansPageCloseBatchTitle(),
                                     l10n.videzerScansPageCloseBatchBody(name),
                                     l10n.videzerScansPageCloseBatchButton(), this);
    connect(dialog, &QDialog::accepted, this, close);
    runDialog(dialog);
}

void ScansPage::requestClearBatch()
{
    if (m_shownBatch.isEmpty()) {
        return;
    }
    // A copy, because refreshes go on while the question is open and may change m_shownBatch. The
    // batch named in the question is the one that gets cleared.
    const QString name = m_shownBatch;
    const AppLocalizations &l10n = AppLocalizations::of(this);
    auto *dialog = new ConfirmDialog(l10n.videzerScansPageClearBatchTitle(),
                                     l10n.videzerScansPageClearBatchBody(name),
                                     l10n.videzerScansPageClearButton(), this);
    connect(dialog, &QDialog::accepted, this, [this, name] {
        m_state.clearBatch(name);
        changePageState([](auto &s) { s.leaveSelection(); });
    });
    runDialog(dialog);
}

void ScansPage::openManualEntry()
{
    // Stays unset when batches are off or none is shown, so the dialog can tell "no batch chosen"
    // from a name.
    std::optional<QString> batch;
    if (m_state.settings().batchesEnabled && !m_shownBatch.isEmpty()) {
        batch = m_shownBatch;
    }
    runDialog(new ManualEntryDialog(m_state, m_clock, batch, this));
}

void ScansPage::copyLine(const QString &scanId, const QString &fieldId, const QString &text)
{
    if (m_services.clipboard) {
        m_services.clipboard->setText(text);
    }
    m_interaction->markCopied(scanId, fieldId);
}

void ScansPage::exportWith(const ExportConfig &config)
{
    // Checked again here, as the method is public and can be called when no batch is shown or the
    // batch is empty; it then does nothing.
    const QList<ScanEntry> *scans =
        m_shownBatch.isEmpty() ? nullptr : m_state.getScans(m_shownBatch);
    if (!scans || scans->isEmpty()) {
        return;
    }
    if (config.format == ExportFormat::googleSheets) {
        exportToGoogle(config, *scans);
    } else {
        exportToFile(config, *scans);
    }
}

void ScansPage::exportToFile(const ExportConfig &config, const QList<ScanEntry> &scans)
{
    // The table is built before this returns; the file is written on a worker.
    m_exports->watch(m_engine.exportBatch(config, scans, m_state.workflowOutputs()),
                     ExportReporter::Kind::file, m_services.urlOpener);
}

// Wraps the exporter's coroutine in a future, so that its outcome passes through the same watch()
// as a file export.
void ScansPage::exportToGoogle(const ExportConfig &config, const QList<ScanEntry> &scans)
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const AppSettings &settings = m_state.settings();
    // All three credentials are needed. If one is missing, a message asks the user to connect
    // first, and neither the dialog nor the export starts.
    if (settings.googleClientId.isEmpty() || settings.googleClientSecret.isEmpty() ||
        settings.googleRefreshToken.isEmpty()) {
        m_message->showMessage(l10n.videzerScansPageGoogleConnectFirst(), false,
                               googleConnectFirstMs);
        return;
    }
    // Opened before the export begins, then handed to the reporter together with the future.
    auto *progress = new ExportProgressDialog(l10n.videzerScansPageGoogleExporting(), this);
    runDialog(progress);
    const GoogleSheetsExporter exporter(m_services.urlOpener, m_services.google);
    m_exports->watch(futureOf(exporter.exportBatch(
                         settings.googleClientId, settings.googleClientSecret, config,
                         settings.googleRefreshToken, scans, m_state.workflowOutputs())),
                     ExportReporter::Kind::googleSheets, m_services.urlOpener, progress);
}
