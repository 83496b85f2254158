#include "ui/controls/small_dropdown.h"

#include "ui/style/app_colors.h"

#include <QPainter>
#include <QPainterPath>

SmallDropdown::SmallDropdown(const QString &current, const QStringList &values,
                             const QStringList &labels, Changed changed, int width, QWidget *parent)
    : QComboBox(parent), m_changed(std::move(changed))
{
    setFixedHeight(fieldHeight);
    if (width > 0) {
        setFixedWidth(width);
    }
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(6);
    setChoices(values, labels, current);
    connect(this, &QComboBox::activated, this, [this](int index) {
        const QString value = itemData(index).toString();
        if (!value.isEmpty() && m_changed) {
            m_changed(value);
        }
    });
}

QString SmallDropdown::currentValue() const
{
    return currentData().toString();
}

void SmallDropdown::setCurrentValue(const QString &value)
{
    const int index = findData(value);
    if (index != currentIndex()) {
        setCurrentIndex(index);
    }
}

void SmallDropdown::setChoices(const QStringList &values, const QStringList &labels,
                               const QString &current)
{
    bool same = count() == values.size();
    for (int i = 0; same && i < values.size(); ++i) {
        same = itemData(i).toString() == values[i] && itemText(i) == labels.value(i);
    }
    if (!same) {
        clear();
        for (int i = 0; i < values.size(); ++i) {
            addItem(labels.value(i, values[i]), values[i]);
        }
    }
    setCurrentValue(current);
}

void SmallDropdown::paintEvent(QPaintEvent *event)
{
    QComboBox::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(isEnabled() ? AppColors::onSurfaceDim() : AppColors::onSurfaceFaint(), 1.5,
                        Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF centre(width() - 12.0, height() / 2.0 + 1.0);
    QPainterPath chevron;
    chevron.moveTo(centre + QPointF(-4, -2));
    chevron.lineTo(centre + QPointF(0, 2));
    chevron.lineTo(centre + QPointF(4, -2));
    painter.drawPath(chevron);
}
