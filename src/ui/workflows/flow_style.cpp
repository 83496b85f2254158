#include "ui/workflows/flow_style.h"

#include "ui/style/app_colors.h"

#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QWidget>

using namespace Qt::StringLiterals;

void paintFlowBox(QWidget *widget, const QColor &fill, const QColor &border, qreal radius)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(border.alpha() == 0 ? QPen(Qt::NoPen) : QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

void styleFlowLabel(QLabel *label, const QColor &color, int pixelSize, bool bold, bool italic)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    QFont font = label->font();
    if (pixelSize > 0) {
        font.setPixelSize(pixelSize);
    }
    font.setBold(bold);
    font.setItalic(italic);
    label->setFont(font);
}

QPixmap flowPixmap(IconKind icon, const QColor &color, int size)
{
    static QHash<QString, QPixmap> cache;
    const QString key = u"%1/%2/%3"_s.arg(static_cast<int>(icon)).arg(color.rgba()).arg(size);
    auto found = cache.find(key);
    if (found == cache.end()) {
        found = cache.insert(key, Icons::pixmap(icon, color, size));
    }
    return *found;
}

QIcon nodeIcon(IconKind icon)
{
    static QHash<std::pair<int, QRgb>, QIcon> cache;
    const QColor normal = AppColors::onSurfaceDim();
    // The theme decides the colours; the normal one tells the themes apart.
    const std::pair key(static_cast<int>(icon), normal.rgba());
    auto found = cache.find(key);
    if (found == cache.end()) {
        QIcon drawn;
        drawn.addPixmap(flowPixmap(icon, normal, 14), QIcon::Normal);
        drawn.addPixmap(flowPixmap(icon, AppColors::onSurfaceVeryFaint(), 14), QIcon::Disabled);
        found = cache.insert(key, drawn);
    }
    return *found;
}
