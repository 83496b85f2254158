#include "ui/workflows/add_action_menu.h"

#include "l10n/app_localizations.h"
#include "ui/controls/choice_menu.h"
#include "ui/controls/field_style.h"
#include "ui/controls/popup_placement.h"
#include "ui/style/app_colors.h"
#include "ui/style/icons.h"
#include "ui/workflows/action_catalogue.h"
#include "ui/workflows/flow_style.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidgetAction>

using namespace Qt::StringLiterals;

namespace {

// The room between one category and the next header.
constexpr int categoryGap = 6;

} // namespace

AddActionMenu::AddActionMenu(QWidget *parent) : QMenu(parent)
{
    setObjectName(u"addActionMenu"_s);
    setFixedWidth(menuWidth);
    auto *content = new QWidget;
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    const AppLocalizations &l10n = AppLocalizations::of(parent ? parent : this);
    const QHash<QString, ActionMeta> meta = buildActionMeta(l10n);
    const QStringList recent = RecentActionTypes::instance().types();
    if (!recent.isEmpty()) {
        addHeader(l10n.workflowActionCategoryRecentlyUsed());
        for (const QString &typeId : recent) {
            addEntry(typeId, meta.value(typeId));
        }
    }
    for (const ActionCategory &category : buildActionCategories(l10n)) {
        if (!m_headers.isEmpty()) {
            m_list->addSpacing(categoryGap);
        }
        addHeader(category.header);
        for (const QString &typeId : category.typeIds) {
            addEntry(typeId, meta.value(typeId));
        }
    }
    m_list->addStretch();

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(u"addActionList"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    m_scroll->setWidget(content);
    auto *listAction = new QWidgetAction(this);
    listAction->setDefaultWidget(m_scroll);
    addAction(listAction);
}

void AddActionMenu::popupBeside(const QWidget *anchor)
{
    ensurePolished();
    const QStyle *look = style();
    const int frame = look->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, this);
    const int hMargin = look->pixelMetric(QStyle::PM_MenuHMargin, nullptr, this);
    const int vMargin = look->pixelMetric(QStyle::PM_MenuVMargin, nullptr, this);
    const QMargins margins = contentsMargins();
    const int chrome = 2 * (frame + vMargin) + margins.top() + margins.bottom();
    const int listWidth = menuWidth - 2 * (frame + hMargin) - margins.left() - margins.right();
    const QWidget *content = m_scroll->widget();
    const int listHeight = content->hasHeightForWidth() ? content->heightForWidth(listWidth)
                                                        : content->sizeHint().height();

    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QScreen *screen = anchor->screen();
    const QRect available = screen->availableGeometry().marginsRemoved(
        QMargins(screenMargin, screenMargin, screenMargin, screenMargin));
    const QRect placed =
        placePopupBeside(anchorRect, QSize(menuWidth, listHeight + chrome), available);
    m_scroll->setFixedHeight(placed.height() - chrome);
    popup(placed.topLeft());
}

bool AddActionMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const qsizetype at = m_entries.indexOf(static_cast<QWidget *>(watched));
        const qsizetype last = m_entries.size() - 1;
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Down:
            focusEntry(at < last ? at + 1 : 0);
            return true;
        case Qt::Key_Up:
            focusEntry(at > 0 ? at - 1 : last);
            return true;
        case Qt::Key_Home:
            focusEntry(0);
            return true;
        case Qt::Key_End:
            focusEntry(last);
            return true;
        default:
            break;
        }
    }
    return QMenu::eventFilter(watched, event);
}

void AddActionMenu::keyPressEvent(QKeyEvent *event)
{
    // Before an entry has the focus the keys start at one end of the list.
    switch (event->key()) {
    case Qt::Key_Down:
    case Qt::Key_Home:
        focusEntry(0);
        return;
    case Qt::Key_Up:
    case Qt::Key_End:
        focusEntry(m_entries.size() - 1);
        return;
    default:
        QMenu::keyPressEvent(event);
    }
}

void AddActionMenu::focusEntry(qsizetype index)
{
    if (index < 0 || index >= m_entries.size()) {
        return;
    }
    QWidget *entry = m_entries[index];
    entry->setFocus(Qt::TabFocusReason);
    m_scroll->ensureWidgetVisible(entry, 0, 0);
}

void AddActionMenu::addHeader(const QString &text)
{
    m_headers.append(text);
    auto *label = new QLabel(text.toUpper());
    label->setFixedHeight(headerHeight);
    label->setContentsMargins(12, 0, 12, 0);
    FieldStyle::overline(label);
    m_list->addWidget(label);
}

void AddActionMenu::addEntry(const QString &typeId, const ActionMeta &meta)
{
    m_entryTypes.append(typeId);
    auto *entry = new ChoiceEntry(
        Icons::pixmap(meta.icon, meta.accent, 18), meta.title, meta.subtitle,
        [this, typeId] { choose(typeId); }, nullptr);
    entry->installEventFilter(this);
    m_entries.append(entry);
    m_list->addWidget(entry);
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
    menu->popupBeside(this);
}
