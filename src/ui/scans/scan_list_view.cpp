#include "ui/scans/scan_list_view.h"

#include "l10n/app_localizations.h"
#include "ui/scans/scan_list_model.h"
#include "ui/scans/scan_tile_delegate.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>

#include <utility>

ScanListView::ScanListView(ScanListModel &model, ScanTileDelegate &delegate,
                           TileInteraction &interaction, QWidget *parent)
    : RowListView(parent), m_model(model), m_delegate(delegate), m_interaction(interaction)
{
    setModel(&model);
    setItemDelegate(&delegate);
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    // A tap on a tile that is partly out of view must not scroll the list.
    setAutoScroll(false);
    verticalScrollBar()->setSingleStep(24);

    m_longPress.setSingleShot(true);
    m_longPress.setInterval(longPressMs);
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        if (!m_pressScan.isEmpty() && !m_interaction.selectionMode()) {
            m_longPressFired = true;
            emit longPressed(m_pressScan);
        }
    });
    connect(&m_interaction, &TileInteraction::changed, viewport(), qOverload<>(&QWidget::update));
    connect(&m_model, &ScanListModel::heightsChanged, this,
            [this] { scheduleDelayedItemsLayout(); });
}

void ScanListView::mousePressEvent(QMouseEvent *event)
{
    m_longPressFired = false;
    m_pressScan.clear();
    if (event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid()) {
            m_pressPos = event->position().toPoint();
            m_pressScan = m_model.scanId(index.row());
            m_longPress.start();
        }
    }
    QListView::mousePressEvent(event);
}

void ScanListView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (m_longPress.isActive() &&
        (pos - m_pressPos).manhattanLength() > QApplication::startDragDistance()) {
        m_longPress.stop();
    }
    updateHover(pos);
    QListView::mouseMoveEvent(event);
}

void ScanListView::mouseReleaseEvent(QMouseEvent *event)
{
    m_longPress.stop();
    if (m_longPressFired) {
        // The press already acted; its release is not also a tap.
        m_longPressFired = false;
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void ScanListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A quick second tap is another tap (toggle, copy), not an edit request.
    mousePressEvent(event);
}

void ScanListView::leaveEvent(QEvent *event)
{
    m_longPress.stop();
    m_interaction.setHoveredScan({});
    viewport()->unsetCursor();
    QListView::leaveEvent(event);
}

void ScanListView::updateHover(const QPoint &pos)
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) {
        m_interaction.setHoveredScan({});
        viewport()->unsetCursor();
        return;
    }
    const QString id = m_model.scanId(index.row());
    m_interaction.setHoveredScan(id);
    const auto hit = m_delegate.hitTest(visualRect(index), index.row(), pos);
    const bool pointing = hit.part == ScanTileDelegate::Part::copy ||
                          hit.part == ScanTileDelegate::Part::chip ||
                          hit.part == ScanTileDelegate::Part::remove;
    if (pointing) {
        viewport()->setCursor(Qt::PointingHandCursor);
    } else {
        viewport()->unsetCursor();
    }
}

bool ScanListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid()) {
            const auto hit = m_delegate.hitTest(visualRect(index), index.row(), help->pos());
            if (hit.part == ScanTileDelegate::Part::remove) {
                QToolTip::showText(help->globalPos(),
                                   AppLocalizations::of(this).videzerScansPageDeleteAction(),
                                   viewport());
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    if (event->type() == QEvent::Leave) {
        m_interaction.setHoveredScan({});
    }
    return QListView::viewportEvent(event);
}

void ScanListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QScrollBar *bar = verticalScrollBar();
    const bool atBottom = bar->maximum() > 0 && bar->value() >= bar->maximum();
    QListView::rowsInserted(parent, start, end);
    // Follow new scans once the rows are laid out again: the layout runs later
    // and only then knows the new end.
    m_followEnd = m_followEnd || atBottom;
}

void ScanListView::setBottomInset(int covered, int gap)
{
    if (covered != m_covered || gap != m_gap) {
        m_covered = covered;
        m_gap = gap;
        updateGeometries();
    }
}

void ScanListView::updateGeometries()
{
    QListView::updateGeometries();
    QScrollBar *bar = verticalScrollBar();
    if (m_covered > 0 && model() && model()->rowCount() > 0) {
        // Tiles that end above the buttons need no room below them: a scroll
        // bar for the gap alone would only move the list a few pixels.
        const int tiles = contentsSize().height();
        const int content =
            tiles > viewport()->height() - m_covered ? tiles + m_covered + m_gap : tiles;
        // The room below the last tile can make the list scroll when its tiles
        // alone would fit. The scroll bar then stays on: left to itself it hides
        // whenever the list lays out without the room and shows again once the
        // room is added, which lays the list out again, without end.
        const auto policy =
            content > viewport()->height() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
        if (verticalScrollBarPolicy() != policy) {
            setVerticalScrollBarPolicy(policy);
        }
        bar->setRange(0, qMax(0, content - viewport()->height()));
        bar->setPageStep(viewport()->height());
    } else if (verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    if (std::exchange(m_followEnd, false)) {
        bar->setValue(bar->maximum());
    }
}
