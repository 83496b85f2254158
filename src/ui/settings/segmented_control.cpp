#include "ui/settings/segmented_control.h"

#include "ui/style/app_style.h"

#include <QHBoxLayout>
#include <QPushButton>

SegmentedControl::SegmentedControl(const QStringList &values, const QStringList &labels,
                                   const QString &current, Changed changed,
                                   const QStringList &toolTips, QWidget *parent)
    : QWidget(parent), m_values(values), m_value(current), m_changed(std::move(changed))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < values.size(); ++i) {
        auto *segment = new QPushButton(labels.value(i), this);
        segment->setObjectName(QStringLiteral("segment_%1").arg(values[i]));
        segment->setCursor(Qt::PointingHandCursor);
        segment->setFixedHeight(segmentHeight);
        segment->setToolTip(toolTips.value(i));
        const QString value = values[i];
        connect(segment, &QPushButton::clicked, this, [this, value] {
            if (value == m_value) {
                return;
            }
            m_value = value;
            restyle();
            if (m_changed) {
                m_changed(value);
            }
        });
        layout->addWidget(segment);
        m_segments.append(segment);
    }
    restyle();
}

void SegmentedControl::setValue(const QString &value)
{
    if (value != m_value) {
        m_value = value;
        restyle();
    }
}

QPushButton *SegmentedControl::segment(const QString &value) const
{
    const int index = m_values.indexOf(value);
    return index < 0 ? nullptr : m_segments[index];
}

void SegmentedControl::restyle()
{
    for (int i = 0; i < m_segments.size(); ++i) {
        // The outer segments round the control's ends.
        m_segments[i]->setProperty("edge", i == 0                       ? QStringLiteral("first")
                                           : i == m_segments.size() - 1 ? QStringLiteral("last")
                                                                        : QString());
        AppStyle::setRole(m_segments[i], m_values[i] == m_value ? QStringLiteral("segmentOn")
                                                                : QStringLiteral("segment"));
    }
}
