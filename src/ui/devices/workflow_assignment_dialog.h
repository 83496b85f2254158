#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

class AppState;
class QCheckBox;
class QPushButton;

// Chooses which workflows run for the scans of one device. Save stores the ticked
// workflows, or removes the assignment when every current workflow is ticked.
class WorkflowAssignmentDialog : public QDialog {
    Q_OBJECT

public:
    WorkflowAssignmentDialog(const QString &deviceKey, const QString &deviceName, AppState &state,
                             QWidget *parent = nullptr);

    // Ticked ids in the order they entered the set.
    const QStringList &ticked() const { return m_ticked; }
    QList<QCheckBox *> checkBoxes() const { return m_boxes; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    void save();

    QString m_deviceKey;
    AppState &m_state;
    QStringList m_ticked;
    QList<QCheckBox *> m_boxes;
    QPushButton *m_save;
    QPushButton *m_cancel;
};
