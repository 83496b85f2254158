#include "ui/workflows/add_action_menu.h"

#include "app/app_colors.h"
#include "l10n/app_localizations.h"
#include "ui/icons.h"
#include "ui/workflows/action_catalogue.h"
#include "ui/workflows/flow_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidgetAction>

using namespace Qt::StringLiterals;

namespace {

// One choosable row: icon in the accent colour, title, grey subtitle.
class ActionMenuEntry : public QWidget {
public:
    ActionMenuEntry(const ActionMeta &meta, std::function<void()> chosen, QWidget *parent)
        : QWidget(parent), m_chosen(std::move(chosen))
    {
        setObjectName(u"actionMenuEntry"_s);
        setAttribute(Qt::WA_StyledBackground);
        setAttribute(Qt::WA_Hover);
        setFixedHeight(AddActionMenu::entryHeight);
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(
            u"#actionMenuEntry { background: transparent; border-radius: 6px; }"
            "#actionMenuEntry:hover { background: %1; }"_s.arg(AppColors::selectedBg().name()));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 4, 10, 4);
        layout->setSpacing(10);
        auto *icon = new QLabel(this);
        icon->setPixmap(Icons::pixmap(meta.icon, meta.accent, 18));
        icon->setFixedWidth(22);
        layout->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *title = new QLabel(meta.title, this);
        title->setStyleSheet(u"color: %1;"_s.arg(AppColors::onSurface().name()));
        auto *subtitle = new QLabel(meta.subtitle, this);
        subtitle->setStyleSheet(
            u"color: %1; font-size: 11px;"_s.arg(AppColors::onSurfaceMuted().name()));
        subtitle->setWordWrap(true);
        texts->addWidget(title);
        texts->addWidget(subtitle);
        layout->addLayout(texts, 1);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            m_chosen();
        }
    }

private:
    std::function<void()> m_chosen;
};

} // namespace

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
    action->setDefaultWidget(new ActionMenuEntry(
        meta, [this, typeId] { choose(typeId); }, this));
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
