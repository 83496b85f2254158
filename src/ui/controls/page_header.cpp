#include "ui/controls/page_header.h"

#include "ui/style/app_colors.h"

#include <QHBoxLayout>
#include <QLabel>

PageHeader::PageHeader(QWidget *parent)
    : QWidget(parent), m_title(new QLabel(this)), m_badge(new QLabel(this))
{
    setFixedHeight(height);
    setObjectName(QStringLiteral("pageHeader"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#pageHeader { border-bottom: 1px solid %1; }")
                      .arg(AppColors::border().name()));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(8);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::onSurface().name()));
    m_badge->setStyleSheet(
        QStringLiteral("background: %1; color: %2; border-radius: 9px;"
                       "padding: 1px 8px; font-weight: 600;")
            .arg(AppColors::countBadgeBg().name(), AppColors::countBadgeText().name()));
    m_badge->hide();
    layout->addWidget(m_title);
    layout->addWidget(m_badge, 0, Qt::AlignVCenter);
    layout->addStretch();
}

void PageHeader::setTitle(const QString &title)
{
    m_title->setText(title);
}

void PageHeader::setBadge(const QString &text)
{
    m_badge->setText(text);
    m_badge->setVisible(!text.isEmpty());
}
