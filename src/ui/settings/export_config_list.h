#pragma once

#include "records/export_config.h"
#include "ui/controls/row_list_view.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

// The station's export configurations as rows: name and format caption.
class ExportConfigListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { idRole = Qt::UserRole + 1, captionRole };

    using QAbstractListModel::QAbstractListModel;

    // Shows `configs`; rows change only when the shown texts or the order did.
    void setConfigs(const QList<ExportConfig> &configs);
    QString idAt(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    struct Row {
        QString id;
        QString name;
        ExportFormat format;
        bool operator==(const Row &) const = default;
    };
    QList<Row> m_rows;
};

// Draws a configuration: drag handle, name cut with an ellipsis, format caption
// under it, delete button; the selected row on a highlighted background.
class ExportConfigDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int rowHeight = 52;
    static constexpr int handleWidth = 28;
    static constexpr int deleteSize = 28;

    using QStyledItemDelegate::QStyledItemDelegate;

    void setSelectedId(const QString &id) { m_selectedId = id; }

    // The parts of the row drawn in the cell `cell`.
    static QRect handleRect(const QRect &cell);
    static QRect deleteRect(const QRect &cell);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QString m_selectedId;
};

// The list of configurations: a tap selects, the delete button removes, dragging
// by the handle reorders. It only reports; the tab changes the station.
class ExportConfigListView : public RowListView {
    Q_OBJECT

public:
    explicit ExportConfigListView(QWidget *parent = nullptr);

    ExportConfigListModel *configModel() const { return m_model; }
    void setSelectedId(const QString &id);
    // The gap (0 = before the first row, count = after the last) a drop at `y` falls into.
    int gapAt(int y) const;

signals:
    void selectRequested(const QString &id);
    void deleteRequested(const QString &id);
    void moveRequested(int from, int gap);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    ExportConfigListModel *m_model;
    ExportConfigDelegate *m_delegate;
    QPoint m_pressAt;
    int m_pressedRow = -1;
    bool m_pressedHandle = false;
};
