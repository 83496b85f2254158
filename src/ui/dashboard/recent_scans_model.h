#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>

// One history row of the dashboard, with its texts already formed.
struct RecentScanRow {
    QString rawValue;
    QString symbology;
    int scanCount = 1;
    QString batchName;
    QString deviceLabel;
    QString timeText;

    bool operator==(const RecentScanRow &other) const = default;
};

// The recent scans as rows; the view paints them with RecentScanDelegate.
class RecentScansModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { RowRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Changes only the rows that differ, so an unchanged list repaints nothing.
    void setRows(const QList<RecentScanRow> &rows);
    const QList<RecentScanRow> &rows() const { return m_rows; }

private:
    QList<RecentScanRow> m_rows;
};

class RecentScanDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int rowHeight = 56;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

Q_DECLARE_METATYPE(RecentScanRow)
