#include "ui/settings/export_card_parts.h"

#include "core/app_state.h"
#include "ui/controls/small_dropdown.h"
#include "ui/style/app_colors.h"
#include "ui/workflows/action_card.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace ExportCardParts {

QString cardStyle(const QString &name, const QColor &background)
{
    return u"#%1 { background: %2; border: 1px solid %3; border-radius: 10px; }"_s.arg(
        name, background.name(), AppColors::borderCard().name());
}

QLabel *badge(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(u"cardBadge"_s);
    QColor tint = AppColors::brand();
    tint.setAlphaF(AppColors::isDark() ? 0.25 : 0.12);
    label->setStyleSheet(u"#cardBadge { background: %1; color: %2; border-radius: 4px;"
                         " padding: 2px %3px; font-size: 10px; font-weight: 700; }"_s.arg(
                             tint.name(QColor::HexArgb), AppColors::accentText().name(),
                             QString::number(badgePadding)));
    return label;
}

QPushButton *textButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        u"QPushButton { color: %1; background: transparent; border: none;"
        " padding: 6px 4px; font-weight: 600; text-align: left; }"
        "QPushButton::menu-indicator { image: none; width: 0; }"_s.arg(AppColors::brand().name()));
    return button;
}

QToolButton *iconButton(IconKind icon, const QString &tooltip, QWidget *parent)
{
    return nodeButton(icon, tooltip, parent);
}

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(u"color: %1;"_s.arg(AppColors::onSurfaceDim().name()));
    return label;
}

QLabel *italicNote(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(
        u"color: %1; font-style: italic;"_s.arg(AppColors::onSurfaceMuted().name()));
    return label;
}

SmallDropdown *workflowDropdown(const AppState &state, const QString &hint,
                                std::function<void(const QString &, const QString &)> chosen,
                                QWidget *parent)
{
    auto *dropdown = new SmallDropdown(
        QString(), {}, {},
        [&state, chosen = std::move(chosen)](const QString &id) {
            for (const Workflow &workflow : state.workflows()) {
                if (workflow.id == id) {
                    chosen(workflow.id, workflow.name);
                }
            }
        },
        0, parent);
    dropdown->setObjectName(u"workflowChoice"_s);
    dropdown->setPlaceholderText(hint);
    return dropdown;
}

void syncWorkflows(SmallDropdown *dropdown, const AppState &state, const QString &currentId,
                   const QString &unnamed)
{
    QStringList ids;
    QStringList labels;
    for (const Workflow &workflow : state.workflows()) {
        ids.append(workflow.id);
        labels.append(workflow.name.isEmpty() ? unnamed : workflow.name);
    }
    dropdown->setChoices(ids, labels, ids.contains(currentId) ? currentId : QString());
}

} // namespace ExportCardParts
