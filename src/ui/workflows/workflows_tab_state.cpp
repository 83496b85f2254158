/*
 * Holds the page's view state apart from any widget: the selection, the chosen trace, the panel's
 * position and the export ticks. The keep methods are meant to run whenever fresh data arrives,
 * the selection first, because changing it drops the trace.
 */
#include "ui/workflows/workflows_tab_state.h"

#include <algorithm>
#include <cmath>

void WorkflowsTabState::keepSelection(const QList<Workflow> &workflows)
{
    const auto exists = [&](const QString &id) {
        return std::any_of(workflows.begin(), workflows.end(),
                           [&](const Workflow &w) { return w.id == id; });
    };
    // Two separate checks, so that a vanished selection falls through to the first workflow in the
    // same call. With an empty list nothing stays selected.
    if (m_selectedId && !exists(*m_selectedId)) {
        select(std::nullopt);
    }
    if (!m_selectedId && !workflows.isEmpty()) {
        select(workflows.first().id);
    }
}

void WorkflowsTabState::select(const std::optional<QString> &id)
{
    // A trace belongs to one workflow, so it goes when the id changes; selecting the same id again
    // keeps it.
    if (id != m_selectedId) {
        m_selectedTrace.reset();
    }
    m_selectedId = id;
}

void WorkflowsTabState::setDiagnosticsVisible(bool visible)
{
    m_diagnosticsVisible = visible;
    if (!visible) {
        m_selectedTrace.reset();
    }
}

void WorkflowsTabState::movePanel(QPointF position, QSize window)
{
    m_panelPosition = clampPanel(position, window);
}

QPointF WorkflowsTabState::clampPanel(QPointF position, QSize window)
{
    // The lower bound of 0 keeps the range valid for std::clamp: in a window narrower than the
    // panel, x becomes 0.
    const double maxX = std::max(0, window.width() - panelWidth);
    const double maxY = std::max(0, window.height() - panelBottomReach);
    return {std::clamp(position.x(), 0.0, maxX), std::clamp(position.y(), 0.0, maxY)};
}

int WorkflowsTabState::panelHeight(int windowHeight)
{
    const int wanted = static_cast<int>(std::lround(windowHeight * panelHeightShare));
    return std::clamp(wanted, panelMinHeight, panelMaxHeight);
}

void WorkflowsTabState::toggleTrace(const TraceEntry &trace)
{
    if (isSelectedTrace(trace)) {
        m_selectedTrace.reset();
    } else {
        m_selectedTrace = trace;
    }
}

void WorkflowsTabState::keepTrace(const QList<TraceEntry> &traces)
{
    if (m_selectedTrace && std::none_of(traces.begin(), traces.end(), [this](const TraceEntry &t) {
            return isSelectedTrace(t);
        })) {
        m_selectedTrace.reset();
    }
}

bool WorkflowsTabState::isSelectedTrace(const TraceEntry &trace) const
{
    // The timestamp alone identifies a run, so a reloaded entry still matches the stored copy.
    return m_selectedTrace && m_selectedTrace->timestamp == trace.timestamp;
}

void WorkflowsTabState::enterExportMode(const QList<Workflow> &workflows)
{
    m_exportMode = true;
    m_exportSelection.clear();
    // Export starts with every workflow ticked.
    for (const Workflow &w : workflows) {
        m_exportSelection.insert(w.id);
    }
}

void WorkflowsTabState::leaveExportMode()
{
    m_exportMode = false;
    m_exportSelection.clear();
}

void WorkflowsTabState::toggleExport(const QString &id)
{
    // remove() returns false when the id was not in the set, which is the case for ticking it.
    if (!m_exportSelection.remove(id)) {
        m_exportSelection.insert(id);
    }
}

QList<Workflow> WorkflowsTabState::exportChoice(const QList<Workflow> &workflows) const
{
    QList<Workflow> chosen;
    // Walking the list rather than the set gives the list's order and skips ticked ids that no
    // longer exist.
    for (const Workflow &w : workflows) {
        if (m_exportSelection.contains(w.id)) {
            chosen.append(w);
        }
    }
    return chosen;
}
