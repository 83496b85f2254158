#pragma once

#include "ui/settings/export_card_parts.h"

#include <QFrame>
#include <QHash>

class ExportRuleCard;
class InlineField;
class QVBoxLayout;

// A column of the configuration: its kind's badge, its header field, move, remove
// and (for a custom column) expand buttons; a workflow output column's workflow;
// a custom column's rules while expanded.
class ExportColumnCard : public QFrame {
    Q_OBJECT

public:
    static constexpr int headerFieldHeight = 32;

    ExportColumnCard(ExportEditContext &context, const ExportColumn &column, QWidget *parent);

    // `column` is the working copy's column, which may live at a new address.
    void refresh(ExportColumn &column, int index, int count);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    InlineField *headerField() const { return m_header; }
    QToolButton *upButton() const { return m_up; }
    QToolButton *downButton() const { return m_down; }
    QToolButton *removeButton() const { return m_remove; }
    // Null unless the column is a custom one.
    QToolButton *expandButton() const { return m_expand; }
    QPushButton *addRuleButton() const { return m_addRule; }
    QList<ExportRuleCard *> ruleCards() const { return m_ruleOrder; }

private:
    void buildRules(QVBoxLayout *layout);

    ExportEditContext &m_context;
    QString m_columnId;
    InlineField *m_header;
    QToolButton *m_up;
    QToolButton *m_down;
    QToolButton *m_remove;
    QToolButton *m_expand = nullptr;
    SmallDropdown *m_workflow = nullptr;
    QLabel *m_noWorkflows = nullptr;
    QWidget *m_rules = nullptr;
    QVBoxLayout *m_rulesLayout = nullptr;
    QLabel *m_noRules = nullptr;
    QPushButton *m_addRule = nullptr;
    QHash<QString, ExportRuleCard *> m_ruleCards;
    QList<ExportRuleCard *> m_ruleOrder;
    bool m_expanded = false;
    int m_index = 0;
    int m_count = 1;
};
