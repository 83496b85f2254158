#pragma once

#include "ui/style/icons.h"
#include "workflow/scan_action.h"

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTimer>

#include <functional>
#include <optional>

class Clock;
class ScanListModel;
struct TileContext;
struct TileLine;

// Where the parts of one tile lie inside its row.
struct TileGeometry {
    QRect tile;
    QRect badge; // glyph badge, or the check box in selection mode
    QList<QRect> lines;
    QList<QRect> copyButtons; // per line; empty rect when the line has none
    QRect chip;               // empty when there is no chip
    QRect deleteButton;
};

// What the pointer and the user did to tiles, by scan id, so that it survives
// rows being inserted, removed or repainted: the hovered tile (its delete button
// fades in and out), the copied line (its check mark), selection mode and the
// ticked scans. Times come from the injected clock.
class TileInteraction : public QObject {
    Q_OBJECT

public:
    static constexpr int hoverFadeMs = 150;
    static constexpr int copyConfirmMs = 2000;
    static constexpr int copyFadeMs = 200;

    explicit TileInteraction(const Clock &clock, QObject *parent = nullptr);

    const Clock &clock() const { return m_clock; }

    QString hoveredScan() const { return m_hovered; }
    void setHoveredScan(const QString &scanId);
    // Opacity of the delete button of the scan's tile, 0 to 1.
    qreal deleteOpacity(const QString &scanId) const;

    void markCopied(const QString &scanId, const QString &fieldId);
    // 0 shows the copy icon, 1 the check mark; in between while cross-fading.
    qreal copyProgress(const QString &scanId, const QString &fieldId) const;

    bool selectionMode() const { return m_selectionMode; }
    void setSelection(bool mode, const QSet<QString> &selected);
    bool isSelected(const QString &scanId) const { return m_selected.contains(scanId); }

signals:
    // Something drawn changed; the view repaints.
    void changed();

private:
    qint64 sinceMs(qint64 micros) const;
    void tickWhileAnimating();

    const Clock &m_clock;
    QString m_hovered;
    qint64 m_hoveredAt = 0;
    QString m_left;
    qint64 m_leftAt = 0;
    QString m_copiedScan;
    QString m_copiedField;
    qint64 m_copiedAt = 0;
    bool m_selectionMode = false;
    QSet<QString> m_selected;
    QTimer m_ticker;
    QTimer m_copyTimer;
};

// Paints the tiles of ScanListModel and turns clicks on their parts into the
// signals below.
class ScanTileDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int tileSpacing = 8;
    static constexpr int sideMargin = 16;

    // `context` gives what tiles are resolved from; it is called for each paint.
    ScanTileDelegate(ScanListModel &model, TileInteraction &interaction,
                     std::function<TileContext()> context, QObject *parent = nullptr);
    ~ScanTileDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The parts of the tile in `row` laid out in `rowRect`.
    TileGeometry geometry(const QRect &rowRect, int row, const QList<TileLine> &lines) const;
    QList<TileLine> linesOf(int row) const;

    // What a point of a row hits; used for clicks and the pointer shape.
    enum class Part { none, tile, copy, chip, remove };
    struct Hit {
        Part part = Part::none;
        int line = -1;
    };
    Hit hitTest(const QRect &rowRect, int row, const QPoint &pos) const;

signals:
    void deleteRequested(const QString &scanId);
    void toggleRequested(const QString &scanId);
    void copyRequested(const QString &scanId, const QString &fieldId, const QString &text);
    void chipActivated(const QString &rawValue, ScanActionType type);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    struct Metrics;
    const Metrics &metrics() const;
    QPixmap icon(IconKind kind, const QColor &color, int size) const;
    int contentHeight(int lines, bool chip) const;
    int tileHeight() const;

    ScanListModel &m_model;
    TileInteraction &m_interaction;
    std::function<TileContext()> m_context;
    mutable std::unique_ptr<Metrics> m_metrics;
    mutable QHash<QString, QPixmap> m_icons;
};

// The chip's colour and icon of a kind.
QColor scanActionColor(ScanActionType type);
IconKind scanActionIcon(ScanActionType type);
