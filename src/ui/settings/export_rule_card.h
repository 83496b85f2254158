#pragma once

#include "ui/settings/export_card_parts.h"

#include <QFrame>
#include <QHash>

class ChoiceMenu;
class ConditionGroupWidget;
class LabeledField;
class QVBoxLayout;
class TextLine;
class ToggleChip;

// One step of a rule: its position, its kind's badge, move and remove buttons, and
// the editor of its kind. Its widgets are made once and show the action's current
// values on every refresh.
class ExportActionCard : public QFrame {
    Q_OBJECT

public:
    ExportActionCard(ExportEditContext &context, const QString &columnId, const QString &ruleId,
                     const ColumnAction &action, QWidget *parent);

    void refresh(const ColumnAction &action, int index, int count);

    QToolButton *upButton() const { return m_up; }
    QToolButton *downButton() const { return m_down; }
    QToolButton *removeButton() const { return m_remove; }

private:
    void buildEditor(const ColumnAction &action, QVBoxLayout *layout);
    // Applies `edit` to this action of the working copy and refreshes the editor.
    void edit(const std::function<void(ColumnAction::Kind &)> &edit);

    ExportEditContext &m_context;
    QString m_columnId;
    QString m_ruleId;
    QString m_actionId;
    QLabel *m_badge;
    QToolButton *m_up;
    QToolButton *m_down;
    QToolButton *m_remove;
    // Kind-specific controls; null where the kind has none.
    TextLine *m_literal = nullptr;
    SmallDropdown *m_choice = nullptr;
    LabeledField *m_param1 = nullptr;
    LabeledField *m_param2 = nullptr;
    QLabel *m_noWorkflows = nullptr;
};

// A rule of a custom column: position, title, move and delete buttons, the IF
// part (Always or Match conditions with the condition builder) and the THEN part
// with the rule's actions and the Add action menu.
class ExportRuleCard : public QFrame {
    Q_OBJECT

public:
    ExportRuleCard(ExportEditContext &context, const QString &columnId, const QString &ruleId,
                   QWidget *parent);

    // `rule` is the working copy's rule, which may live at a new address.
    void refresh(ColumnRule &rule, int index, int count);

    QLabel *title() const { return m_title; }
    ToggleChip *alwaysChip() const { return m_always; }
    ToggleChip *matchChip() const { return m_match; }
    // Null while the rule always applies.
    ConditionGroupWidget *conditions() const { return m_conditions; }
    QToolButton *upButton() const { return m_up; }
    QToolButton *downButton() const { return m_down; }
    QToolButton *removeButton() const { return m_remove; }
    QPushButton *addActionButton() const { return m_addAction; }
    ChoiceMenu *addActionMenu() const { return m_menu; }
    QList<ExportActionCard *> actionCards() const { return m_actionOrder; }

private:
    ExportEditContext &m_context;
    QString m_columnId;
    QString m_ruleId;
    QLabel *m_number;
    QLabel *m_title;
    QToolButton *m_up;
    QToolButton *m_down;
    QToolButton *m_remove;
    ToggleChip *m_always;
    ToggleChip *m_match;
    QVBoxLayout *m_conditionsPlace;
    ConditionGroupWidget *m_conditions = nullptr;
    QVBoxLayout *m_actionsLayout;
    QLabel *m_noActions;
    QHash<QString, ExportActionCard *> m_actions;
    QList<ExportActionCard *> m_actionOrder;
    QPushButton *m_addAction;
    ChoiceMenu *m_menu;
    bool m_refreshed = false;
};
