#pragma once

#include <QListView>

// A list of rows as wide as its viewport, for delegates that draw buttons into
// their rows. QListView keeps the width rows had when they were laid out, and
// once a scroll bar narrows the viewport it paints each row cut to the viewport
// while clicks are still measured against the wider row: a button drawn near
// the right edge then reacts beside where it is drawn. Here painting, clicks and
// the delegate's events all see the row as painted.
class RowListView : public QListView {
    Q_OBJECT

public:
    using QListView::QListView;

    QRect visualRect(const QModelIndex &index) const override;
};
