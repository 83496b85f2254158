#include "ui/workflows/trace_strip.h"

#include "l10n/app_localizations.h"
#include "ui/controls/wrap_label.h"
#include "ui/style/app_colors.h"
#include "ui/style/icons.h"
#include "ui/workflows/flow_style.h"
#include "ui/workflows/trace_display.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QLabel *iconLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFixedSize(14, 14);
    return label;
}

} // namespace

void styleTraceStrip(QFrame *strip)
{
    strip->setObjectName(u"traceStrip"_s);
    auto *layout = new QVBoxLayout(strip);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(3);
    auto *header =
        new QLabel(AppLocalizations::of(strip).workflowsDiagnosticsHeaderActions(), strip);
    header->setObjectName(u"traceHeader"_s);
    styleFlowLabel(header, AppColors::onSurfaceMuted(), 10, true);
    layout->addWidget(header);
}

ActionTraceStrip::ActionTraceStrip(QWidget *parent)
    : QFrame(parent), m_icon(iconLabel(this)), m_summary(new WrapLabel(this)),
      m_props(new QVBoxLayout), m_detail(new WrapLabel(this))
{
    styleTraceStrip(this);
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(m_icon);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_summary->setWordWrap(true);
    m_summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_summary, 1);
    layout->addLayout(row);
    m_props->setSpacing(1);
    layout->addLayout(m_props);
    m_detail->setWordWrap(true);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_detail);
    setStep(nullptr);
}

void ActionTraceStrip::setStep(const TraceStep *step)
{
    const auto same = [](const std::optional<TraceStep> &a, const TraceStep *b) {
        if (!a || !b) {
            return !a && !b;
        }
        return a->status == b->status && a->inputValue == b->inputValue &&
               a->outputValue == b->outputValue && a->detail == b->detail && a->props == b->props;
    };
    if (m_shown && same(*m_shown, step)) {
        return;
    }
    m_shown = step ? std::optional<TraceStep>(*step) : std::nullopt;
    const AppLocalizations &l10n = AppLocalizations::of(this);
    while (QLayoutItem *item = m_props->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_detail->setVisible(step && step->detail);
    if (!step) {
        m_icon->setPixmap(Icons::pixmap(IconKind::thumbDown, AppColors::onSurfaceMuted(), 12));
        m_summary->setText(l10n.workflowsNotExecuted());
        styleFlowLabel(m_summary, AppColors::onSurfaceMuted(), 0, false);
        return;
    }
    const bool error = step->status == TraceStepStatus::error;
    const QColor statusColor(error ? errorColor : ranColor);
    m_icon->setPixmap(Icons::pixmap(error ? IconKind::cross : IconKind::thumbUp, statusColor, 12));
    if (step->inputValue == step->outputValue) {
        m_summary->setText(error ? l10n.workflowsTraceError() : l10n.workflowsTraceRan());
        styleFlowLabel(m_summary, statusColor, 0, false);
    } else {
        m_summary->setText(tracedisplay::changeText(*step));
        styleFlowLabel(m_summary, AppColors::onSurface(), 0, false);
    }
    for (const auto &[key, value] : step->props.value_or(QList<QPair<QString, QString>>())) {
        auto *line =
            new QLabel(u"%1: %2"_s.arg(tracedisplay::propertyLabel(key, l10n), value), this);
        styleFlowLabel(line, AppColors::onSurfaceDim(), 11, false);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_props->addWidget(line);
    }
    if (step->detail) {
        m_detail->setText(*step->detail);
        styleFlowLabel(m_detail, QColor(error ? errorColor : ranDetailColor), 11, false);
    }
}

void paintTraceStrip(QWidget *strip)
{
    QColor tint = AppColors::brand();
    tint.setAlphaF(AppColors::isDark() ? 0.14 : 0.06);
    paintFlowBox(strip, tint, AppColors::border(), 6);
}

void ActionTraceStrip::paintEvent(QPaintEvent *)
{
    paintTraceStrip(this);
}

void IfTraceStrip::paintEvent(QPaintEvent *)
{
    paintTraceStrip(this);
}

QStringList ActionTraceStrip::lines() const
{
    QStringList result{m_summary->text()};
    for (int i = 0; i < m_props->count(); ++i) {
        result.append(static_cast<QLabel *>(m_props->itemAt(i)->widget())->text());
    }
    if (!m_detail->isHidden()) {
        result.append(m_detail->text());
    }
    return result;
}

IfTraceStrip::IfTraceStrip(QWidget *parent)
    : QFrame(parent), m_notExecuted(new QWidget(this)), m_branches(new QWidget(this)),
      m_ranIcon(iconLabel(this)), m_ranWord(new QLabel(this)), m_otherIcon(iconLabel(this)),
      m_otherWord(new QLabel(this))
{
    styleTraceStrip(this);
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    auto *notRow = new QHBoxLayout(m_notExecuted);
    notRow->setContentsMargins(0, 0, 0, 0);
    notRow->setSpacing(6);
    auto *notIcon = iconLabel(this);
    notIcon->setPixmap(Icons::pixmap(IconKind::thumbDown, AppColors::onSurfaceMuted(), 12));
    auto *notText = new QLabel(AppLocalizations::of(this).workflowsNotExecuted(), this);
    notText->setObjectName(u"notExecuted"_s);
    styleFlowLabel(notText, AppColors::onSurfaceMuted(), 0, false);
    notRow->addWidget(notIcon);
    notRow->addWidget(notText, 1);
    layout->addWidget(m_notExecuted);

    auto *row = new QHBoxLayout(m_branches);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_ranIcon->setPixmap(Icons::pixmap(IconKind::thumbUp, QColor(ActionTraceStrip::ranColor), 12));
    styleFlowLabel(m_ranWord, QColor(ActionTraceStrip::ranColor), 0, true);
    m_otherIcon->setPixmap(Icons::pixmap(IconKind::thumbDown, AppColors::onSurfaceMuted(), 12));
    styleFlowLabel(m_otherWord, AppColors::onSurfaceMuted(), 0, false);
    row->addWidget(m_ranIcon);
    row->addWidget(m_ranWord);
    row->addSpacing(10);
    row->addWidget(m_otherIcon);
    row->addWidget(m_otherWord);
    row->addStretch();
    layout->addWidget(m_branches);
    setStep(nullptr);
}

void IfTraceStrip::setStep(const TraceStep *step)
{
    m_notExecuted->setVisible(!step);
    m_branches->setVisible(step);
    if (step) {
        const AppLocalizations &l10n = AppLocalizations::of(this);
        const bool then = tracedisplay::ranThenBranch(*step);
        m_ranWord->setText(then ? l10n.workflowsTraceThen() : l10n.workflowsTraceElse());
        m_otherWord->setText(then ? l10n.workflowsTraceElse() : l10n.workflowsTraceThen());
    }
}

QStringList IfTraceStrip::lines() const
{
    if (m_branches->isHidden()) {
        return {AppLocalizations::of(this).workflowsNotExecuted()};
    }
    return {m_ranWord->text(), m_otherWord->text()};
}
