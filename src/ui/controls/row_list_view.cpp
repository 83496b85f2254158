#include "ui/controls/row_list_view.h"

#include <algorithm>

QRect RowListView::visualRect(const QModelIndex &index) const
{
    QRect row = QListView::visualRect(index);
    const int painted = viewport()->width() - 2 * spacing();
    if (row.isValid() && painted > 0) {
        row.setWidth(std::min(row.width(), painted));
    }
    return row;
}
