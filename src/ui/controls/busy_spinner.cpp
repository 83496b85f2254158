#include "ui/controls/busy_spinner.h"

#include "ui/style/app_colors.h"

#include <QPainter>

BusySpinner::BusySpinner(int diameter, QWidget *parent)
    : QWidget(parent), m_diameter(diameter), m_color(AppColors::brand())
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TranslucentBackground);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 8) % 360;
        update();
    });
}

void BusySpinner::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QSize BusySpinner::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void BusySpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pen = std::max(2.0, m_diameter / 10.0);
    painter.setPen(QPen(m_color, pen, Qt::SolidLine, Qt::RoundCap));
    const QRectF circle = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    // Qt counts arcs in sixteenths of a degree, anticlockwise.
    painter.drawArc(circle, -m_angle * 16, 270 * 16);
}

void BusySpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void BusySpinner::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}
