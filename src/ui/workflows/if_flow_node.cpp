#include "ui/workflows/if_flow_node.h"

#include "l10n/app_localizations.h"
#include "ui/style/app_colors.h"
#include "ui/style/icons.h"
#include "ui/workflows/action_card.h"
#include "ui/workflows/action_editor.h"
#include "ui/workflows/editor_slot.h"
#include "ui/workflows/flow_style.h"
#include "ui/workflows/trace_display.h"
#include "ui/workflows/trace_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr int splitScale = 10'000;

QLabel *branchLabel(const QString &text, bool then, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(then ? u"thenLabel"_s : u"elseLabel"_s);
    styleFlowLabel(label, QColor(then ? IfFlowNode::thenColor : IfFlowNode::elseColor), 11, true);
    label->setContentsMargins(8, 4, 8, 4);
    return label;
}

} // namespace

BranchDivider::BranchDivider(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"branchDivider"_s);
    setFixedWidth(handleWidth);
    setCursor(Qt::SplitHCursor);
}

void BranchDivider::mousePressEvent(QMouseEvent *event)
{
    m_lastX = event->globalPosition().x();
}

void BranchDivider::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        return;
    }
    const double x = event->globalPosition().x();
    const int dx = static_cast<int>(std::lround(x - m_lastX));
    if (dx != 0) {
        m_lastX = x;
        emit dragged(dx);
    }
}

void BranchDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(handleWidth / 2, 0, 1, height(), AppColors::workflowConnector());
}

IfFlowNode::IfFlowNode(const FlowCallbacks &callbacks, RuleAction &action, QWidget *parent)
    : FlowNode(callbacks, parent), m_action(&action), m_body(new QWidget(this)),
      m_thenColumn(new BranchColumn(true, m_body)), m_elseColumn(new BranchColumn(false, m_body)),
      m_divider(new BranchDivider(m_body))
{
    const AppLocalizations &l10n = AppLocalizations::of(parent);
    setObjectName(u"ifFlowNode"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    auto *icon = new QLabel(this);
    icon->setPixmap(flowPixmap(IconKind::branch, QColor(branchColor), 16));
    header->addWidget(icon, 0, Qt::AlignTop);
    auto *word = new QLabel(l10n.workflowEditorIfLabel(), this);
    word->setObjectName(u"ifWord"_s);
    styleFlowLabel(word, QColor(branchColor), 0, true);
    header->addWidget(word, 0, Qt::AlignTop);
    m_slot = new EditorSlot(
        l10n, action, [this] { m_callbacks.changed(); }, this);
    header->addWidget(m_slot, 1);
    m_expand = nodeButton(IconKind::expandLess, l10n.workflowEditorCollapseTooltip(), this);
    m_remove = nodeButton(IconKind::close, l10n.workflowEditorRemoveIfTooltip(), this);
    header->addWidget(m_expand, 0, Qt::AlignTop);
    header->addWidget(m_remove, 0, Qt::AlignTop);
    layout->addLayout(header);

    auto *rule = new QWidget(this);
    rule->setFixedHeight(1);
    rule->setObjectName(u"branchRule"_s);
    QPalette rulePalette = rule->palette();
    rulePalette.setColor(QPalette::Window, AppColors::border());
    rule->setPalette(rulePalette);
    rule->setAutoFillBackground(true);
    layout->addWidget(rule);

    const auto fillColumn = [&](QWidget *column, const QString &label, bool then) {
        column->setObjectName(then ? u"thenColumn"_s : u"elseColumn"_s);
        column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto *columnLayout = new QVBoxLayout(column);
        columnLayout->setContentsMargins(4, 0, 4, 4);
        columnLayout->setSpacing(0);
        columnLayout->addWidget(branchLabel(label, then, column), 0, Qt::AlignLeft);
        auto *view = new WorkflowView(branchCallbacks(then), column);
        columnLayout->addWidget(view);
        columnLayout->addStretch();
        return view;
    };
    m_thenView = fillColumn(m_thenColumn, l10n.workflowEditorBranchThenLabel(), true);
    m_elseView = fillColumn(m_elseColumn, l10n.workflowEditorBranchElseLabel(), false);
    auto *columns = new QHBoxLayout(m_body);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    columns->addWidget(m_thenColumn);
    columns->addWidget(m_divider);
    columns->addWidget(m_elseColumn);
    layout->addWidget(m_body);
    applySplit();

    connect(m_divider, &BranchDivider::dragged, this, &IfFlowNode::dragDivider);
    connect(m_remove, &QToolButton::clicked, this, [this] { m_callbacks.remove(m_index); });
    connect(m_expand, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });
}

QList<RuleAction> &IfFlowNode::branch(bool then)
{
    IfAction &ifAction = *m_action->as<IfAction>();
    return then ? ifAction.thenActions : ifAction.elseActions;
}

FlowCallbacks IfFlowNode::branchCallbacks(bool then)
{
    const auto done = [this] { m_callbacks.changed(); };
    return {
        .insert =
            [this, then, done](int index, const RuleAction &action) {
                branch(then).insert(index, action);
                done();
            },
        .remove =
            [this, then, done](int index) {
                branch(then).removeAt(index);
                done();
            },
        .moveUp =
            [this, then, done](int index) {
                branch(then).move(index, index - 1);
                done();
            },
        .moveDown =
            [this, then, done](int index) {
                branch(then).move(index, index + 1);
                done();
            },
        .changed = done,
    };
}

void IfFlowNode::paintEvent(QPaintEvent *)
{
    paintFlowBox(this, AppColors::workflowCardBg(), QColor(branchColor), 10);
}

void BranchColumn::paintEvent(QPaintEvent *)
{
    paintFlowBox(this, m_then ? AppColors::thenBg() : AppColors::elseBg(), Qt::transparent, 6);
}

ActionEditor *IfFlowNode::conditionEditor() const
{
    return m_slot->editor();
}

bool IfFlowNode::buildEditorsWithin(int top, int bottom)
{
    bool built = false;
    const QRect header = m_slot->geometry();
    if (header.bottom() >= top && header.top() <= bottom && !m_slot->isBuilt()) {
        m_slot->editor();
        built = true;
    }
    if (!m_expanded) {
        return built;
    }
    for (WorkflowView *view : {m_thenView, m_elseView}) {
        const QPoint at = view->mapTo(this, QPoint(0, 0));
        built |= view->buildEditorsWithin(top - at.y(), bottom - at.y());
    }
    return built;
}

void IfFlowNode::setExpanded(bool expanded)
{
    m_expanded = expanded;
    m_body->setVisible(expanded);
    const AppLocalizations &l10n = AppLocalizations::of(this);
    m_expand->setToolTip(expanded ? l10n.workflowEditorCollapseTooltip()
                                  : l10n.workflowEditorExpandTooltip());
    m_expand->setIcon(nodeIcon(expanded ? IconKind::expandLess : IconKind::expandMore));
}

void IfFlowNode::dragDivider(int dx)
{
    const int available = m_body->width();
    if (available <= 0) {
        return;
    }
    m_split = std::clamp(m_split + static_cast<double>(dx) / available, minSplit, maxSplit);
    applySplit();
}

void IfFlowNode::applySplit()
{
    auto *columns = static_cast<QHBoxLayout *>(m_body->layout());
    const int thenShare = static_cast<int>(std::lround(m_split * splitScale));
    columns->setStretch(0, thenShare);
    columns->setStretch(2, splitScale - thenShare);
}

void IfFlowNode::refresh(RuleAction &action, int index, int count, const QList<TraceStep> *steps)
{
    Q_UNUSED(count);
    m_action = &action;
    m_slot->bind(action);
    m_index = index;
    if (steps && !m_strip) {
        m_strip = new IfTraceStrip(this);
        // Under the header.
        static_cast<QVBoxLayout *>(layout())->insertWidget(1, m_strip);
    }
    if (m_strip) {
        m_strip->setVisible(steps);
    }
    const QList<TraceStep> *thenSteps = nullptr;
    const QList<TraceStep> *elseSteps = nullptr;
    if (steps) {
        const TraceStep *step = tracedisplay::stepFor(steps, action.id);
        m_strip->setStep(step);
        // The branch that ran gets the If step's children; the other gets none, so
        // each of its actions reads "Not executed".
        const bool then = step && tracedisplay::ranThenBranch(*step);
        // Shared copies: the steps keep their addresses while the trace stays selected.
        m_thenSteps = then ? step->children : QList<TraceStep>();
        m_elseSteps = then || !step ? QList<TraceStep>() : step->children;
        thenSteps = &m_thenSteps;
        elseSteps = &m_elseSteps;
    }
    IfAction &ifAction = *action.as<IfAction>();
    m_thenView->refresh(ifAction.thenActions, thenSteps);
    m_elseView->refresh(ifAction.elseActions, elseSteps);
}
