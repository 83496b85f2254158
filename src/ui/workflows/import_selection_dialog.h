#pragma once

#include "records/workflow.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QPushButton;

// Asks which of a file's workflows to import; all are ticked at first.
class ImportSelectionDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int maxListHeight = 320;

    ImportSelectionDialog(const QList<Workflow> &workflows, QWidget *parent);

    // The ticked workflows in file order.
    QList<Workflow> chosen() const;

    QList<QCheckBox *> checkBoxes() const { return m_boxes; }
    QPushButton *importButton() const { return m_import; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    void updateImportButton();

    QList<Workflow> m_workflows;
    QList<QCheckBox *> m_boxes;
    QPushButton *m_import;
    QPushButton *m_cancel;
};
