#include "ui/settings/export_config_list.h"

#include "l10n/app_localizations.h"
#include "ui/style/app_colors.h"
#include "ui/style/app_style.h"
#include "ui/style/icons.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace {

const QString kConfigMime = u"application/x-videzer-export-config"_s;

} // namespace

void ExportConfigListModel::setConfigs(const QList<ExportConfig> &configs)
{
    QList<Row> rows;
    rows.reserve(configs.size());
    for (const ExportConfig &config : configs) {
        rows.append({config.id, config.name, config.format});
    }
    if (rows == m_rows) {
        return;
    }
    if (rows.size() == m_rows.size()) {
        // Same count: a rename, a format change or a reorder; repaint in place.
        m_rows = std::move(rows);
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

QString ExportConfigListModel::idAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].id : QString();
}

int ExportConfigListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ExportConfigListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const Row &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return row.name;
    case idRole:
        return row.id;
    case captionRole:
        return formatCaption(row.format);
    default:
        return {};
    }
}

QRect ExportConfigDelegate::handleRect(const QRect &cell)
{
    return {cell.left() + 8, cell.top(), handleWidth, cell.height()};
}

QRect ExportConfigDelegate::deleteRect(const QRect &cell)
{
    return {cell.right() - deleteSize - 8, cell.center().y() - deleteSize / 2, deleteSize,
            deleteSize};
}

void ExportConfigDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect.adjusted(4, 2, -4, -2);
    const bool selected = index.data(ExportConfigListModel::idRole).toString() == m_selectedId;
    const bool hovered = option.state & QStyle::State_MouseOver;
    if (selected || hovered) {
        QColor fill = AppColors::selectedBg();
        if (!selected) {
            fill.setAlphaF(0.5);
        }
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(row, 8, 8);
    }
    const QRect handle = handleRect(option.rect);
    painter->drawPixmap(handle.center().x() - 9, handle.center().y() - 9,
                        Icons::pixmap(IconKind::dragHandle, AppColors::onSurfaceFaint(), 18));
    const QRect remove = deleteRect(option.rect);
    painter->drawPixmap(remove.center().x() - 8, remove.center().y() - 8,
                        Icons::pixmap(IconKind::trash, AppColors::onSurfaceMuted(), 16));

    const QRect texts(handle.right() + 6, row.top() + 7, remove.left() - handle.right() - 10,
                      row.height() - 14);
    QFont nameFont = option.font;
    nameFont.setWeight(selected ? QFont::DemiBold : QFont::Medium);
    const QFontMetrics nameMetrics(nameFont);
    painter->setFont(nameFont);
    painter->setPen(selected ? AppColors::brand() : AppColors::onSurface());
    painter->drawText(
        QRect(texts.left(), texts.top(), texts.width(), nameMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        nameMetrics.elidedText(index.data().toString(), Qt::ElideRight, texts.width()));
    QFont captionFont = option.font;
    captionFont.setPointSizeF(captionFont.pointSizeF() * 0.85);
    const QFontMetrics captionMetrics(captionFont);
    painter->setFont(captionFont);
    painter->setPen(AppColors::onSurfaceMuted());
    painter->drawText(
        QRect(texts.left(), texts.bottom() - captionMetrics.height() + 1, texts.width(),
              captionMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        captionMetrics.elidedText(index.data(ExportConfigListModel::captionRole).toString(),
                                  Qt::ElideRight, texts.width()));
    painter->restore();
}

QSize ExportConfigDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), rowHeight};
}

ExportConfigListView::ExportConfigListView(QWidget *parent)
    : RowListView(parent), m_model(new ExportConfigListModel(this)),
      m_delegate(new ExportConfigDelegate(this))
{
    setObjectName(u"exportConfigList"_s);
    setModel(m_model);
    setItemDelegate(m_delegate);
    setUniformItemSizes(true);
    setMouseTracking(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAttribute(Qt::WA_Hover);
    AppStyle::setRole(this, u"clear"_s);
}

void ExportConfigListView::setSelectedId(const QString &id)
{
    m_delegate->setSelectedId(id);
    viewport()->update();
}

int ExportConfigListView::gapAt(int y) const
{
    const QModelIndex under = indexAt(QPoint(1, y));
    if (!under.isValid()) {
        return y < 0 ? 0 : m_model->rowCount();
    }
    const QRect row = visualRect(under);
    return y > row.center().y() ? under.row() + 1 : under.row();
}

void ExportConfigListView::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    m_pressedRow = event->button() == Qt::LeftButton && index.isValid() ? index.row() : -1;
    m_pressedHandle =
        m_pressedRow >= 0 && ExportConfigDelegate::handleRect(visualRect(index)).contains(at);
    m_pressAt = at;
    event->accept();
}

void ExportConfigListView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressedHandle || m_pressedRow < 0 ||
        (event->position().toPoint() - m_pressAt).manhattanLength() <
            QApplication::startDragDistance()) {
        QListView::mouseMoveEvent(event);
        return;
    }
    auto *mime = new QMimeData;
    mime->setData(kConfigMime, QByteArray::number(m_pressedRow));
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(viewport()->grab(visualRect(m_model->index(m_pressedRow))));
    m_pressedRow = -1;
    m_pressedHandle = false;
    drag->exec(Qt::MoveAction);
}

void ExportConfigListView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    const int pressed = m_pressedRow;
    m_pressedRow = -1;
    m_pressedHandle = false;
    if (pressed < 0 || !index.isValid() || index.row() != pressed) {
        return;
    }
    const QString id = m_model->idAt(pressed);
    if (ExportConfigDelegate::deleteRect(visualRect(index)).contains(at)) {
        emit deleteRequested(id);
    } else {
        emit selectRequested(id);
    }
}

void ExportConfigListView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(kConfigMime)) {
        event->acceptProposedAction();
    }
}

void ExportConfigListView::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasFormat(kConfigMime)) {
        event->acceptProposedAction();
    }
}

void ExportConfigListView::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasFormat(kConfigMime)) {
        return;
    }
    const int from = event->mimeData()->data(kConfigMime).toInt();
    const int gap = gapAt(event->position().toPoint().y());
    event->acceptProposedAction();
    // After the drag has returned, not inside it.
    QMetaObject::invokeMethod(
        this, [this, from, gap] { emit moveRequested(from, gap); }, Qt::QueuedConnection);
}

bool ExportConfigListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid() &&
            ExportConfigDelegate::deleteRect(visualRect(index)).contains(help->pos())) {
            QToolTip::showText(help->globalPos(),
                               AppLocalizations::of(this).videzerExportDeleteConfigTooltip(), this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QListView::viewportEvent(event);
}
