#pragma once

#include "ui/workflows/editors/kind_editor.h"

class KeystrokeStepRow;
class QPushButton;

// Edits the ordered steps of a send-keystrokes action: text steps and key steps
// with modifiers and repeat; steps are added, removed and moved. Rows stand for
// positions: after a move or a key change each row shows the step now in its place.
class SendKeystrokesEditor : public KindEditor<SendKeystrokesAction> {
public:
    static constexpr int captionWidth = 50;
    static constexpr int repeatWidth = 56;

    SendKeystrokesEditor(RuleAction &action, Changed changed, QWidget *parent = nullptr);

    int rowCount() const { return static_cast<int>(m_rows.size()); }

private:
    void showSteps();
    void editStep(int index, const std::function<void(KeystrokeStep &)> &edit);
    void moveStep(int index, int by);
    void removeStep(int index);

    QVBoxLayout *m_rowsLayout;
    QLabel *m_empty;
    QList<KeystrokeStepRow *> m_rows;
};
