/*
 * Shows an action list as one column of alternating connectors and nodes, and updates that column
 * without rebuilding what still applies. A refresh matches nodes to actions by id, renumbers the
 * connectors and lays the column out again only when its sequence of widgets differs. Requests go
 * the other way: a connector or node calls one of the view's FlowCallbacks with its index, and the
 * owner changes the list and refreshes. Connectors and nodes hold references to the view's copy of
 * those callbacks, so they must not outlive it.
 */
#include "ui/workflows/workflow_view.h"

#include "l10n/app_localizations.h"
#include "ui/controls/wrap_label.h"
#include "ui/style/app_colors.h"
#include "ui/workflows/action_card.h"
#include "ui/workflows/add_action_menu.h"
#include "ui/workflows/flow_style.h"
#include "ui/workflows/if_flow_node.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

FlowConnector::FlowConnector(const FlowCallbacks &callbacks, QWidget *parent)
    : QWidget(parent), m_add(new AddActionButton(this))
{
    setFixedHeight(connectorHeight);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_add, 0, Qt::AlignCenter);
    // The lambda reads m_insertIndex when an action is chosen, so a connector renumbered by
    // setPlace inserts at its current place.
    connect(
        m_add, &AddActionButton::actionChosen, this,
        [this, &callbacks](const RuleAction &action) { callbacks.insert(m_insertIndex, action); });
}

void FlowConnector::setPlace(int insertIndex, bool lineAbove, bool lineBelow)
{
    m_insertIndex = insertIndex;
    if (lineAbove != m_lineAbove || lineBelow != m_lineBelow) {
        m_lineAbove = lineAbove;
        m_lineBelow = lineBelow;
        update();
    }
}

void FlowConnector::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int x = width() / 2;
    const int buttonTop = (connectorHeight - AddActionButton::buttonSize) / 2;
    const int lineLength = 4;
    if (m_lineAbove) {
        painter.fillRect(x, buttonTop - lineLength, 1, lineLength, AppColors::workflowConnector());
    }
    if (m_lineBelow) {
        painter.fillRect(x, buttonTop + AddActionButton::buttonSize, 1, lineLength,
                         AppColors::workflowConnector());
    }
}

WorkflowView::WorkflowView(FlowCallbacks callbacks, QWidget *parent)
    : QWidget(parent), m_callbacks(std::move(callbacks)), m_layout(new QVBoxLayout(this)),
      m_empty(new WrapLabel(
          AppLocalizations::of(parent ? parent : this).workflowEditorNoActionsEmpty(), this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_empty->setObjectName(u"flowEmpty"_s);
    styleFlowLabel(m_empty, AppColors::onSurfaceMuted(), 0, false, true);
    m_empty->setContentsMargins(6, 6, 6, 6);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
}

FlowNode *WorkflowView::createNode(RuleAction &action)
{
    if (action.as<IfAction>()) {
        return new IfFlowNode(m_callbacks, action, this);
    }
    return new ActionCard(m_callbacks, action, this);
}

void WorkflowView::refresh(QList<RuleAction> &actions, const QList<TraceStep> *steps)
{
    const int count = static_cast<int>(actions.size());
    QHash<QString, FlowNode *> kept;
    kept.reserve(count);
    QList<FlowNode *> order;
    order.reserve(count);
    for (int i = 0; i < count; ++i) {
        RuleAction &action = actions[i];
        // Ids are unique in any workflow the station makes; a repeated one gets a
        // node of its own rather than sharing one.
        QString key = action.id;
        if (kept.contains(key)) {
            // The suffix holds the position: a second `a` at index 1 is stored as `a`, a null
            // character and `1`. Its node is found again only while the action keeps that index.
            key += QChar(0) + QString::number(i);
        }
        // Taking the node out means that after the loop m_nodes holds just the nodes whose actions
        // are gone.
        FlowNode *node = m_nodes.take(key);
        if (!node) {
            node = createNode(action);
        }
        node->refresh(action, i, count, steps);
        kept.insert(key, node);
        order.append(node);
    }
    for (FlowNode *gone : std::as_const(m_nodes)) {
        // Deletion is deferred because a signal from inside this very node may have led to the
        // refresh.
        gone->hide();
        gone->deleteLater();
    }
    m_nodes = std::move(kept);
    m_order = std::move(order);

    while (m_connectors.size() < count + 1) {
        m_connectors.append(new FlowConnector(m_callbacks, this));
    }
    while (m_connectors.size() > count + 1) {
        m_connectors.takeLast()->deleteLater();
    }
    // Two actions need three connectors: the first has a line below, the middle one both, the last
    // a line above. An empty list keeps one connector without lines.
    for (int i = 0; i <= count; ++i) {
        m_connectors[i]->setPlace(i, i > 0, i < count);
    }

    QList<QWidget *> wanted;
    wanted.reserve(2 * count + 2);
    wanted.append(m_connectors[0]);
    if (count == 0) {
        wanted.append(m_empty);
    }
    for (int i = 0; i < count; ++i) {
        wanted.append(m_order[i]);
        wanted.append(m_connectors[i + 1]);
    }
    m_empty->setVisible(count == 0);
    if (wanted != m_laidOut) {
        // Deleting an item frees just the layout's entry; the widget stays a child of the view and
        // can be added again in the new order.
        while (QLayoutItem *item = m_layout->takeAt(0)) {
            delete item;
        }
        // A new child of a hidden view appears with it. Showing it now would lay
        // out each node on its own at a made-up width, and a nested flow would be
        // measured again at every level of the build.
        const bool visible = isVisible();
        for (QWidget *widget : wanted) {
            m_layout->addWidget(widget);
            if (visible && widget != m_empty) {
                widget->show();
            }
        }
        m_laidOut = std::move(wanted);
    }
}

bool WorkflowView::buildEditorsWithin(int top, int bottom)
{
    bool built = false;
    for (FlowNode *node : std::as_const(m_order)) {
        const QRect place = node->geometry();
        if (place.bottom() >= top && place.top() <= bottom && !node->isHidden()) {
            // The range is passed in the node's own coordinates: for a node starting at 30, rows
            // 100 to 200 become 70 to 170. `|=` goes on calling later nodes after one has built
            // something.
            built |= node->buildEditorsWithin(top - place.top(), bottom - place.top());
        }
    }
    return built;
}
