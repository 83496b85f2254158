#pragma once

#include "ui/workflows/workflow_view.h"

class ActionEditor;
class EditorSlot;
class IfTraceStrip;
class QLabel;
class QToolButton;

// The handle between an If node's branches; dragging it sideways changes the split.
class BranchDivider : public QWidget {
    Q_OBJECT

public:
    static constexpr int handleWidth = 8;

    explicit BranchDivider(QWidget *parent);

signals:
    void dragged(int dx);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    double m_lastX = 0;
};

// The background of a THEN or ELSE column.
class BranchColumn : public QWidget {
    Q_OBJECT

public:
    BranchColumn(bool then, QWidget *parent) : QWidget(parent), m_then(then) {}

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_then;
};

// An If action in the flow: the condition editor in its header and, while
// expanded, the THEN and ELSE branches side by side, each a flow of its own.
class IfFlowNode : public FlowNode {
    Q_OBJECT

public:
    static constexpr double minSplit = 0.15;
    static constexpr double maxSplit = 0.85;
    static constexpr QRgb branchColor = 0xF4A261;
    static constexpr QRgb thenColor = 0x2A9D8F;
    static constexpr QRgb elseColor = 0xE76F51;

    IfFlowNode(const FlowCallbacks &callbacks, RuleAction &action, QWidget *parent);

    void refresh(RuleAction &action, int index, int count, const QList<TraceStep> *steps) override;
    bool buildEditorsWithin(int top, int bottom) override;

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    double split() const { return m_split; }
    // Moves the divider by `dx` pixels of the branch area's width.
    void dragDivider(int dx);

    // The condition's editor, built now if it was not yet.
    ActionEditor *conditionEditor() const;
    EditorSlot *editorSlot() const { return m_slot; }
    QToolButton *expandButton() const { return m_expand; }
    QToolButton *removeButton() const { return m_remove; }
    BranchDivider *divider() const { return m_divider; }
    WorkflowView *thenView() const { return m_thenView; }
    WorkflowView *elseView() const { return m_elseView; }
    QWidget *thenColumn() const { return m_thenColumn; }
    QWidget *elseColumn() const { return m_elseColumn; }
    IfTraceStrip *traceStrip() const { return m_strip; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    FlowCallbacks branchCallbacks(bool then);
    QList<RuleAction> &branch(bool then);
    void applySplit();

    RuleAction *m_action;
    EditorSlot *m_slot;
    QToolButton *m_expand;
    QToolButton *m_remove;
    IfTraceStrip *m_strip = nullptr;
    QWidget *m_body;
    BranchColumn *m_thenColumn;
    BranchColumn *m_elseColumn;
    BranchDivider *m_divider;
    WorkflowView *m_thenView;
    WorkflowView *m_elseView;
    bool m_expanded = true;
    double m_split = 0.5;
    // The branch steps handed to the views while a trace is selected.
    QList<TraceStep> m_thenSteps;
    QList<TraceStep> m_elseSteps;
};
