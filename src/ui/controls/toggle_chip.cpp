#include "ui/controls/toggle_chip.h"

#include "ui/style/app_colors.h"

#include <QPainter>
#include <QPainterPath>

namespace {

QColor mix(const QColor &from, const QColor &to, qreal t)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                            from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t,
                            from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

} // namespace

ToggleChip::ToggleChip(const QString &label, bool selected, std::function<void()> onTap, Size size,
                       QWidget *parent)
    : QAbstractButton(parent), m_size(size), m_selected(selected), m_shade(selected ? 1.0 : 0.0),
      m_onTap(std::move(onTap))
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_fade.setDuration(size == Size::regular ? regularFadeMs : compactFadeMs);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shade = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onTap) {
            m_onTap();
        }
    });
}

void ToggleChip::setSelected(bool selected, bool animated)
{
    if (m_selected == selected) {
        return;
    }
    m_selected = selected;
    m_fade.stop();
    if (!animated || !isVisible()) {
        m_shade = selected ? 1.0 : 0.0;
        update();
        return;
    }
    m_fade.setStartValue(m_shade);
    m_fade.setEndValue(selected ? 1.0 : 0.0);
    m_fade.start();
}

QFont ToggleChip::labelFont() const
{
    QFont labelFont = font();
    if (m_size == Size::compact) {
        labelFont.setPointSizeF(labelFont.pointSizeF() * 0.9);
    }
    // Both looks are measured bold so that selecting a chip never moves its neighbours.
    labelFont.setBold(true);
    return labelFont;
}

QSize ToggleChip::sizeHint() const
{
    const QFontMetrics metrics(labelFont());
    const int padding = m_size == Size::regular ? 14 : 10;
    const int height = m_size == Size::regular ? 30 : 24;
    return {metrics.horizontalAdvance(text()) + 2 * padding + 2, height};
}

void ToggleChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    QColor fill = AppColors::brand();
    fill.setAlphaF(m_shade);
    painter.setBrush(fill);
    painter.setPen(QPen(mix(AppColors::borderInput(), AppColors::brand(), m_shade), 1));
    painter.drawRoundedRect(box, radius, radius);
    if (hasFocus()) {
        QColor ring = AppColors::brand();
        ring.setAlphaF(0.45);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ring, 2));
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
    QFont shown = labelFont();
    shown.setBold(m_shade >= 0.5);
    painter.setFont(shown);
    painter.setPen(mix(AppColors::onSurfaceDim(), Qt::white, m_shade));
    painter.drawText(rect(), Qt::AlignCenter, text());
}
