#pragma once

#include "ui/workflows/action_editor.h"

#include <QWidget>

class AppLocalizations;

// The place of an action's editor in a flow node. Building every editor of a
// large workflow at once would dominate opening it, so the slot builds its editor
// the first time the editor is asked for (the workflow editor asks for those near
// the visible part of the flow) and until then stands in at the height an editor
// of the action's kind takes.
//
// The slot places its editor itself rather than through a layout: showing a
// widget activates the layout of every ancestor that has one, and a flow that
// builds a dozen editors in one go would lay itself out a dozen times. Without a
// layout the slot only posts a layout request, and the flow lays itself out once.
class EditorSlot : public QWidget {
    Q_OBJECT

public:
    // `l10n` is the language of the screen the slot is part of.
    EditorSlot(const AppLocalizations &l10n, RuleAction &action, ActionEditor::Changed changed,
               QWidget *parent);

    // The editor, built now if it was not yet.
    ActionEditor *editor();
    bool isBuilt() const { return m_editor != nullptr; }
    // Points the editor, or the editor still to be built, at `action` (the same
    // action, possibly at a new address).
    void bind(RuleAction &action);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int estimatedHeight(const AppLocalizations &l10n);

    RuleAction *m_action;
    ActionEditor::Changed m_changed;
    ActionEditor *m_editor = nullptr;
    int m_estimate = 0;
};
