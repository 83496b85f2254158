#include "ui/controls/page_header.h"

#include "ui/style/app_style.h"

#include <QHBoxLayout>
#include <QLabel>

PageHeader::PageHeader(QWidget *parent)
    : QWidget(parent), m_title(new QLabel(this)), m_badge(new QLabel(this))
{
    setFixedHeight(height);
    setObjectName(QStringLiteral("pageHeader"));
    setAttribute(Qt::WA_StyledBackground);
    AppStyle::setRole(this, QStringLiteral("header"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(8);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    AppStyle::setRole(m_badge, QStringLiteral("badge"));
    m_badge->hide();
    layout->addWidget(m_title);
    layout->addWidget(m_badge, 0, Qt::AlignVCenter);
    layout->addStretch();
}

void PageHeader::setTitle(const QString &title)
{
    m_title->setText(title);
}

void PageHeader::addTrailing(QWidget *widget)
{
    layout()->addWidget(widget);
}

void PageHeader::setBadge(const QString &text)
{
    m_badge->setText(text);
    m_badge->setVisible(!text.isEmpty());
}
