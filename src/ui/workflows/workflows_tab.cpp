/*
 * Joins the workflow list, the editor, the diagnostics panel and the message bar to the station's
 * state. User actions change m_state or the tab's own m_tab and then ask the coalescer for a
 * refresh; changes announced by m_state reach the same refresh() through it. refresh() first
 * corrects the selection and the selected trace against the current data, then passes them to the
 * widgets, so those do not show something that is gone. Export and import run through callbacks
 * from the file dialogs, which may arrive after the tab has been destroyed. A timer renews the
 * ages of runs between refreshes.
 */
#include "ui/workflows/workflows_tab.h"

#include "core/app_state.h"
#include "l10n/app_localizations.h"
#include "ui/controls/message_bar.h"
#include "ui/controls/page_header.h"
#include "ui/controls/refresh_coalescer.h"
#include "ui/style/app_style.h"
#include "ui/workflows/diagnostics_panel.h"
#include "ui/workflows/import_selection_dialog.h"
#include "ui/workflows/trace_display.h"
#include "ui/workflows/workflow_editor.h"
#include "ui/workflows/workflow_file_dialogs.h"
#include "ui/workflows/workflow_list.h"
#include "workflow/workflow_file.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString fileExtension = u"tww"_s;

} // namespace

WorkflowsTab::WorkflowsTab(AppState &state, const Clock &clock, WorkflowFileDialogs &dialogs,
                           QWidget *parent)
    : QWidget(parent), m_state(state), m_clock(clock), m_dialogs(dialogs),
      m_list(new WorkflowList(this)), m_editorArea(new QWidget(this)),
      m_editorLayout(new QVBoxLayout(m_editorArea)), m_prompt(new QLabel(m_editorArea))
{
    setObjectName(u"workflowsTab"_s);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto *header = new PageHeader(this);
    header->setTitle(AppLocalizations::of(this).workflowsListTitle());
    header->addTrailing(m_list->actionsButton());
    page->addWidget(header);
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    page->addLayout(layout, 1);
    layout->addWidget(m_list);
    auto *divider = new QFrame(this);
    divider->setFixedWidth(1);
    AppStyle::setRole(divider, u"divider"_s);
    layout->addWidget(divider);
    m_editorLayout->setContentsMargins(0, 0, 0, 0);
    m_prompt->setAlignment(Qt::AlignCenter);
    m_prompt->setWordWrap(true);
    m_prompt->setText(AppLocalizations::of(this).workflowsSelectToEdit());
    AppStyle::setRole(m_prompt, u"muted"_s);
    m_editorLayout->addWidget(m_prompt);
    layout->addWidget(m_editorArea, 1);

    m_panel = new DiagnosticsPanel(this);
    m_panel->hide();
    m_message = new MessageBar(this);
    // There is no editor yet, so this covers the list's buttons; refresh() calls it again once a
    // save button exists.
    m_message->keepAbove(footButtons());

    connect(m_list, &WorkflowList::rowClicked, this, &WorkflowsTab::selectWorkflow);
    // m_tab has no change signal, so each handler that alters it has to ask for the refresh
    // itself.
    connect(m_list, &WorkflowList::exportToggled, this, [this](const QString &id) {
        m_tab.toggleExport(id);
        m_coalescer->refreshNow();
    });
    connect(m_list, &WorkflowList::enableToggled, this, &WorkflowsTab::setEnabledFlag);
    connect(m_list, &WorkflowList::deleteClicked, this, &WorkflowsTab::deleteWorkflow);
    // `to` still counts the dragged row: in a list of three, dropping the first row at the end
    // arrives as 0 and 3.
    connect(m_list, &WorkflowList::reorderRequested, this, [this](int from, int to) {
        m_state.reorderWorkflows(from, to);
        m_coalescer->refreshNow();
    });
    connect(m_list, &WorkflowList::newClicked, this, &WorkflowsTab::addNewWorkflow);
    connect(m_list, &WorkflowList::exportModeRequested, this, [this] {
        m_tab.enterExportMode(m_state.workflows());
        m_coalescer->refreshNow();
    });
    connect(m_list, &WorkflowList::cancelClicked, this, [this] {
        m_tab.leaveExportMode();
        m_coalescer->refreshNow();
    });
    connect(m_list, &WorkflowList::exportClicked, this, &WorkflowsTab::exportChosen);
    connect(m_list, &WorkflowList::importRequested, this, &WorkflowsTab::startImport);
    connect(m_panel, &DiagnosticsPanel::closeClicked, this, [this] {
        m_tab.setDiagnosticsVisible(false);
        m_coalescer->refreshNow();
    });
    connect(m_panel, &DiagnosticsPanel::traceClicked, this, [this](const TraceEntry &trace) {
        m_tab.toggleTrace(trace);
        m_coalescer->refreshNow();
    });
    // The delta is added to the stored, already clamped position. Moving the panel changes no
    // data, so it is placed again without a refresh.
    connect(m_panel, &DiagnosticsPanel::dragged, this, [this](QPointF delta) {
        m_tab.movePanel(m_tab.panelPosition() + delta, size());
        placePanel();
    });

    m_ageTicker.setInterval(ageTickMs);
    connect(&m_ageTicker, &QTimer::timeout, this, &WorkflowsTab::tickAges);

    // Created after the connections above, whose lambdas read m_coalescer when they run. It must
    // exist before the first refreshNow() below.
    m_coalescer = new RefreshCoalescer(
        this, [this] { refresh(); }, clock);
    connect(&m_state, &AppState::changed, m_coalescer, &RefreshCoalescer::announce);
    m_coalescer->refreshNow();
}

WorkflowsTab::Kept WorkflowsTab::keep() const
{
    Kept kept{m_tab, std::nullopt, QString()};
    if (m_editor) {
        kept.draft = m_editor->draft(); // the new editor makes its own copy
        kept.typedName = m_editor->nameField()->text();
    }
    return kept;
}

// The state goes in first, so that refresh() builds the editor for the kept selection. If that
// workflow has since been removed, keepSelection() picks another one and the id check drops the
// draft rather than putting it into the wrong editor.
void WorkflowsTab::restore(const Kept &kept)
{
    m_tab = kept.tab;
    refresh();
    if (m_editor && kept.draft && m_editor->workflowId() == kept.draft->id) {
        m_editor->continueDraft(*kept.draft, kept.typedName);
    }
    // refresh() places the panel only while it is visible; this also covers a hidden one.
    placePanel();
}

void WorkflowsTab::refresh()
{
    const QList<Workflow> workflows = m_state.workflows();
    // Has to come before the list and the editor are updated, since it may replace a selection
    // that no longer exists.
    m_tab.keepSelection(workflows);
    m_list->refresh(workflows, m_tab.selectedId(), m_tab.exportMode(), m_tab.exportSelection());

    // Points into the local `workflows`, so it is valid only during this call.
    const Workflow *selected = nullptr;
    for (const Workflow &w : workflows) {
        if (m_tab.selectedId() == w.id) {
            selected = &w;
        }
    }
    // An editor for the same id is left as it is, which keeps its unsaved draft across refreshes.
    if (m_editor && (!selected || m_editor->workflowId() != selected->id)) {
        // Later: the editor may be the sender of what led here.
        m_editor->hide();
        m_editor->deleteLater();
        m_editor = nullptr;
    }
    if (selected && !m_editor) {
        m_editor = new WorkflowEditor(m_state, *selected, m_editorArea);
        m_editorLayout->addWidget(m_editor);
        m_editor->show();
        // The editor brought a save button with it, so the message bar needs the longer list.
        m_message->keepAbove(footButtons());
        connect(m_editor, &WorkflowEditor::diagnosticsToggled, this, [this] {
            m_tab.setDiagnosticsVisible(!m_tab.diagnosticsVisible());
            m_coalescer->refreshNow();
        });
        connect(m_editor, &WorkflowEditor::traceCleared, this, [this] {
            m_tab.clearTrace();
            m_coalescer->refreshNow();
        });
    }
    m_prompt->setVisible(!selected);

    // No value means that nothing is selected; an empty list means a selected workflow without
    // runs.
    std::optional<QList<TraceEntry>> traces;
    if (selected) {
        traces = m_state.tracesFor(selected->id);
        // Runs before showDiagnostics(), which would otherwise pass on a trace that has dropped
        // out of the list.
        m_tab.keepTrace(*traces);
    }
    showDiagnostics(traces);
    if (m_tab.diagnosticsVisible()) {
        placePanel();
    }
    updateAgeTicker();
}

void WorkflowsTab::showDiagnostics(const std::optional<QList<TraceEntry>> &traces)
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    // One reading of the clock serves the editor and all rows, so the same run has the same age in
    // both.
    const ScanTime now = m_clock.now();
    const std::optional<TraceEntry> &trace = m_tab.selectedTrace();
    if (m_editor) {
        m_editor->setDiagnostics(
            static_cast<int>(traces ? traces->size() : 0), m_tab.diagnosticsVisible(), trace,
            trace ? tracedisplay::relTime(now, trace->timestamp, l10n) : QString());
    }
    m_panel->setVisible(m_tab.diagnosticsVisible());
    if (m_tab.diagnosticsVisible()) {
        // Filled in the order of `traces`, so that entry i of one belongs to entry i of the other.
        QList<QString> ages;
        for (const TraceEntry &entry : traces.value_or(QList<TraceEntry>())) {
            ages.append(tracedisplay::relTime(now, entry.timestamp, l10n));
        }
        m_panel->refresh(traces, trace, ages);
    }
}

void WorkflowsTab::updateAgeTicker()
{
    const bool agesShown = m_tab.diagnosticsVisible() || m_tab.selectedTrace().has_value();
    if (agesShown && isVisible()) {
        // Starting a running QTimer begins its interval anew. With refreshes every 400 ms, the
        // 1000 ms tick would then not come at all while they last.
        if (!m_ageTicker.isActive()) {
            m_ageTicker.start();
        }
    } else {
        m_ageTicker.stop();
    }
}

void WorkflowsTab::tickAges()
{
    // Nothing stops the ticker when the tab is hidden, so the next tick does it; showEvent()
    // starts it again if ages are on show.
    if (!isVisible()) {
        m_ageTicker.stop();
        return;
    }
    std::optional<QList<TraceEntry>> traces;
    if (const std::optional<QString> id = m_tab.selectedId(); id && m_editor) {
        traces = m_state.tracesFor(*id);
    }
    // Goes straight to the texts with ages and leaves the list, the selection and the editor's
    // draft alone.
    showDiagnostics(traces);
}

QList<QWidget *> WorkflowsTab::footButtons() const
{
    QList<QWidget *> buttons{m_list->newButton(), m_list->exportButton(), m_list->cancelButton()};
    if (m_editor) {
        buttons.append(m_editor->saveButton());
    }
    return buttons;
}

void WorkflowsTab::placePanel()
{
    const QPointF at = m_tab.panelPosition();
    // Shorter rather than over the buttons at the foot of the page.
    int foot = height();
    for (QWidget *button : footButtons()) {
        // isVisibleTo() asks whether the button would show if the tab did, so the panel can be
        // placed before the tab is on screen. Buttons hidden by the current mode do not count.
        if (button->isVisibleTo(this)) {
            foot = std::min(foot, button->mapTo(this, QPoint()).y() - footGap);
        }
    }
    // With a height of 700 and the highest button at 650, `foot` is 642; a panel at y 100 then has
    // room for 542.
    const int room = foot - static_cast<int>(at.y());
    // When room is short or negative the panel keeps its title height, even if that reaches the
    // buttons. std::clamp needs the title height to be no greater than the result of
    // panelHeight().
    m_panel->setGeometry(
        static_cast<int>(at.x()), static_cast<int>(at.y()), WorkflowsTabState::panelWidth,
        std::clamp(room, DiagnosticsPanel::titleHeight, WorkflowsTabState::panelHeight(height())));
    m_panel->raise();
    // Raised after the panel, so that messages appear above it.
    m_message->raise();
}

void WorkflowsTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateAgeTicker();
}

void WorkflowsTab::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Clamps the stored position to the new size. A panel pushed inwards by a smaller window
    // therefore stays there when the window grows again.
    m_tab.movePanel(m_tab.panelPosition(), size());
    placePanel();
}

void WorkflowsTab::selectWorkflow(const QString &id)
{
    m_tab.select(id);
    m_coalescer->refreshNow();
}

void WorkflowsTab::addNewWorkflow()
{
    const Workflow workflow(AppLocalizations::of(this).workflowsNameDefault());
    // Added before it is selected, because a refresh replaces a selected id that the station does
    // not hold. This relies on the station keeping the id of `workflow`.
    m_state.addWorkflow(workflow);
    m_tab.select(workflow.id);
    m_coalescer->refreshNow();
}

void WorkflowsTab::setEnabledFlag(const QString &id, bool enabled)
{
    // Changes a copy of the station's workflow and hands it back whole; unsaved edits in the
    // editor are not part of it. An unknown id updates nothing.
    for (Workflow workflow : m_state.workflows()) {
        if (workflow.id == id) {
            workflow.enabled = enabled;
            m_state.updateWorkflow(workflow);
        }
    }
    m_coalescer->refreshNow();
}

void WorkflowsTab::deleteWorkflow(const QString &id)
{
    // Clearing the selection also drops its trace. The refresh then selects the first remaining
    // workflow: deleting a selected B from A, B, C leads to A.
    if (m_tab.selectedId() == id) {
        m_tab.select(std::nullopt);
    }
    m_state.removeWorkflow(id);
    m_coalescer->refreshNow();
}

void WorkflowsTab::exportChosen()
{
    const QList<Workflow> chosen = m_tab.exportChoice(m_state.workflows());
    if (chosen.isEmpty()) {
        return;
    }
    const AppLocalizations &l10n = AppLocalizations::of(this);
    QPointer<WorkflowsTab> self(this);
    // The callback owns a copy of `chosen`, so the file gets the workflows as they were when the
    // dialog was opened. It is written even if the tab is gone by then; only the follow-up on the
    // page is skipped.
    m_dialogs.chooseSavePath(
        this, l10n.workflowsExportDialogTitle(), workflowfile::proposedFileName(chosen),
        fileExtension, [self, chosen](const QString &path) {
            if (path.isEmpty()) {
                return;
            }
            const std::optional<QString> error = workflowfile::writeFile(path, chosen);
            if (!self) {
                return;
            }
            const AppLocalizations &l10n = AppLocalizations::of(self);
            // A failed write leaves export mode and its ticks in place, so the user can try again.
            if (error) {
                self->m_message->showMessage(l10n.videzerScansPageExportFailed(*error), true,
                                             messageMs);
                return;
            }
            self->m_tab.leaveExportMode();
            self->m_coalescer->refreshNow();
            self->m_message->showMessage(
                l10n.workflowsExportedSnackbar(chosen.size(), QFileInfo(path).fileName()), false,
                messageMs);
        });
}

void WorkflowsTab::startImport()
{
    QPointer<WorkflowsTab> self(this);
    m_dialogs.chooseOpenPath(this, AppLocalizations::of(this).workflowsImportDialogTitle(),
                             fileExtension, [self](const QString &path) {
                                 // Unlike an export, an import has nothing to do once the tab is
                                 // gone.
                                 if (self && !path.isEmpty()) {
                                     self->finishImport(path);
                                 }
                             });
}

void WorkflowsTab::finishImport(const QString &path)
{
    const std::optional<QList<Workflow>> workflows = workflowfile::readFile(path);
    if (!workflows) {
        m_message->showMessage(AppLocalizations::of(this).workflowsImportFailedSnackbar(), true,
                               messageMs);
        return;
    }
    // A single workflow leaves nothing to choose, so it is added without asking.
    if (workflows->size() == 1) {
        addImported(*workflows);
        return;
    }
    auto *dialog = new ImportSelectionDialog(*workflows, this);
    // The dialog deletes itself on closing. The lambda below may use the raw pointer because the
    // dialog is the sender while it runs.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] { addImported(dialog->chosen()); });
    // Emitted before open(), so receivers get the dialog before it is shown.
    emit importSelectionOpened(dialog);
    dialog->open();
}

void WorkflowsTab::addImported(const QList<Workflow> &workflows)
{
    for (const Workflow &workflow : workflows) {
        m_state.addWorkflow(workflow);
    }
    // The last one added becomes the selection; an empty choice leaves the selection as it was.
    if (!workflows.isEmpty()) {
        m_tab.select(workflows.last().id);
    }
    m_coalescer->refreshNow();
}
