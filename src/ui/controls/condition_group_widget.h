#pragma once

#include "records/conditions.h"

#include <QFrame>
#include <QList>

#include <functional>

class QPushButton;
class QVBoxLayout;
class ToggleChip;

// Edits one condition group in place: its and/or logic, its conditions on scan
// fields and its nested groups. Every edit changes the group and then calls
// `onChanged`. The owner hands the group back through `setGroup` whenever it may
// live at a new address (after its enclosing lists changed); rows are kept by
// position, so a field being typed in keeps its focus and cursor.
class ConditionGroupWidget : public QFrame {
    Q_OBJECT

public:
    static constexpr int fieldWidth = 130;
    static constexpr int operatorWidth = 140;
    static constexpr int indent = 12;

    ConditionGroupWidget(ConditionGroup &group, int depth, std::function<void()> onChanged,
                         QWidget *parent = nullptr);

    void setGroup(ConditionGroup &group);

    int depth() const { return m_depth; }
    ToggleChip *logicChip(GroupLogic logic) const
    {
        return logic == GroupLogic::and_ ? m_and : m_or;
    }
    QPushButton *addConditionButton() const { return m_addCondition; }
    // Null inside a nested group.
    QPushButton *addGroupButton() const { return m_addGroup; }
    // The row or nested-group entry of each item, in order.
    QList<QWidget *> entries() const { return m_entries; }
    // The editor of the nested group at item `index`, or null.
    ConditionGroupWidget *nestedGroup(int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void edited(bool structural);
    QWidget *createEntry(int index);

    ConditionGroup *m_group;
    int m_depth;
    std::function<void()> m_onChanged;
    ToggleChip *m_and;
    ToggleChip *m_or;
    QVBoxLayout *m_items;
    QList<QWidget *> m_entries;
    QPushButton *m_addCondition;
    QPushButton *m_addGroup = nullptr;
};
