#include "ui/controls/info_box.h"

#include "ui/controls/wrap_label.h"
#include "ui/style/app_colors.h"
#include "ui/style/app_style.h"
#include "ui/style/icons.h"

#include <QHBoxLayout>
#include <QLabel>

InfoBox::InfoBox(const QString &text, QWidget *parent) : QFrame(parent), m_text(new WrapLabel(this))
{
    setObjectName(QStringLiteral("infoBox"));
    AppStyle::setRole(this, QStringLiteral("well"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(8);
    auto *icon = new QLabel(this);
    icon->setPixmap(Icons::pixmap(IconKind::info, AppColors::onSurfaceMuted(), 16));
    icon->setAlignment(Qt::AlignTop);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    QFont small = m_text->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_text->setFont(small);
    AppStyle::setRole(m_text, QStringLiteral("muted"));
    m_text->setText(text);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(m_text, 1);
}

QString InfoBox::text() const
{
    return m_text->text();
}

void InfoBox::setText(const QString &text)
{
    if (m_text->text() != text) {
        m_text->setText(text);
    }
}
