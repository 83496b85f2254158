#pragma once

#include "records/rule_action.h"
#include "records/trace.h"

#include <QFrame>
#include <QHash>
#include <QList>
#include <QWidget>

#include <functional>

class AddActionButton;
class QLabel;
class QVBoxLayout;

// What a flow's nodes ask of the list they show. The owner of the list changes it
// and then refreshes the whole workflow editor.
struct FlowCallbacks {
    std::function<void(int index, const RuleAction &action)> insert;
    std::function<void(int index)> remove;
    std::function<void(int index)> moveUp;
    std::function<void(int index)> moveDown;
    std::function<void()> changed;
};

// A node of a flow: an action card or an If node.
class FlowNode : public QFrame {
    Q_OBJECT

public:
    FlowNode(const FlowCallbacks &callbacks, QWidget *parent)
        : QFrame(parent), m_callbacks(callbacks)
    {
    }

    // Shows `action` (the same action as before, possibly at a new address), the
    // `index`-th of `count`, with its step of `steps` (no list: no trace selected).
    virtual void refresh(RuleAction &action, int index, int count,
                         const QList<TraceStep> *steps) = 0;

    int index() const { return m_index; }

    // Builds the editors of this node and of the nodes inside it that overlap the
    // rows `top` to `bottom` of this node; true when it built any.
    virtual bool buildEditorsWithin(int top, int bottom) = 0;

protected:
    const FlowCallbacks &m_callbacks;
    int m_index = 0;
};

// The gap between two nodes: a short line, the add button, a short line.
class FlowConnector : public QWidget {
    Q_OBJECT

public:
    static constexpr int connectorHeight = 30;

    FlowConnector(const FlowCallbacks &callbacks, QWidget *parent);

    void setPlace(int insertIndex, bool lineAbove, bool lineBelow);

    AddActionButton *addButton() const { return m_add; }
    bool lineAbove() const { return m_lineAbove; }
    bool lineBelow() const { return m_lineBelow; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AddActionButton *m_add;
    int m_insertIndex = 0;
    bool m_lineAbove = false;
    bool m_lineBelow = false;
};

// One vertical flow of nodes over an action list: the top-level list of a workflow,
// or one branch of an If node. Nodes are kept by action id across refreshes, so
// their editors, expanded state, focus and cursor survive changes around them.
class WorkflowView : public QWidget {
    Q_OBJECT

public:
    WorkflowView(FlowCallbacks callbacks, QWidget *parent = nullptr);

    // Shows `actions`; `steps` are the trace steps of this list while a trace is
    // selected. Creates nodes only for new actions and drops those of removed ones.
    void refresh(QList<RuleAction> &actions, const QList<TraceStep> *steps);

    // Builds the editors of the nodes that overlap the rows `top` to `bottom` of
    // this view; those of collapsed nodes wait until they are expanded. True when
    // it built any.
    bool buildEditorsWithin(int top, int bottom);

    QList<FlowNode *> nodes() const { return m_order; }
    QList<FlowConnector *> connectors() const { return m_connectors; }
    QLabel *emptyLabel() const { return m_empty; }

private:
    FlowNode *createNode(RuleAction &action);

    FlowCallbacks m_callbacks;
    QVBoxLayout *m_layout;
    QLabel *m_empty;
    QHash<QString, FlowNode *> m_nodes;
    QList<FlowNode *> m_order;
    QList<FlowConnector *> m_connectors;
    QList<QWidget *> m_laidOut;
};
