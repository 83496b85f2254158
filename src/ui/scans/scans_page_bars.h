#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class ExportButton;
class QLabel;
class QPushButton;
class QTabBar;
class QToolButton;

// The batch tabs (scrolling sideways, each with a close mark) and, for a batch
// holding scans, the export and "Clear batch" buttons at the right end. Without
// batch management the tabs are hidden and the bar holds only those buttons.
class BatchBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int height = 44;

    explicit BatchBar(QWidget *parent = nullptr);

    // Updates the tabs in place; `selected` -1 selects none.
    void setBatches(const QStringList &names, int selected);
    void setBatchActionsVisible(bool visible);
    void setTabsVisible(bool visible);
    void setTexts(const QString &clearTooltip);

    QTabBar *tabBar() const { return m_tabs; }
    // The close mark of tab `index`.
    QToolButton *closeMark(int index) const;
    ExportButton *exportButton() const { return m_export; }
    QToolButton *clearButton() const { return m_clear; }

signals:
    void batchSelected(int index);
    void closeRequested(int index);
    void clearRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTabBar *m_tabs;
    ExportButton *m_export;
    QToolButton *m_clear;
};

// Replaces the batch bar in selection mode: "Cancel", "<n> selected" and the red
// delete button.
class SelectionBar : public QWidget {
    Q_OBJECT

public:
    explicit SelectionBar(QWidget *parent = nullptr);

    void setTexts(const QString &cancel, const QString &count, const QString &remove,
                  bool removeEnabled);

    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *countLabel() const { return m_count; }
    QPushButton *deleteButton() const { return m_delete; }

signals:
    void cancelled();
    void deleteRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPushButton *m_cancel;
    QLabel *m_count;
    QPushButton *m_delete;
};
