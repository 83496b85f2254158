/*
 * Draws a barcode from one table of bar widths; the icon and the widget both go through the same
 * paint function, so they keep one shape at every size.
 */
#include "ui/style/barcode_glyph.h"

#include <QPainter>
#include <QPixmap>

#include <array>
#include <utility>

namespace {

// (bar, gap after it) in thirtieths of the glyph width.
constexpr std::array<std::pair<int, int>, 11> bars{
    {{2, 1}, {1, 1}, {3, 1}, {1, 2}, {2, 1}, {1, 1}, {3, 1}, {1, 2}, {2, 1}, {1, 1}, {1, 0}}};

} // namespace

void BarcodeGlyph::paint(QPainter &painter, const QRectF &rect, const QColor &color)
{
    // Bars and gaps in the table add up to 30, so the last bar ends on the right edge; a changed
    // entry must keep that sum or change this divisor.
    const qreal unit = rect.width() / 30.0;
    qreal x = rect.left();
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (const auto &[bar, gap] : bars) {
        painter.drawRect(QRectF(x, rect.top(), bar * unit, rect.height()));
        x += (bar + gap) * unit;
    }
    painter.restore();
}

QIcon BarcodeGlyph::icon(const QColor &color, int size)
{
    QIcon result;
    // Size 20 gives pixmaps of 20 and 40 real pixels, and the pixel ratio lets both be painted in
    // the same 20 by 20 coordinates.
    for (const int scale : {1, 2}) {
        QPixmap pixmap(size * scale, size * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(painter, QRectF(0, 0, size, size), color);
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

BarcodeGlyphWidget::BarcodeGlyphWidget(const QColor &color, int size, QWidget *parent)
    : QWidget(parent), m_color(color)
{
    setFixedSize(size, size);
}

void BarcodeGlyphWidget::setColor(const QColor &color)
{
    if (color != m_color) {
        m_color = color;
        update();
    }
}

void BarcodeGlyphWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    BarcodeGlyph::paint(painter, QRectF(rect()), m_color);
}
