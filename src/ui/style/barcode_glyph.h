#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QWidget>

class QPainter;

// The small drawn barcode of the rail, the scan tiles and the dashboard: eleven
// full-height bars whose widths and gaps are fixed fractions of the glyph width.
namespace BarcodeGlyph {

// Paints the bars into `rect` (left to right, full height).
void paint(QPainter &painter, const QRectF &rect, const QColor &color);

// A square icon of the glyph in one colour.
QIcon icon(const QColor &color, int size = 20);

} // namespace BarcodeGlyph

// The glyph as a widget; repaints when its colour changes.
class BarcodeGlyphWidget : public QWidget {
    Q_OBJECT

public:
    explicit BarcodeGlyphWidget(const QColor &color, int size = 20, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};
