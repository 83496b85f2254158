/*
 * Shows one rule action as a card: a header with position, title and buttons above a slot that
 * holds the action's editor. The constructor builds the frame, but position, title and button
 * states come from refresh, which has to run before the buttons are used and again whenever the
 * action's place changes. Clicks on move and remove only report the card's index through the
 * shared callbacks; the card does not reorder anything itself. Editors are built when first
 * needed, either by expanding the card or through buildEditorsWithin.
 */
#include "ui/workflows/action_card.h"

#include "l10n/app_localizations.h"
#include "records/localized_labels.h"
#include "ui/controls/wrap_label.h"
#include "ui/style/app_colors.h"
#include "ui/workflows/action_editor.h"
#include "ui/workflows/editor_slot.h"
#include "ui/workflows/flow_style.h"
#include "ui/workflows/trace_display.h"
#include "ui/workflows/trace_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The parent owns the button. Auto-raise keeps it flat until the pointer is over it, and the fixed
// 24 pixel square keeps header buttons aligned whatever their icon.
QToolButton *nodeButton(IconKind icon, const QString &tooltip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(nodeIcon(icon));
    button->setIconSize(QSize(14, 14));
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(24, 24);
    return button;
}

ActionCard::ActionCard(const FlowCallbacks &callbacks, RuleAction &action, QWidget *parent)
    : FlowNode(callbacks, parent), m_l10n(AppLocalizations::of(parent)), m_action(&action),
      m_badge(new PositionBadge(this)), m_title(new WrapLabel(this))
{
    const AppLocalizations &l10n = m_l10n;
    setObjectName(u"actionCard"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 10);
    layout->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(4);
    m_badge->setFixedSize(badgeSize, badgeSize);
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setObjectName(u"cardBadge"_s);
    QFont badgeFont = m_badge->font();
    badgeFont.setPixelSize(11);
    badgeFont.setBold(true);
    m_badge->setFont(badgeFont);
    header->addWidget(m_badge);
    header->addSpacing(6);
    m_title->setObjectName(u"cardTitle"_s);
    styleFlowLabel(m_title, AppColors::onSurface(), 12, true);
    m_title->setWordWrap(true);
    m_title->setMinimumWidth(40);
    // With an ignored width hint a long title wraps inside the space left by the badge and buttons
    // instead of forcing the card wider.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(m_title, 1);
    m_up = nodeButton(IconKind::arrowUp, QString(), this);
    m_down = nodeButton(IconKind::arrowDown, QString(), this);
    m_expand = nodeButton(IconKind::expandLess, l10n.workflowsActionCollapse(), this);
    m_remove = nodeButton(IconKind::close, l10n.workflowsActionRemoveTooltip(), this);
    for (QToolButton *button : {m_up, m_down, m_expand, m_remove}) {
        header->addWidget(button);
    }
    layout->addLayout(header);

    // The editor's slot is the card's body: it is what collapsing hides.
    m_slot = new EditorSlot(
        l10n, action, [this] { m_callbacks.changed(); }, this);
    layout->addWidget(m_slot);

    // The handlers read m_index at the moment of the click, so after a move they report the
    // position set by the latest refresh without being connected again.
    connect(m_up, &QToolButton::clicked, this, [this] { m_callbacks.moveUp(m_index); });
    connect(m_down, &QToolButton::clicked, this, [this] { m_callbacks.moveDown(m_index); });
    connect(m_remove, &QToolButton::clicked, this, [this] { m_callbacks.remove(m_index); });
    connect(m_expand, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });
}

void ActionCard::paintEvent(QPaintEvent *)
{
    paintFlowBox(this, AppColors::workflowCardBg(), AppColors::borderCard(), 10);
}

// Fills the disc without an outline, then sets a white pen for the number, since the text would
// not show with the pen switched off.
void PositionBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColors::brand());
    painter.drawEllipse(QRectF(rect()));
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

ActionEditor *ActionCard::editor() const
{
    return m_slot->editor();
}

// Ignores both range arguments: a card has a single editor, built if the card is expanded and the
// slot is still empty. The result is true only when this call did the building, so a caller can
// tell whether work was done.
bool ActionCard::buildEditorsWithin(int, int)
{
    if (!m_expanded || m_slot->isBuilt()) {
        return false;
    }
    m_slot->editor();
    return true;
}

// The editor is fetched before the slot is shown, so an expanded card never appears with an empty
// body. Collapsing only hides the slot and leaves the built editor in place.
void ActionCard::setExpanded(bool expanded)
{
    if (expanded) {
        m_slot->editor();
    }
    m_expanded = expanded;
    m_slot->setVisible(expanded);
    m_expand->setToolTip(expanded ? m_l10n.workflowsActionCollapse()
                                  : m_l10n.workflowsActionExpand());
    m_expand->setIcon(nodeIcon(expanded ? IconKind::expandLess : IconKind::expandMore));
}

void ActionCard::refresh(RuleAction &action, int index, int count, const QList<TraceStep> *steps)
{
    // The card keeps the address of the action, not a copy, so it must be refreshed with the new
    // reference when the actions move in memory.
    m_action = &action;
    m_slot->bind(action);
    m_index = index;
    m_badge->setText(QString::number(index + 1));
    m_title->setText(localizedRuleActionLabel(m_l10n, action).toUpper());
    m_up->setEnabled(index > 0);
    // With three actions, index 0 shows badge 1 and cannot move up, while index 2 shows badge 3
    // and cannot move down, because 2 is not below 3 - 1.
    m_down->setEnabled(index < count - 1);
    if (steps && !m_strip) {
        // Made on first use: most flows are edited without a trace selected.
        m_strip = new ActionTraceStrip(this);
        layout()->addWidget(m_strip);
    }
    // Once made, the strip is kept and merely hidden when steps is null. An empty list is not
    // null, so the strip stays visible for it.
    if (m_strip) {
        m_strip->setVisible(steps);
    }
    // The step is looked up by the action's id rather than its index, so a reordered card still
    // finds its own step.
    if (steps) {
        m_strip->setStep(tracedisplay::stepFor(steps, action.id));
    }
}
