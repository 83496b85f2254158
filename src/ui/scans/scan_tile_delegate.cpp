/*
 * Draws the tiles of the scan list and turns mouse releases on them into requests. TileInteraction
 * holds the state that painting and clicking share: the hovered tile, the last copied field and
 * the selection. It emits changed whenever tiles may look different, and repeatedly while
 * something fades. ScanTileDelegate resolves a row's text lines and passes them to geometry, whose
 * rectangles serve both paint and hitTest, so a click lands on what was drawn. Row height comes
 * from the model's tile shape and not from the single row.
 */
#include "ui/scans/scan_tile_delegate.h"

#include "core/base/clock.h"
#include "ui/scans/scan_list_model.h"
#include "ui/scans/tile_lines.h"
#include "ui/style/app_colors.h"
#include "ui/style/barcode_glyph.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr int kPadding = 12;
constexpr int kBadge = 36;
constexpr int kCheckBox = 18;
constexpr int kDeleteButton = 28;
constexpr int kCopyButton = 20;
constexpr int kChipGap = 6;
constexpr int kRadius = 10;
// Longer values are cut before eliding: measuring text far wider than any window
// would cost time on every paint.
constexpr qsizetype kMaxDrawnLength = 1000;
const QColor kCopiedGreen(0x43, 0xA0, 0x47);

// Keeps fades in range: time past the end of a fade, or a clock set back, would otherwise give an
// opacity outside 0 to 1.
qreal clamp01(qreal value)
{
    return std::clamp(value, 0.0, 1.0);
}

} // namespace

// ---- TileInteraction ------------------------------------------------------------

TileInteraction::TileInteraction(const Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock)
{
    // About 60 repaints a second, and only while a fade is running.
    m_ticker.setInterval(16);
    connect(&m_ticker, &QTimer::timeout, this, [this] {
        // Repaint first, then decide whether to go on: the tick that finds the fade over still
        // draws its final state.
        emit changed();
        tickWhileAnimating();
    });
    // The ticker rests while the check mark is fully shown, so this timer asks again, when the
    // hold ends, whether a fade has to be drawn.
    m_copyTimer.setSingleShot(true);
    connect(&m_copyTimer, &QTimer::timeout, this, [this] {
        emit changed();
        tickWhileAnimating();
    });
}

qint64 TileInteraction::sinceMs(qint64 micros) const
{
    // Whole milliseconds, cut off: 1500 microseconds count as 1. Negative if the clock was set
    // back.
    return (m_clock.now().microsecondsSinceEpoch() - micros) / 1000;
}

void TileInteraction::tickWhileAnimating()
{
    // m_hoveredAt is also set when the pointer moves off all tiles, so the fade out of the last
    // one keeps the ticker going too.
    const bool hoverFading = sinceMs(m_hoveredAt) < hoverFadeMs ||
                             (!m_left.isEmpty() && sinceMs(m_leftAt) < hoverFadeMs);
    // With nothing copied, the value is the end of the whole sequence, which fails both tests
    // below.
    const qint64 copied = m_copiedScan.isEmpty() ? copyConfirmMs + copyFadeMs : sinceMs(m_copiedAt);
    // Two moving stretches, the fade in at the start and the fade out after copyConfirmMs; in
    // between the picture stands still.
    const bool copyFading =
        copied < copyFadeMs || (copied >= copyConfirmMs && copied < copyConfirmMs + copyFadeMs);
    if (hoverFading || copyFading) {
        // Starting a running timer would begin its interval again, and frequent calls could keep
        // pushing the next tick back.
        if (!m_ticker.isActive()) {
            m_ticker.start();
        }
    } else {
        m_ticker.stop();
    }
}

void TileInteraction::setHoveredScan(const QString &scanId)
{
    // Called for every mouse move; without this check each move within a tile would start its fade
    // again.
    if (scanId == m_hovered) {
        return;
    }
    const qint64 now = m_clock.now().microsecondsSinceEpoch();
    // Only one left tile is remembered. Moving from A over B to C within one fade makes A's button
    // vanish at once while B's fades out.
    m_left = m_hovered;
    m_leftAt = now;
    m_hovered = scanId;
    m_hoveredAt = now;
    emit changed();
    tickWhileAnimating();
}

qreal TileInteraction::deleteOpacity(const QString &scanId) const
{
    // When no tile is hovered, m_hovered is empty, and an empty id would match it.
    if (scanId.isEmpty()) {
        return 0;
    }
    if (scanId == m_hovered) {
        return clamp01(static_cast<qreal>(sinceMs(m_hoveredAt)) / hoverFadeMs);
    }
    if (scanId == m_left) {
        // Runs down from 1: halfway through hoverFadeMs it gives 0.5.
        return clamp01(1.0 - static_cast<qreal>(sinceMs(m_leftAt)) / hoverFadeMs);
    }
    return 0;
}

// Only the latest copy is confirmed. A second copy replaces the first, whose check mark disappears
// at once, and starts the timer anew.
void TileInteraction::markCopied(const QString &scanId, const QString &fieldId)
{
    m_copiedScan = scanId;
    m_copiedField = fieldId;
    m_copiedAt = m_clock.now().microsecondsSinceEpoch();
    m_copyTimer.start(copyConfirmMs);
    emit changed();
    tickWhileAnimating();
}

// How far the copy icon of a field has turned into the check mark: up from 0 to 1 during
// copyFadeMs, at 1 until copyConfirmMs, then back to 0 during another copyFadeMs. It is derived
// from the clock on each call, so a late or skipped tick does not slow the fade.
qreal TileInteraction::copyProgress(const QString &scanId, const QString &fieldId) const
{
    if (scanId.isEmpty() || scanId != m_copiedScan || fieldId != m_copiedField) {
        return 0;
    }
    const qint64 since = sinceMs(m_copiedAt);
    if (since < 0 || since >= copyConfirmMs + copyFadeMs) {
        return 0;
    }
    if (since < copyFadeMs) {
        return static_cast<qreal>(since) / copyFadeMs;
    }
    if (since < copyConfirmMs) {
        return 1;
    }
    return 1.0 - static_cast<qreal>(since - copyConfirmMs) / copyFadeMs;
}

void TileInteraction::setSelection(bool mode, const QSet<QString> &selected)
{
    // Spares the repaint of the whole list when a caller passes the state it already has.
    if (mode == m_selectionMode && selected == m_selected) {
        return;
    }
    m_selectionMode = mode;
    m_selected = selected;
    emit changed();
}

// ---- ScanTileDelegate -----------------------------------------------------------

struct ScanTileDelegate::Metrics {
    QFont primary;
    QFont primaryMono;
    QFont secondary;
    QFont secondaryMono;
    QFont chip;
    // Heights of whole lines, with room around the text. Both fonts of a line fit, so switching a
    // line to monospace does not change the layout.
    int primaryHeight;
    int secondaryHeight;
    int chipHeight;
};

ScanTileDelegate::ScanTileDelegate(ScanListModel &model, TileInteraction &interaction,
                                   std::function<TileContext()> context, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model), m_interaction(interaction),
      m_context(std::move(context))
{
}

// Defined here because Metrics is complete only in this file, and destroying the object that
// m_metrics owns needs the full type.
ScanTileDelegate::~ScanTileDelegate() = default;

// Worked out on first use and kept, because both layout and painting ask for it for every tile.
const ScanTileDelegate::Metrics &ScanTileDelegate::metrics() const
{
    if (!m_metrics) {
        auto m = std::make_unique<Metrics>();
        const QFont base = QApplication::font();
        // A font set in pixels reports a point size of -1; 10 then stands in.
        const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10;
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        m->primary = base;
        m->primary.setPointSizeF(size * 1.15);
        m->primary.setBold(true);
        m->primaryMono = mono;
        m->primaryMono.setPointSizeF(size * 1.15);
        m->primaryMono.setBold(true);
        m->secondary = base;
        m->secondary.setPointSizeF(size * 0.9);
        m->secondaryMono = mono;
        m->secondaryMono.setPointSizeF(size * 0.9);
        m->chip = base;
        m->chip.setPointSizeF(size * 0.85);
        m->chip.setWeight(QFont::DemiBold);
        m->primaryHeight =
            std::max(QFontMetrics(m->primary).height(), QFontMetrics(m->primaryMono).height()) + 4;
        // Never below the copy button, so its 20 pixels fit in a line: the least height is 20 + 2
        // = 22.
        m->secondaryHeight = std::max({QFontMetrics(m->secondary).height(),
                                       QFontMetrics(m->secondaryMono).height(), kCopyButton}) +
                             2;
        m->chipHeight = QFontMetrics(m->chip).height() + 8;
        m_metrics = std::move(m);
    }
    return *m_metrics;
}

// Rendered pixmaps are kept by kind, colour and size. The colour in the key includes its alpha, so
// a theme change leads to new entries instead of icons in the old colour.
QPixmap ScanTileDelegate::icon(IconKind kind, const QColor &color, int size) const
{
    const QString key = QStringLiteral("%1/%2/%3")
                            .arg(static_cast<int>(kind))
                            .arg(color.name(QColor::HexArgb))
                            .arg(size);
    auto it = m_icons.find(key);
    if (it == m_icons.end()) {
        it = m_icons.insert(key, Icons::pixmap(kind, color, size));
    }
    return *it;
}

// Counts the first line as primary and the rest as secondary: three lines and a chip take one
// primary height, two secondary heights, the gap of 6 and the chip. The gap is left out when the
// chip stands alone.
int ScanTileDelegate::contentHeight(int lines, bool chip) const
{
    const Metrics &m = metrics();
    int content = lines > 0 ? m.primaryHeight + (lines - 1) * m.secondaryHeight : 0;
    if (chip) {
        content += (lines > 0 ? kChipGap : 0) + m.chipHeight;
    }
    return content;
}

int ScanTileDelegate::tileHeight() const
{
    // Uses the tallest shape any row may need. With few or no lines the badge sets the height: 36
    // + 2 * 12 = 60.
    return std::max(contentHeight(m_model.tileLines(), m_model.tileChip()), kBadge) + 2 * kPadding;
}

QSize ScanTileDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The spacing belongs to the row; geometry puts half of it above the tile.
    return {option.rect.width(), tileHeight() + tileSpacing};
}

QList<TileLine> ScanTileDelegate::linesOf(int row) const
{
    const ScanEntry *scan = m_model.scanAt(row);
    // Empty for a row that is out of date, so the tile then has no lines to hit.
    return scan ? resolveTileLines(*scan, m_context()) : QList<TileLine>();
}

// Lays out one tile. `lines` and `copyButtons` get one entry per text line, with an empty
// rectangle where there is no button, so the same index fits both and the caller's lines.
TileGeometry ScanTileDelegate::geometry(const QRect &rowRect, int row,
                                        const QList<TileLine> &lines) const
{
    const Metrics &m = metrics();
    const bool selecting = m_interaction.selectionMode();
    TileGeometry g;
    g.tile = QRect(rowRect.left() + sideMargin, rowRect.top() + tileSpacing / 2,
                   rowRect.width() - 2 * sideMargin, tileHeight());
    // Tiles showing fewer lines than the tallest centre what they show.
    const int inner = g.tile.height() - 2 * kPadding;
    const int content = contentHeight(static_cast<int>(lines.size()), m_model.showsChip(row));
    // The lower bound of 0 keeps content taller than the inner area from starting above the
    // padding.
    const int top = g.tile.top() + kPadding + std::max(0, (inner - content) / 2);
    const int badgeTop = g.tile.top() + (g.tile.height() - kBadge) / 2;
    // The check box sits in the middle of the badge's place, (36 - 18) / 2 = 9 pixels in, so the
    // text does not shift when selection mode starts.
    g.badge = selecting ? QRect(g.tile.left() + kPadding + (kBadge - kCheckBox) / 2,
                                badgeTop + (kBadge - kCheckBox) / 2, kCheckBox, kCheckBox)
                        : QRect(g.tile.left() + kPadding, badgeTop, kBadge, kBadge);
    const int textLeft = g.tile.left() + kPadding + kBadge + kPadding;
    int textRight = g.tile.right() - kPadding;
    if (!selecting) {
        // QRect::right() is the last pixel inside, so + 1 makes the button end exactly at
        // textRight.
        g.deleteButton =
            QRect(textRight - kDeleteButton + 1, g.tile.center().y() - kDeleteButton / 2,
                  kDeleteButton, kDeleteButton);
        // The room is kept even while the button is invisible; otherwise the text would be elided
        // anew on each hover.
        textRight = g.deleteButton.left() - 8;
    }
    int y = top;
    for (const TileLine &line : lines) {
        const int h = line.primary ? m.primaryHeight : m.secondaryHeight;
        QRect lineRect(textLeft, y, std::max(0, textRight - textLeft + 1), h);
        QRect copy;
        if (line.copyable && !selecting) {
            copy = QRect(textRight - kCopyButton + 1, y + (h - kCopyButton) / 2, kCopyButton,
                         kCopyButton);
            // The text ends before its button, so a long value is elided instead of running under
            // it.
            lineRect.setRight(copy.left() - 6);
        }
        g.lines.append(lineRect);
        g.copyButtons.append(copy);
        y += h;
    }
    if (m_model.showsChip(row)) {
        const QString text = defForType(m_model.actionType(row)).chipText.toString();
        // Chip text plus the 12 pixel icon, the gap of 6 after it and 10 pixels at either end.
        // paint uses the same numbers, so change them together.
        const int width = QFontMetrics(m.chip).horizontalAdvance(text) + 12 + 6 + 20;
        g.chip = QRect(textLeft, y + (lines.isEmpty() ? 0 : kChipGap),
                       std::min(width, std::max(0, textRight - textLeft)), m.chipHeight);
    }
    return g;
}

// Finds the part of the tile under `pos`. The small parts are tested first, and what none of them
// claims belongs to the tile. The gap between tiles yields a default Hit.
ScanTileDelegate::Hit ScanTileDelegate::hitTest(const QRect &rowRect, int row,
                                                const QPoint &pos) const
{
    const QList<TileLine> lines = linesOf(row);
    const TileGeometry g = geometry(rowRect, row, lines);
    if (!g.tile.contains(pos)) {
        return {};
    }
    // While selecting, the whole tile is one target.
    if (m_interaction.selectionMode()) {
        return {Part::tile, -1};
    }
    for (int i = 0; i < g.copyButtons.size(); ++i) {
        // Three pixels more on each side make a 26 pixel target of the 20 pixel button.
        if (g.copyButtons[i].adjusted(-3, -3, 3, 3).contains(pos)) {
            return {Part::copy, i};
        }
    }
    // A chip whose type cannot be launched is still drawn, but a click on it counts as a click on
    // the tile.
    if (!g.chip.isEmpty() && g.chip.contains(pos) && isLaunchable(m_model.actionType(row))) {
        return {Part::chip, -1};
    }
    // The button is drawn only around a hover, so a click in its place on any other tile must not
    // delete the scan.
    if (g.deleteButton.contains(pos) && m_model.scanId(row) == m_interaction.hoveredScan()) {
        return {Part::remove, -1};
    }
    return {Part::tile, -1};
}

// Acts on the release of the left button. Returning true marks the event as handled; a plain tap
// on a tile outside selection mode returns false.
bool ScanTileDelegate::editorEvent(QEvent *event, QAbstractItemModel *,
                                   const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease) {
        return false;
    }
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton) {
        return false;
    }
    const int row = index.row();
    const QString id = m_model.scanId(row);
    const Hit hit = hitTest(option.rect, row, mouse->position().toPoint());
    if (hit.part == Part::none) {
        return false;
    }
    // Comes before the switch: in selection mode any hit on the tile toggles it.
    if (m_interaction.selectionMode()) {
        emit toggleRequested(id);
        return true;
    }
    switch (hit.part) {
    case Part::copy: {
        const QList<TileLine> lines = linesOf(row);
        // The lines are resolved a second time here, apart from those hitTest used, so the index
        // is checked again.
        if (hit.line < lines.size()) {
            emit copyRequested(id, lines[hit.line].fieldId, lines[hit.line].copyText);
        }
        return true;
    }
    case Part::chip:
        // The row may be out of date; nothing is opened then, though the click still counts as
        // handled.
        if (const ScanEntry *scan = m_model.scanAt(row)) {
            emit chipActivated(scan->rawValue, m_model.actionType(row));
        }
        return true;
    case Part::remove:
        emit deleteRequested(id);
        return true;
    case Part::tile:
    case Part::none:
        break;
    }
    return false;
}

void ScanTileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    const int row = index.row();
    const ScanEntry *scan = m_model.scanAt(row);
    if (!scan) {
        return; // out of date until the next sync
    }
    const Metrics &m = metrics();
    const QString id = scan->id;
    // Resolved from the scan already at hand; linesOf would look it up again.
    const QList<TileLine> lines = resolveTileLines(*scan, m_context());
    const TileGeometry g = geometry(option.rect, row, lines);
    const bool selecting = m_interaction.selectionMode();
    const bool selected = selecting && m_interaction.isSelected(id);
    const bool dark = AppColors::isDark();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath tilePath;
    // Half a pixel inwards puts the 1 pixel outline on pixel centres, which keeps it sharp under
    // antialiasing.
    tilePath.addRoundedRect(QRectF(g.tile).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    QColor background = AppColors::surface();
    QColor border = AppColors::borderTile();
    if (selected) {
        background = AppColors::brand();
        // The tint is stronger in dark mode, where a faint one would hardly show on the surface.
        background.setAlphaF(dark ? 0.22 : 0.08);
        border = AppColors::accentFg();
    }
    painter->fillPath(tilePath, background);
    painter->setPen(QPen(border, 1));
    painter->drawPath(tilePath);

    // Badge, or the check box in selection mode.
    if (selecting) {
        QPainterPath box;
        box.addRoundedRect(QRectF(g.badge).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        if (selected) {
            painter->fillPath(box, AppColors::brand());
            // 18 less 2 on each side is 14, the size the icon is rendered at, so it is not scaled.
            painter->drawPixmap(g.badge.adjusted(2, 2, -2, -2),
                                icon(IconKind::check, Qt::white, kCheckBox - 4));
        } else {
            painter->setPen(QPen(AppColors::onSurfaceMuted(), 1.5));
            painter->drawPath(box);
        }
    } else {
        QPainterPath badge;
        badge.addRoundedRect(QRectF(g.badge), 8, 8);
        QColor badgeBg = AppColors::brand();
        badgeBg.setAlphaF(dark ? 0.25 : 0.1);
        painter->fillPath(badge, badgeBg);
        BarcodeGlyph::paint(*painter, QRectF(g.badge).adjusted(9, 10, -9, -10),
                            AppColors::accentFg());
    }

    // Lines, then their copy buttons.
    for (int i = 0; i < lines.size(); ++i) {
        const TileLine &line = lines[i];
        const QFont &font = line.primary ? (line.monospace ? m.primaryMono : m.primary)
                                         : (line.monospace ? m.secondaryMono : m.secondary);
        painter->setFont(font);
        painter->setPen(line.primary ? AppColors::onSurface() : AppColors::onSurfaceMuted());
        // Cutting comes before measuring, and the width already leaves out the copy button.
        const QString text = QFontMetrics(font).elidedText(
            singleLineDisplay(line.text, kMaxDrawnLength), Qt::ElideRight, g.lines[i].width());
        painter->drawText(g.lines[i], Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        if (!g.copyButtons[i].isEmpty()) {
            // A cross-fade: at 0 only the copy icon is drawn, at 1 only the check mark, and in
            // between both with opacities that add up to 1.
            const qreal progress = m_interaction.copyProgress(id, line.fieldId);
            const QRect iconRect = g.copyButtons[i].adjusted(3, 3, -3, -3);
            if (progress < 1) {
                painter->setOpacity(1 - progress);
                painter->drawPixmap(iconRect,
                                    icon(IconKind::copy, AppColors::onSurfaceMuted(), 14));
            }
            if (progress > 0) {
                painter->setOpacity(progress);
                painter->drawPixmap(iconRect, icon(IconKind::check, kCopiedGreen, 14));
            }
            // Opacity stays set on the painter; without this the next line's text would be drawn
            // faded.
            painter->setOpacity(1);
        }
    }

    // The action chip.
    if (!g.chip.isEmpty()) {
        const ScanActionType type = m_model.actionType(row);
        const QColor color = scanActionColor(type);
        QColor chipBg = color;
        chipBg.setAlphaF(dark ? 0.25 : 0.12);
        QPainterPath chip;
        // Half the height as radius gives fully round ends.
        chip.addRoundedRect(QRectF(g.chip), g.chip.height() / 2.0, g.chip.height() / 2.0);
        painter->fillPath(chip, chipBg);
        // The tint behind the text has the same hue, so the foreground is shifted away from it to
        // stay readable.
        const QColor fg = dark ? color.lighter(150) : color.darker(110);
        const int iconSize = 12;
        // The + 1 makes up for center() rounding down. In a chip 24 high with its top at 0, center
        // is 11, so the icon covers 6 to 17 with 6 pixels free above and below.
        painter->drawPixmap(
            QRect(g.chip.left() + 10, g.chip.center().y() - iconSize / 2 + 1, iconSize, iconSize),
            icon(scanActionIcon(type), fg, iconSize));
        painter->setFont(m.chip);
        painter->setPen(fg);
        const QRect textRect = g.chip.adjusted(10 + iconSize + 6, 0, -10, 0);
        // Elided because geometry may have made the chip narrower than its text.
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(m.chip).elidedText(defForType(type).chipText.toString(),
                                                          Qt::ElideRight, textRect.width()));
    }

    // The delete button fades in while the pointer is over the tile.
    if (!selecting) {
        // Also above 0 for the tile just left, whose button is still fading out but no longer
        // takes clicks.
        const qreal opacity = m_interaction.deleteOpacity(id);
        if (opacity > 0) {
            painter->setOpacity(opacity);
            // 28 less 6 on each side leaves 16, again the size the icon is rendered at.
            painter->drawPixmap(g.deleteButton.adjusted(6, 6, -6, -6),
                                icon(IconKind::trash, AppColors::danger(), kDeleteButton - 12));
            painter->setOpacity(1);
        }
    }
    painter->restore();
}

// The switch has no default, so compilers that check enum switches can report a type added later
// without a colour. Unknown leaves the switch and gets the muted text colour.
QColor scanActionColor(ScanActionType type)
{
    switch (type) {
    case ScanActionType::url:
        return QColor(0x1E, 0x88, 0xE5);
    case ScanActionType::phone:
        return QColor(0x43, 0xA0, 0x47);
    case ScanActionType::email:
        return QColor(0xFB, 0x8C, 0x00);
    case ScanActionType::sms:
        return QColor(0x8E, 0x24, 0xAA);
    case ScanActionType::geo:
        return QColor(0xE5, 0x39, 0x35);
    case ScanActionType::wifi:
        return QColor(0x00, 0x89, 0x7B);
    case ScanActionType::contact:
        return QColor(0x39, 0x49, 0xAB);
    case ScanActionType::calendar:
        return QColor(0xD8, 0x1B, 0x60);
    case ScanActionType::unknown:
        break;
    }
    return AppColors::onSurfaceMuted();
}

// Built like scanActionColor; a new type needs a case in both, or it gets the info icon in the
// muted colour.
IconKind scanActionIcon(ScanActionType type)
{
    switch (type) {
    case ScanActionType::url:
        return IconKind::link;
    case ScanActionType::phone:
        return IconKind::call;
    case ScanActionType::email:
        return IconKind::email;
    case ScanActionType::sms:
        return IconKind::sms;
    case ScanActionType::geo:
        return IconKind::map;
    case ScanActionType::wifi:
        return IconKind::wifi;
    case ScanActionType::contact:
        return IconKind::person;
    case ScanActionType::calendar:
        return IconKind::event;
    case ScanActionType::unknown:
        break;
    }
    return IconKind::info;
}
