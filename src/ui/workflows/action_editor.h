#pragma once

#include <QWidget>

#include <functional>
#include <memory>

struct RuleAction;

// The editor of one workflow action, shown inside its action card (or, for an
// If action, inside its If node). It edits the record of the workflow draft in
// place: each edit is written straight into the record, then the changed
// callback runs, which refreshes the whole workflow editor. Nothing is stored
// before the workflow is saved.
//
// The workflow editor keeps cards and their editors by action id across its
// refreshes. When the draft's action list moves a record in memory (an action
// inserted, removed or moved before it), the card hands the editor the record's
// new address through bind(); the editor then reads the record into its
// controls, and a control the user is typing in keeps its text, focus and cursor.
class ActionEditor : public QWidget {
    Q_OBJECT

public:
    using Changed = std::function<void()>;

    ActionEditor(RuleAction &action, Changed changed, QWidget *parent = nullptr);

    // Points the editor at `action` (the same action, possibly at a new address)
    // and shows its current values.
    void bind(RuleAction &action);

    RuleAction &action() const { return *m_action; }

    // Shows the record's current values in the controls. Cheap, and a text field
    // whose text already equals the record is left alone, so the workflow editor
    // may call it after every keystroke.
    virtual void refresh() {}

protected:
    // Runs the changed callback; call after every edit written into action().
    void notifyChanged() const;

private:
    RuleAction *m_action;
    Changed m_changed;
};

// The editor for the action's kind.
std::unique_ptr<ActionEditor> createActionEditor(RuleAction &action, ActionEditor::Changed changed,
                                                 QWidget *parent = nullptr);
