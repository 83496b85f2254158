#pragma once

#include "records/trace.h"
#include "records/workflow.h"

#include <QList>
#include <QPointF>
#include <QSet>
#include <QSize>
#include <QString>

#include <optional>

// What the Workflows tab remembers while it is shown: the selected workflow, the
// diagnostics panel, export mode and the trace laid over the cards. Nothing of it
// outlives the tab.
class WorkflowsTabState {
public:
    static constexpr int panelWidth = 270;
    static constexpr int panelMinHeight = 280;
    static constexpr int panelMaxHeight = 580;
    static constexpr double panelHeightShare = 0.65;
    // The panel's top stays this far above the window's bottom.
    static constexpr int panelBottomReach = 100;
    static constexpr QPointF initialPanelPosition{20, 50};

    std::optional<QString> selectedId() const { return m_selectedId; }
    bool diagnosticsVisible() const { return m_diagnosticsVisible; }
    QPointF panelPosition() const { return m_panelPosition; }
    bool exportMode() const { return m_exportMode; }
    const QSet<QString> &exportSelection() const { return m_exportSelection; }
    const std::optional<TraceEntry> &selectedTrace() const { return m_selectedTrace; }

    // Drops a selection whose workflow is gone, then selects the first workflow when
    // nothing is selected.
    void keepSelection(const QList<Workflow> &workflows);
    // Selecting another workflow clears the selected trace.
    void select(const std::optional<QString> &id);

    // Hiding the panel clears the selected trace.
    void setDiagnosticsVisible(bool visible);
    // Moves the panel, keeping it inside a window of `window` size.
    void movePanel(QPointF position, QSize window);
    static QPointF clampPanel(QPointF position, QSize window);
    static int panelHeight(int windowHeight);

    // Selects `trace`, or clears the selection when it is the selected one; traces
    // are told apart by their time.
    void toggleTrace(const TraceEntry &trace);
    void clearTrace() { m_selectedTrace.reset(); }
    // Clears the selected trace when it is no longer among `traces`.
    void keepTrace(const QList<TraceEntry> &traces);
    bool isSelectedTrace(const TraceEntry &trace) const;

    // Export mode starts with every workflow ticked.
    void enterExportMode(const QList<Workflow> &workflows);
    void leaveExportMode();
    void toggleExport(const QString &id);
    // The ticked workflows in list order.
    QList<Workflow> exportChoice(const QList<Workflow> &workflows) const;

private:
    std::optional<QString> m_selectedId;
    bool m_diagnosticsVisible = false;
    QPointF m_panelPosition = initialPanelPosition;
    bool m_exportMode = false;
    QSet<QString> m_exportSelection;
    std::optional<TraceEntry> m_selectedTrace;
};
