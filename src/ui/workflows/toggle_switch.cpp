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
    const QRectF track = QRectF(rect()).adjusted(1, 2, -1, -2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? AppColors::brand() : AppColors::borderInput());
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const double d = height() - 2;
    const double x = isChecked() ? width() - d - 1 : 1;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, 1, d, d));
}
