#include "ui/settings/settings_section.h"

#include "ui/controls/field_style.h"
#include "ui/style/app_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace SettingsSection {

QVBoxLayout *scrollablePage(QWidget *page, const QString &title)
{
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("tabScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AppStyle::setRole(scroll, QStringLiteral("clear"));
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("tabContent"));
    AppStyle::setRole(content, QStringLiteral("clear"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(28, 22, 28, 24);
    layout->setSpacing(10);
    auto *titleLabel = new QLabel(title, content);
    titleLabel->setObjectName(QStringLiteral("tabTitle"));
    AppStyle::setRole(titleLabel, QStringLiteral("pageTitle"));
    layout->addWidget(titleLabel);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    return layout;
}

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text.toUpper(), parent);
    label->setWordWrap(true);
    label->setContentsMargins(0, 12, 0, 0);
    FieldStyle::overline(label);
    return label;
}

QWidget *row(const QString &title, const QString &body, QWidget *control, QWidget *parent)
{
    auto *card = new QWidget(parent);
    card->setObjectName(QStringLiteral("settingRow"));
    card->setAttribute(Qt::WA_StyledBackground);
    AppStyle::setRole(card, QStringLiteral("card"));
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *titleLabel = new QLabel(title, card);
    titleLabel->setWordWrap(true);
    AppStyle::setRole(titleLabel, QStringLiteral("title"));
    texts->addWidget(titleLabel);
    if (!body.isEmpty()) {
        texts->addWidget(note(body, card));
    }
    layout->addLayout(texts, 1);
    if (control) {
        control->setParent(card);
        layout->addWidget(control, 0, Qt::AlignVCenter);
    }
    return card;
}

QLabel *note(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    AppStyle::setRole(label, QStringLiteral("note"));
    return label;
}

} // namespace SettingsSection
