#pragma once

#include "records/workflow.h"
#include "ui/workflows/workflows_tab_state.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

class AppState;
class Clock;
class DiagnosticsPanel;
class ImportSelectionDialog;
class MessageBar;
class QLabel;
class QVBoxLayout;
class RefreshCoalescer;
class WorkflowEditor;
class WorkflowFileDialogs;
class WorkflowList;

// The Workflows page: the workflow list on the left, the editor of the selected
// workflow on the right and the floating diagnostics panel over both. Workflow
// files are written and read from the list's Actions menu.
class WorkflowsTab : public QWidget {
    Q_OBJECT

public:
    static constexpr int messageMs = 3000;
    // How often the ages of the runs on show are brought up to date.
    static constexpr int ageTickMs = 1000;
    // Between the diagnostics panel and the buttons at the foot of the page.
    static constexpr int footGap = 8;

    WorkflowsTab(AppState &state, const Clock &clock, WorkflowFileDialogs &dialogs,
                 QWidget *parent = nullptr);

    // Shows the station's current state; the editor and its draft stay while the
    // same workflow is selected.
    void refresh();

    // What a new tab built in place of this one (for a theme change) takes over:
    // the tab's state and the unsaved edits of the selected workflow.
    struct Kept {
        WorkflowsTabState tab;
        std::optional<Workflow> draft;
        QString typedName;
    };
    Kept keep() const;
    void restore(const Kept &kept);

    const WorkflowsTabState &tabState() const { return m_tab; }
    WorkflowList *list() const { return m_list; }
    // The editor of the selected workflow; none while nothing is selected.
    WorkflowEditor *editor() const { return m_editor; }
    QLabel *selectPrompt() const { return m_prompt; }
    DiagnosticsPanel *diagnosticsPanel() const { return m_panel; }
    MessageBar *messageBar() const { return m_message; }
    // Runs while ages of runs are on show.
    const QTimer &ageTicker() const { return m_ageTicker; }
    // Brings the shown ages up to date; what the age ticker runs. Only texts that
    // changed are set again.
    void tickAges();

    void selectWorkflow(const QString &id);
    void addNewWorkflow();
    void exportChosen();
    void startImport();

signals:
    // The dialog asking which of a file's workflows to import was opened.
    void importSelectionOpened(ImportSelectionDialog *dialog);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setEnabledFlag(const QString &id, bool enabled);
    void deleteWorkflow(const QString &id);
    void finishImport(const QString &path);
    void addImported(const QList<Workflow> &workflows);
    void placePanel();
    // The buttons at the foot of the list and the editor, which the panel and the
    // message bar leave uncovered.
    QList<QWidget *> footButtons() const;
    // Shows the runs of the selected workflow (none: no workflow is selected).
    void showDiagnostics(const std::optional<QList<TraceEntry>> &traces);
    void updateAgeTicker();

    AppState &m_state;
    const Clock &m_clock;
    WorkflowFileDialogs &m_dialogs;
    WorkflowsTabState m_tab;
    WorkflowList *m_list;
    QWidget *m_editorArea;
    QVBoxLayout *m_editorLayout;
    QLabel *m_prompt;
    WorkflowEditor *m_editor = nullptr;
    DiagnosticsPanel *m_panel;
    MessageBar *m_message;
    RefreshCoalescer *m_coalescer;
    QTimer m_ageTicker;
};
