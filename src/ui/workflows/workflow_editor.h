#pragma once

#include "records/trace.h"
#include "records/workflow.h"

#include <QTimer>
#include <QWidget>

#include <optional>

class AppState;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class WorkflowView;

// Edits one workflow on a private draft: its name and its flow of actions. Only
// Save hands the draft to the station; leaving the editor drops unsaved edits.
class WorkflowEditor : public QWidget {
    Q_OBJECT

public:
    static constexpr int savedLookMs = 2000;
    static constexpr int flowGap = 28;

    WorkflowEditor(AppState &state, const Workflow &stored, QWidget *parent = nullptr);

    QString workflowId() const { return m_draft.id; }
    const Workflow &draft() const { return m_draft; }
    // Continues the edits of an editor of the same workflow that is going away:
    // its draft and the name typed so far.
    void continueDraft(const Workflow &draft, const QString &typedName);

    // What the diagnostics show now: the number of traces of the workflow, whether
    // the panel is shown, and the trace laid over the cards with its age.
    void setDiagnostics(int traceCount, bool panelVisible, const std::optional<TraceEntry> &trace,
                        const QString &age);

    void save();
    bool isSavedLook() const { return m_savedLook; }
    // Returns the save button to its normal look; the saved timer ends here.
    void endSavedLook();
    const QTimer &savedTimer() const { return m_savedTimer; }

    QLineEdit *nameField() const { return m_name; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *diagnosticsToggle() const { return m_toggle; }
    QLabel *diagnosticsBadge() const { return m_badge; }
    QWidget *banner() const { return m_banner; }
    QLabel *bannerText() const { return m_bannerText; }
    QToolButton *bannerClose() const { return m_bannerClose; }
    WorkflowView *flow() const { return m_flow; }
    QScrollArea *scrollArea() const { return m_scroll; }

    // Shows the draft's current actions; what an action editor's changed callback runs.
    void refreshFlow();
    // Builds the editors of the nodes within one viewport height of the visible
    // part of the flow. Runs on its own after scrolling and resizing.
    void buildEditorsNearView();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void diagnosticsToggled();
    void traceCleared();

private:
    void styleSaveButton();
    // Runs buildEditorsNearView once the pending layout work is done.
    void scheduleEditorBuild();

    AppState &m_state;
    Workflow m_draft;
    std::optional<TraceEntry> m_trace;
    QWidget *m_banner;
    QLabel *m_bannerText;
    QToolButton *m_bannerClose;
    QScrollArea *m_scroll;
    QLineEdit *m_name;
    WorkflowView *m_flow;
    QPushButton *m_toggle;
    QLabel *m_badge;
    QPushButton *m_save;
    QTimer m_savedTimer;
    bool m_savedLook = false;
    bool m_buildScheduled = false;
};
