#include "ui/controls/switch_row.h"

#include "ui/controls/toggle_switch.h"
#include "ui/controls/wrap_label.h"
#include "ui/style/app_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

SwitchRow::SwitchRow(const QString &title, const QString &subtitle, bool value, Changed changed,
                     QWidget *parent)
    : QWidget(parent), m_switch(new ToggleSwitch(this)), m_changed(std::move(changed))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = new WrapLabel(title, this);
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        auto *subtitleLabel = new WrapLabel(subtitle, this);
        QFont small = subtitleLabel->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        subtitleLabel->setFont(small);
        AppStyle::setRole(subtitleLabel, QStringLiteral("muted"));
        texts->addWidget(subtitleLabel);
    }
    layout->addLayout(texts, 1);
    layout->addWidget(m_switch, 0, Qt::AlignVCenter);
    m_switch->setChecked(value);
    connect(m_switch, &ToggleSwitch::clicked, this, [this](bool checked) {
        if (m_changed) {
            m_changed(checked);
        }
    });
}

bool SwitchRow::value() const
{
    return m_switch->isChecked();
}

void SwitchRow::setValue(bool value)
{
    m_switch->setChecked(value);
}
