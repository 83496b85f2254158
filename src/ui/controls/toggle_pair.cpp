#include "ui/controls/toggle_pair.h"

#include "ui/style/app_style.h"

#include <QHBoxLayout>
#include <QPushButton>

TogglePair::TogglePair(bool value, Changed changed, QWidget *parent)
    : QWidget(parent), m_true(new QPushButton(QStringLiteral("true"), this)),
      m_false(new QPushButton(QStringLiteral("false"), this)), m_value(value),
      m_changed(std::move(changed))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (QPushButton *chip : {m_true, m_false}) {
        chip->setCursor(Qt::PointingHandCursor);
        chip->setFixedHeight(30);
        layout->addWidget(chip);
        const bool chipValue = chip == m_true;
        connect(chip, &QPushButton::clicked, this, [this, chipValue] {
            if (m_changed) {
                m_changed(chipValue);
            }
        });
    }
    restyle();
}

void TogglePair::setValue(bool value)
{
    if (m_value != value) {
        m_value = value;
        restyle();
    }
}

void TogglePair::restyle()
{
    for (QPushButton *chip : {m_true, m_false}) {
        const bool filled = (chip == m_true) == m_value;
        AppStyle::setRole(chip, filled ? QStringLiteral("chipOn") : QStringLiteral("chip"));
    }
}
