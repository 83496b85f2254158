#pragma once

#include "ui/style/icons.h"

#include "ui/workflows/workflow_view.h"
#include <QLabel>

class ActionEditor;
class EditorSlot;
class AppLocalizations;
class ActionTraceStrip;
class QToolButton;

// The round position number of a card.
class PositionBadge : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A non-If action in the flow: a header with its position, its label in capitals
// and its buttons, the action's editor while expanded (built when first needed),
// and the trace strip while a trace is selected.
class ActionCard : public FlowNode {
    Q_OBJECT

public:
    static constexpr int badgeSize = 22;

    ActionCard(const FlowCallbacks &callbacks, RuleAction &action, QWidget *parent);

    void refresh(RuleAction &action, int index, int count, const QList<TraceStep> *steps) override;
    bool buildEditorsWithin(int top, int bottom) override;

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    QLabel *badge() const { return m_badge; }
    QLabel *title() const { return m_title; }
    QToolButton *upButton() const { return m_up; }
    QToolButton *downButton() const { return m_down; }
    QToolButton *expandButton() const { return m_expand; }
    QToolButton *removeButton() const { return m_remove; }
    // The action's editor, built now if it was not yet.
    ActionEditor *editor() const;
    EditorSlot *editorSlot() const { return m_slot; }
    // None until a trace was first selected.
    ActionTraceStrip *traceStrip() const { return m_strip; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The language of a screen is fixed while it is shown.
    const AppLocalizations &m_l10n;
    RuleAction *m_action;
    QLabel *m_badge;
    QLabel *m_title;
    QToolButton *m_up;
    QToolButton *m_down;
    QToolButton *m_expand;
    QToolButton *m_remove;
    EditorSlot *m_slot;
    ActionTraceStrip *m_strip = nullptr;
    bool m_expanded = true;
};

// A small flat button of a node header; drawn very faint while disabled.
QToolButton *nodeButton(IconKind icon, const QString &tooltip, QWidget *parent);
