#include "ui/workflows/add_action_menu.h"

#include "l10n/app_localizations.h"
#include "ui/controls/choice_menu.h"
#include "ui/style/app_colors.h"
#include "ui/style/icons.h"
#include "ui/workflows/action_catalogue.h"
#include "ui/workflows/flow_style.h"

#include <QLabel>
#include <QPainter>
#include <QWidgetAction>

using namespace Qt::StringLiterals;

AddActionMenu::AddActionMenu(QWidget *parent) : QMenu(parent)
{
    setObjectName(u"addActionMenu"_s);
    setFixedWidth(menuWidth);
    const AppLocalizations &l10n = AppLocalizations::of(parent ? parent : this);
    const QHash<QString, ActionMeta> meta = buildActionMeta(l10n);
    const QStringList recent = RecentActionTypes::instance().types();
    if (!recent.isEmpty()) {
        addHeader(l10n.workflowActionCategoryRecentlyUsed());
        for (const QString &typeId : recent) {
            addEntry(typeId, meta.value(typeId));
        }
        addSeparator();
    }
    bool first = true;
    for (const ActionCategory &category : buildActionCategories(l10n)) {
        if (!first) {
            addSeparator();
        }
        first = false;
        addHeader(category.header);
        for (const QString &typeId : category.typeIds) {
            addEntry(typeId, meta.value(typeId));
        }
    }
}

void AddActionMenu::addHeader(const QString &text)
{
    m_headers.append(text);
    auto *label = new QLabel(text.toUpper(), this);
    label->setFixedHeight(headerHeight);
    label->setContentsMargins(12, 0, 12, 0);
    label->setStyleSheet(
        u"color: %1; font-size: 10px; font-weight: bold; letter-spacing: 1px;"_s.arg(
            AppColors::onSurfaceMuted().name()));
    auto *action = new QWidgetAction(this);
    action->setDefaultWidget(label);
    action->setEnabled(false);
    addAction(action);
}

void AddActionMenu::addEntry(const QString &typeId, const ActionMeta &meta)
{
    m_entryTypes.append(typeId);
    auto *action = new QWidgetAction(this);
    action->setDefaultWidget(new ChoiceEntry(
        Icons::pixmap(meta.icon, meta.accent, 18), meta.title, meta.subtitle,
        [this, typeId] { choose(typeId); }, this));
    action->setData(typeId);
    addAction(action);
}

void AddActionMenu::choose(const QString &typeId)
{
    RecentActionTypes::instance().record(typeId);
    const RuleAction action = newCatalogueAction(typeId);
    close();
    emit actionChosen(action);
}

AddActionButton::AddActionButton(QWidget *parent) : QToolButton(parent)
{
    setObjectName(u"addActionButton"_s);
    setFixedSize(buttonSize, buttonSize);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    connect(this, &QToolButton::clicked, this, &AddActionButton::open);
}

void AddActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(underMouse() ? AppColors::brand().darker(115) : AppColors::brand());
    painter.drawEllipse(QRectF(rect()));
    const QPixmap plus = flowPixmap(IconKind::plus, Qt::white, 12);
    const QSizeF drawn = plus.deviceIndependentSize();
    painter.drawPixmap(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2),
                       plus);
}

void AddActionButton::open()
{
    auto *menu = new AddActionMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu = menu;
    connect(menu, &AddActionMenu::actionChosen, this, &AddActionButton::actionChosen);
    menu->popup(mapToGlobal(QPoint(width() / 2 - AddActionMenu::menuWidth / 2, height())));
}
