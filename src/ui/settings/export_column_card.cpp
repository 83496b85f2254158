#include "ui/settings/export_column_card.h"

#include "core/app_state.h"
#include "l10n/app_localizations.h"
#include "ui/controls/small_dropdown.h"
#include "ui/controls/text_line.h"
#include "ui/settings/export_rule_card.h"
#include "ui/settings/settings_section.h"
#include "ui/style/app_colors.h"
#include "ui/style/app_style.h"
#include "ui/workflows/flow_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace ExportCardParts;

namespace {

// The name of a built-in column's type, shown on its badge, as in the add-column menu.
QString builtInBadge(BuiltInColumnType type, const AppLocalizations &l10n)
{
    switch (type) {
    case BuiltInColumnType::rawValue:
        return l10n.videzerExportColMenuBarcodeValue();
    case BuiltInColumnType::symbology:
        return l10n.videzerExportColMenuSymbologyTitle();
    case BuiltInColumnType::deviceName:
        return l10n.videzerExportColMenuDeviceNameTitle();
    case BuiltInColumnType::scanCount:
        return l10n.videzerExportColMenuScanCountTitle();
    case BuiltInColumnType::scannedAt:
        return l10n.videzerExportColMenuScannedAtTitle();
    case BuiltInColumnType::scannedDate:
        return l10n.videzerExportColMenuScannedDateTitle();
    case BuiltInColumnType::scannedTime:
        return l10n.videzerExportColMenuScannedTimeTitle();
    }
    return {};
}

} // namespace

ExportColumnCard::ExportColumnCard(ExportEditContext &context, const ExportColumn &column,
                                   QWidget *parent)
    : QFrame(parent), m_context(context), m_columnId(column.id)
{
    const AppLocalizations &l10n = AppLocalizations::of(parent);
    setObjectName(u"exportColumnCard"_s);
    AppStyle::setRole(this, u"card"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    QString badgeText;
    if (const auto *builtIn = std::get_if<BuiltInExportColumn>(&column.kind)) {
        badgeText = builtInBadge(builtIn->type, l10n);
    } else if (std::holds_alternative<CustomExportColumn>(column.kind)) {
        badgeText = l10n.videzerExportBadgeCustom();
    } else {
        badgeText = l10n.videzerExportBadgeWorkflowOutput();
    }
    QLabel *kindBadge = badge(badgeText, this);
    // Every card's badge is as wide as the widest kind's, so the header fields line up.
    kindBadge->ensurePolished();
    const QFontMetrics metrics(kindBadge->font());
    int widest = 0;
    for (const QString &text :
         {builtInBadge(BuiltInColumnType::rawValue, l10n),
          builtInBadge(BuiltInColumnType::symbology, l10n),
          builtInBadge(BuiltInColumnType::deviceName, l10n),
          builtInBadge(BuiltInColumnType::scanCount, l10n),
          builtInBadge(BuiltInColumnType::scannedAt, l10n),
          builtInBadge(BuiltInColumnType::scannedDate, l10n),
          builtInBadge(BuiltInColumnType::scannedTime, l10n), l10n.videzerExportBadgeCustom(),
          l10n.videzerExportBadgeWorkflowOutput()}) {
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    kindBadge->setFixedWidth(widest + 2 * badgePadding + 2);
    kindBadge->setAlignment(Qt::AlignCenter);
    header->addWidget(kindBadge);
    m_header = new InlineField(QString(), false, [this](const QString &text) {
        if (ExportColumn *target = m_context.draft.column(m_columnId)) {
            std::visit(
                [&](auto &kind) {
                    using T = std::decay_t<decltype(kind)>;
                    if constexpr (std::is_same_v<T, CustomExportColumn>) {
                        kind.name = text;
                    } else {
                        kind.headerOverride = text;
                    }
                },
                target->kind);
            m_context.changed();
        }
    });
    m_header->setObjectName(u"columnHeader"_s);
    m_header->setFixedHeight(headerFieldHeight);
    header->addWidget(m_header, 1);
    if (std::holds_alternative<CustomExportColumn>(column.kind)) {
        m_expand = iconButton(IconKind::expandMore, QString(), this);
        m_expand->setObjectName(u"expandRules"_s);
        connect(m_expand, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });
        header->addWidget(m_expand);
    }
    m_up = iconButton(IconKind::arrowUp, QString(), this);
    m_up->setObjectName(u"columnUp"_s);
    m_down = iconButton(IconKind::arrowDown, QString(), this);
    m_down->setObjectName(u"columnDown"_s);
    m_remove = iconButton(IconKind::trash, l10n.videzerExportRemoveColumnTooltip(), this);
    m_remove->setObjectName(u"removeColumn"_s);
    for (QToolButton *button : {m_up, m_down, m_remove}) {
        header->addWidget(button);
    }
    connect(m_up, &QToolButton::clicked, this, [this] {
        m_context.draft.moveColumn(m_columnId, -1);
        m_context.changed();
    });
    connect(m_down, &QToolButton::clicked, this, [this] {
        m_context.draft.moveColumn(m_columnId, 1);
        m_context.changed();
    });
    connect(m_remove, &QToolButton::clicked, this, [this] {
        m_context.draft.removeColumn(m_columnId);
        m_context.changed();
    });
    layout->addLayout(header);

    if (std::holds_alternative<WorkflowOutputExportColumn>(column.kind)) {
        auto *line = new QHBoxLayout;
        line->setSpacing(10);
        line->addWidget(caption(l10n.videzerTileFieldWorkflow(), this));
        m_workflow = workflowDropdown(
            m_context.state, l10n.videzerExportSelectWorkflowHint(),
            [this](const QString &id, const QString &name) {
                ExportColumn *target = m_context.draft.column(m_columnId);
                auto *output =
                    target ? std::get_if<WorkflowOutputExportColumn>(&target->kind) : nullptr;
                if (output) {
                    output->workflowId = id;
                    output->workflowName = name;
                    m_context.changed();
                }
            },
            this);
        line->addWidget(m_workflow, 1);
        m_noWorkflows = italicNote(l10n.videzerExportNoWorkflowsDefined(), this);
        m_noWorkflows->setObjectName(u"noWorkflows"_s);
        line->addWidget(m_noWorkflows, 1);
        layout->addLayout(line);
    } else if (std::holds_alternative<CustomExportColumn>(column.kind)) {
        buildRules(layout);
    }
    setExpanded(false);
}

void ExportColumnCard::buildRules(QVBoxLayout *layout)
{
    const AppLocalizations &l10n = AppLocalizations::of(parentWidget());
    m_rules = new QWidget(this);
    m_rules->setObjectName(u"rulesEditor"_s);
    auto *rules = new QVBoxLayout(m_rules);
    rules->setContentsMargins(0, 4, 0, 0);
    rules->setSpacing(8);
    rules->addWidget(SettingsSection::heading(l10n.videzerExportRulesHeader(), m_rules));
    rules->addWidget(SettingsSection::note(l10n.videzerExportRulesBody(), m_rules));
    m_rulesLayout = new QVBoxLayout;
    m_rulesLayout->setSpacing(10);
    rules->addLayout(m_rulesLayout);
    m_noRules = SettingsSection::note(l10n.videzerExportNoRules(), m_rules);
    m_noRules->setObjectName(u"noRules"_s);
    rules->addWidget(m_noRules);
    m_addRule = textButton(l10n.videzerExportAddRuleButton(), m_rules);
    m_addRule->setObjectName(u"addRuleButton"_s);
    m_addRule->setIcon(Icons::icon(IconKind::plus, AppColors::brand(), 16));
    connect(m_addRule, &QPushButton::clicked, this, [this] {
        m_context.draft.addRule(m_columnId);
        m_context.changed();
    });
    rules->addWidget(m_addRule, 0, Qt::AlignLeft);
    layout->addWidget(m_rules);
}

void ExportColumnCard::setExpanded(bool expanded)
{
    m_expanded = expanded;
    if (!m_expand) {
        return;
    }
    // Rule cards are made only while shown, so a long list of collapsed custom
    // columns stays cheap.
    if (!expanded) {
        m_ruleOrder = syncCards<ExportRuleCard>(m_ruleCards, m_ruleOrder, {}, m_rulesLayout, 0, {});
    } else if (ExportColumn *column = m_context.draft.column(m_columnId)) {
        refresh(*column, m_index, m_count);
    }
    const AppLocalizations &l10n = AppLocalizations::of(parentWidget());
    m_rules->setVisible(expanded);
    m_expand->setIcon(nodeIcon(expanded ? IconKind::expandLess : IconKind::expandMore));
    m_expand->setToolTip(expanded ? l10n.videzerExportRulesCollapseTooltip()
                                  : l10n.videzerExportRulesExpandTooltip());
}

void ExportColumnCard::refresh(ExportColumn &column, int index, int count)
{
    const AppLocalizations &l10n = AppLocalizations::of(parentWidget());
    m_index = index;
    m_count = count;
    m_up->setEnabled(index > 0);
    m_down->setEnabled(index < count - 1);
    if (auto *builtIn = std::get_if<BuiltInExportColumn>(&column.kind)) {
        m_header->setPlaceholderText(localizedBuiltInColumnDefaultHeader(l10n, builtIn->type));
        m_header->syncText(builtIn->headerOverride);
    } else if (auto *output = std::get_if<WorkflowOutputExportColumn>(&column.kind)) {
        m_header->setPlaceholderText(output->workflowName.isEmpty()
                                         ? l10n.videzerExportColumnNameHint()
                                         : output->workflowName);
        m_header->syncText(output->headerOverride);
        const bool any = !m_context.state.workflows().isEmpty();
        m_workflow->setVisible(any);
        m_noWorkflows->setVisible(!any);
        syncWorkflows(m_workflow, m_context.state, output->workflowId,
                      l10n.videzerExportWorkflowUnnamed());
    } else if (auto *custom = std::get_if<CustomExportColumn>(&column.kind)) {
        m_header->setPlaceholderText(l10n.videzerExportColumnNameHint());
        m_header->syncText(custom->name);
        if (!m_expanded) {
            return;
        }
        QStringList ids;
        for (const ColumnRule &rule : custom->rules) {
            ids.append(rule.id);
        }
        m_ruleOrder = syncCards<ExportRuleCard>(
            m_ruleCards, m_ruleOrder, ids, m_rulesLayout, 0, [this](const QString &id) {
                return new ExportRuleCard(m_context, m_columnId, id, m_rules);
            });
        for (int i = 0; i < m_ruleOrder.size(); ++i) {
            m_ruleOrder[i]->refresh(custom->rules[i], i, int(custom->rules.size()));
        }
        m_noRules->setVisible(custom->rules.isEmpty());
    }
}
