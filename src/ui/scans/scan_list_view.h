#pragma once

#include "ui/controls/row_list_view.h"

#include <QListView>
#include <QPoint>
#include <QTimer>

class ScanListModel;
class ScanTileDelegate;
class TileInteraction;

// The list of tiles: tracks the hovered tile and the pointer shape over the parts
// of a tile, turns a long press into longPressed, keeps the rows laid out as
// their heights change, and stays at the bottom when it was there as scans are
// appended (anywhere else the scroll position is kept).
class ScanListView : public RowListView {
    Q_OBJECT

public:
    static constexpr int longPressMs = 500;

    ScanListView(ScanListModel &model, ScanTileDelegate &delegate, TileInteraction &interaction,
                 QWidget *parent = nullptr);

    // The row rectangle of the scan's tile in viewport coordinates; empty when absent.
    QRect tileRect(int row) const { return visualRect(model()->index(row, 0)); }

    // Buttons float over the list's lower `covered` pixels: when they would cover
    // the last tile, it can scroll up until it ends `gap` pixels above them.
    void setBottomInset(int covered, int gap);

signals:
    void longPressed(const QString &scanId);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void updateGeometries() override;

private:
    void updateHover(const QPoint &pos);

    ScanListModel &m_model;
    ScanTileDelegate &m_delegate;
    TileInteraction &m_interaction;
    QTimer m_longPress;
    QPoint m_pressPos;
    QString m_pressScan;
    bool m_longPressFired = false;
    int m_covered = 0;
    int m_gap = 0;
    bool m_followEnd = false;
};
