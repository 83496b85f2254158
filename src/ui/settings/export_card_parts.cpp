#include "ui/settings/export_card_parts.h"

#include "core/app_state.h"
#include "ui/controls/small_dropdown.h"
#include "ui/style/app_style.h"
#include "ui/workflows/action_card.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace ExportCardParts {

QLabel *badge(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(u"cardBadge"_s);
    label->setContentsMargins(badgePadding, 2, badgePadding, 2);
    AppStyle::setRole(label, u"kindBadge"_s);
    return label;
}

QPushButton *textButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    AppStyle::setRole(button, u"link"_s);
    return button;
}

QToolButton *iconButton(IconKind icon, const QString &tooltip, QWidget *parent)
{
    return nodeButton(icon, tooltip, parent);
}

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    AppStyle::setRole(label, u"caption"_s);
    return label;
}

QLabel *italicNote(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont italic = label->font();
    italic.setItalic(true);
    label->setFont(italic);
    AppStyle::setRole(label, u"muted"_s);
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
