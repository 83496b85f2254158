/*
 * Holds the recent scans as a flat list of ready texts and paints each as a two-line row. The page
 * hands over a full new list, which setRows() turns into the removals, changes and insertions the
 * view has to hear of. The delegate then fetches a whole row through one custom role and draws it
 * by hand, while the plain text roles serve the raw value to others, such as accessibility tools.
 */
#include "ui/dashboard/recent_scans_model.h"

#include "ui/style/app_colors.h"
#include "ui/style/barcode_glyph.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

int RecentScansModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant RecentScansModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const RecentScanRow &row = m_rows[index.row()];
    switch (role) {
    case RowRole:
        return QVariant::fromValue(row);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.rawValue;
    default:
        return {};
    }
}

void RecentScansModel::setRows(const QList<RecentScanRow> &rows)
{
    // Taken before any resize, since it bounds the comparison by position. Going from 5 rows to 3
    // removes rows 3 to 4 and compares 0 to 2; going from 3 to 5 compares 0 to 2 and then inserts
    // 3 to 4. A new scan at the top shifts the rest, so each row whose content differs is reported
    // as changed.
    const qsizetype common = std::min(rows.size(), m_rows.size());
    if (rows.size() < m_rows.size()) {
        beginRemoveRows({}, static_cast<int>(rows.size()), static_cast<int>(m_rows.size() - 1));
        m_rows.resize(rows.size());
        endRemoveRows();
    }
    for (qsizetype i = 0; i < common; ++i) {
        if (!(m_rows[i] == rows[i])) {
            m_rows[i] = rows[i];
            const QModelIndex changed = index(static_cast<int>(i));
            emit dataChanged(changed, changed);
        }
    }
    if (rows.size() > m_rows.size()) {
        beginInsertRows({}, static_cast<int>(m_rows.size()), static_cast<int>(rows.size() - 1));
        m_rows.append(rows.mid(m_rows.size()));
        endInsertRows();
    }
}

QSize RecentScanDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The page multiplies the same constant to get the list's height, so a height that varied by
    // row would cut rows off or leave a gap.
    return {option.rect.width(), rowHeight};
}

void RecentScanDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const auto row = index.data(RecentScansModel::RowRole).value<RecentScanRow>();
    // Leaves the last pixel line for the separator: with top 0 and height 56, r ends at 54 and the
    // line lies at 55.
    const QRect r = option.rect.adjusted(0, 0, 0, -1);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    painter->setPen(AppColors::borderTile());
    painter->drawLine(r.bottomLeft() + QPoint(0, 1), r.bottomRight() + QPoint(0, 1));

    // Badge with the glyph.
    const QRectF badge(r.left() + 4, r.center().y() - 16, 32, 32);
    QPainterPath badgePath;
    badgePath.addRoundedRect(badge, 8, 8);
    QColor badgeBg = AppColors::brand();
    badgeBg.setAlphaF(AppColors::isDark() ? 0.25 : 0.1);
    painter->fillPath(badgePath, badgeBg);
    BarcodeGlyph::paint(*painter, badge.adjusted(8, 9, -8, -9), AppColors::accentFg());

    // Two lines across both columns, centred in the row together: the value beside
    // batch and device, the details beside the time.
    QFont small = option.font;
    small.setPointSizeF(option.font.pointSizeF() * 0.85);
    const QFontMetrics smallMetrics(small);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(option.font.pointSizeF());
    mono.setBold(true);
    const int firstHeight = std::max(QFontMetrics(mono).height(), smallMetrics.height());
    const int lineGap = 2;
    // With heights of 18 and 14 the block is 34 tall; around a centre of 27 the lines start at 10
    // and 30.
    const int firstTop = r.center().y() - (firstHeight + lineGap + smallMetrics.height()) / 2;
    const int secondTop = firstTop + firstHeight + lineGap;

    // Right column: batch, device, time.
    const int rightWidth = std::min(260, r.width() / 2);
    // In a row 800 wide the right column is 260 wide and starts at 531, which leaves 471 for the
    // value from 48 on; in narrow rows it takes half.
    const int rightLeft = r.right() - rightWidth - 8;
    painter->setFont(small);
    painter->setPen(AppColors::onSurfaceDim());
    const QString batchDevice = row.deviceLabel.isEmpty()
                                    ? row.batchName
                                    : row.batchName + QStringLiteral(" \u00B7 ") + row.deviceLabel;
    painter->drawText(QRect(rightLeft, firstTop, rightWidth, firstHeight),
                      Qt::AlignRight | Qt::AlignVCenter,
                      smallMetrics.elidedText(batchDevice, Qt::ElideMiddle, rightWidth));
    painter->setPen(AppColors::onSurfaceMuted());
    painter->drawText(QRect(rightLeft, secondTop, rightWidth, smallMetrics.height()),
                      Qt::AlignRight | Qt::AlignVCenter, row.timeText);

    // Left column: value, then symbology and repeat count.
    const int left = static_cast<int>(badge.right()) + 12;
    const QRect value(left, firstTop, rightLeft - left - 12, firstHeight);
    painter->setFont(mono);
    painter->setPen(AppColors::onSurface());
    painter->drawText(value, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(mono).elidedText(row.rawValue, Qt::ElideRight, value.width()));
    QStringList details;
    if (!row.symbology.isEmpty()) {
        details.append(row.symbology);
    }
    if (row.scanCount > 1) {
        details.append(QStringLiteral("\u00D7%1").arg(row.scanCount));
    }
    // Without details the second line stays blank on the left, and the value keeps its place.
    if (!details.isEmpty()) {
        painter->setFont(small);
        painter->setPen(AppColors::onSurfaceMuted());
        const QRect detail(left, secondTop, value.width(), smallMetrics.height());
        painter->drawText(detail, Qt::AlignLeft | Qt::AlignVCenter,
                          details.join(QStringLiteral("  ")));
    }
    painter->restore();
}
