#include "ui/controls/choice_menu.h"

#include "ui/style/app_colors.h"
#include "ui/style/app_style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWidgetAction>

using namespace Qt::StringLiterals;

ChoiceEntry::ChoiceEntry(const QPixmap &iconPixmap, const QString &titleText,
                         const QString &subtitleText, std::function<void()> chosen, QWidget *parent)
    : QWidget(parent), m_chosen(std::move(chosen))
{
    setObjectName(u"choiceEntry"_s);
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(ChoiceMenu::entryHeight);
    setCursor(Qt::PointingHandCursor);
    AppStyle::setRole(this, u"menuEntry"_s);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(10);
    auto *icon = new QLabel(this);
    icon->setPixmap(iconPixmap);
    icon->setFixedWidth(22);
    layout->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *title = new QLabel(titleText, this);
    auto *subtitle = new QLabel(subtitleText, this);
    AppStyle::setRole(subtitle, u"small"_s);
    subtitle->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
}

void ChoiceEntry::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void ChoiceEntry::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        m_chosen();
    }
}

void ChoiceEntry::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
        m_chosen();
        return;
    }
    QWidget::keyPressEvent(event);
}

ChoiceMenu::ChoiceMenu(QWidget *parent) : QMenu(parent)
{
    setObjectName(u"choiceMenu"_s);
    setFixedWidth(menuWidth);
}

void ChoiceMenu::addChoice(const QString &key, IconKind icon, const QString &title,
                           const QString &subtitle)
{
    m_keys.append(key);
    auto *action = new QWidgetAction(this);
    action->setDefaultWidget(new ChoiceEntry(
        Icons::pixmap(icon, AppColors::brand(), 18), title, subtitle, [this, key] { choose(key); },
        this));
    action->setData(key);
    addAction(action);
}

void ChoiceMenu::choose(const QString &key)
{
    close();
    emit chosen(key);
}
