#include "ui/workflows/toggle_switch.h"

#include "app/app_colors.h"

#include <QPainter>

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? AppColors::brand() : AppColors::borderInput());
    painter.drawRoundedRect(track, radius, radius);
    const double margin = 2;
    const double d = track.height() - 2 * margin;
    const double x = isChecked() ? track.right() - margin - d : track.left() + margin;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + margin, d, d));
}
