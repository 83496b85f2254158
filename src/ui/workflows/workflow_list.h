#pragma once

#include "records/workflow.h"

#include <QFrame>
#include <QList>
#include <QSet>

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class ToggleSwitch;

// One row of the workflow list: drag handle or export check box, the name, and
// outside export mode the enable switch (only with actions) and delete button.
class WorkflowListItem : public QFrame {
    Q_OBJECT

public:
    explicit WorkflowListItem(QWidget *parent);

    void setWorkflow(const Workflow &workflow, bool exportMode, bool highlighted, bool ticked);
    QString workflowId() const { return m_id; }

    QLabel *dragHandle() const { return m_handle; }
    QCheckBox *checkBox() const { return m_check; }
    QLabel *nameLabel() const { return m_name; }
    ToggleSwitch *enableSwitch() const { return m_switch; }
    QToolButton *deleteButton() const { return m_delete; }
    bool isHighlighted() const { return m_highlighted; }

signals:
    void clicked();
    void checkToggled();
    void enableToggled(bool enabled);
    void deleteClicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void elideName();

    QString m_id;
    QString m_fullName;
    bool m_highlighted = false;
    QLabel *m_handle;
    QCheckBox *m_check;
    QLabel *m_name;
    ToggleSwitch *m_switch;
    QToolButton *m_delete;
};

// The left column of the Workflows tab: the rows and the New Workflow button (or,
// in export mode, Export and Cancel); its Actions menu button sits in the page's
// header. Rows are
// dragged by their handle to reorder the list.
class WorkflowList : public QWidget {
    Q_OBJECT

public:
    static constexpr int listWidth = 220;

    explicit WorkflowList(QWidget *parent = nullptr);

    void refresh(const QList<Workflow> &workflows, const std::optional<QString> &selectedId,
                 bool exportMode, const QSet<QString> &exportSelection);

    QList<WorkflowListItem *> rows() const { return m_rows.mid(0, m_shown); }
    QToolButton *actionsButton() const { return m_actions; }
    QAction *exportMenuEntry() const { return m_exportEntry; }
    QAction *importMenuEntry() const { return m_importEntry; }
    QLabel *emptyLabel() const { return m_empty; }
    QPushButton *newButton() const { return m_new; }
    QPushButton *exportButton() const { return m_export; }
    QPushButton *cancelButton() const { return m_cancel; }

signals:
    void rowClicked(const QString &id);
    void exportToggled(const QString &id);
    void enableToggled(const QString &id, bool enabled);
    void deleteClicked(const QString &id);
    // `newIndex` counts positions before the dragged row is taken out.
    void reorderRequested(int oldIndex, int newIndex);
    void newClicked();
    void exportModeRequested();
    void importRequested();
    void exportClicked();
    void cancelClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The gap (0..rows) nearest to `y` in the rows' coordinates.
    int gapAt(int y) const;
    void showDropLine(int gap);

    QToolButton *m_actions;
    QAction *m_exportEntry;
    QAction *m_importEntry;
    QWidget *m_rowsBox;
    QVBoxLayout *m_rowsLayout;
    QLabel *m_empty;
    QPushButton *m_new;
    QPushButton *m_export;
    QPushButton *m_cancel;
    QWidget *m_dropLine;
    QList<WorkflowListItem *> m_rows;
    int m_shown = 0;
    int m_dragRow = -1;
};
