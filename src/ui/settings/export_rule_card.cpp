#include "ui/settings/export_rule_card.h"

#include "core/app_state.h"
#include "l10n/app_localizations.h"
#include "records/localized_labels.h"
#include "ui/controls/choice_menu.h"
#include "ui/controls/condition_group_widget.h"
#include "ui/controls/field_style.h"
#include "ui/controls/labeled_field.h"
#include "ui/controls/small_dropdown.h"
#include "ui/controls/text_line.h"
#include "ui/controls/toggle_chip.h"
#include "ui/settings/settings_section.h"
#include "ui/style/app_colors.h"
#include "ui/style/app_style.h"
#include "ui/workflows/action_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace ExportCardParts;

namespace {

constexpr int kFieldChoiceWidth = 200;
constexpr int kOperationChoiceWidth = 180;

// The names of the scan fields a use-field action reads, as in the add-column menu.
QStringList scanFieldLabels(const AppLocalizations &l10n)
{
    return {l10n.videzerExportColMenuBarcodeValue(), l10n.videzerExportColMenuSymbologyTitle(),
            l10n.videzerExportColMenuDeviceNameTitle(), l10n.videzerExportColMenuScanCountTitle()};
}

QHBoxLayout *captionedRow(const QString &text, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    // As in a labelled field, so captions and fields line up across the card.
    row->setSpacing(8);
    QLabel *label = caption(text, parent);
    FieldStyle::labelColumn(label, LabeledField::labelWidth);
    row->addWidget(label);
    return row;
}

QLabel *sectionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    FieldStyle::overline(label);
    return label;
}

} // namespace

// ---- action card --------------------------------------------------------------------

ExportActionCard::ExportActionCard(ExportEditContext &context, const QString &columnId,
                                   const QString &ruleId, const ColumnAction &action,
                                   QWidget *parent)
    : QFrame(parent), m_context(context), m_columnId(columnId), m_ruleId(ruleId),
      m_actionId(action.id)
{
    const AppLocalizations &l10n = AppLocalizations::of(parent);
    setObjectName(u"exportActionCard"_s);
    AppStyle::setRole(this, u"innerCard"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 10);
    layout->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *number = new PositionBadge(this);
    number->setObjectName(u"actionNumber"_s);
    number->setFixedSize(ActionCard::badgeSize, ActionCard::badgeSize);
    header->addWidget(number);
    m_badge = badge(localizedColumnActionTypeLabel(l10n, action), this);
    header->addWidget(m_badge);
    header->addStretch(1);
    m_up = iconButton(IconKind::arrowUp, QString(), this);
    m_up->setObjectName(u"actionUp"_s);
    m_down = iconButton(IconKind::arrowDown, QString(), this);
    m_down->setObjectName(u"actionDown"_s);
    m_remove = iconButton(IconKind::close, QString(), this);
    m_remove->setObjectName(u"removeAction"_s);
    for (QToolButton *button : {m_up, m_down, m_remove}) {
        header->addWidget(button);
    }
    connect(m_up, &QToolButton::clicked, this, [this] {
        m_context.draft.moveAction(m_columnId, m_ruleId, m_actionId, -1);
        m_context.changed();
    });
    connect(m_down, &QToolButton::clicked, this, [this] {
        m_context.draft.moveAction(m_columnId, m_ruleId, m_actionId, 1);
        m_context.changed();
    });
    connect(m_remove, &QToolButton::clicked, this, [this] {
        m_context.draft.removeAction(m_columnId, m_ruleId, m_actionId);
        m_context.changed();
    });
    layout->addLayout(header);
    buildEditor(action, layout);
    refresh(action, 0, 1);
}

void ExportActionCard::edit(const std::function<void(ColumnAction::Kind &)> &edit)
{
    if (ColumnAction *action = m_context.draft.action(m_columnId, m_ruleId, m_actionId)) {
        edit(action->kind);
        m_context.changed();
    }
}

void ExportActionCard::buildEditor(const ColumnAction &action, QVBoxLayout *layout)
{
    const AppLocalizations &l10n = AppLocalizations::of(parentWidget());
    if (std::holds_alternative<SetLiteralColumnAction>(action.kind)) {
        QHBoxLayout *row = captionedRow(l10n.videzerExportActionLiteralLabel(), this);
        m_literal = new InlineTextField(
            QString(), l10n.videzerExportActionLiteralHint(), [this](const QString &text) {
                edit([&](ColumnAction::Kind &kind) {
                    std::get<SetLiteralColumnAction>(kind).literal = text;
                });
            });
        m_literal->setObjectName(u"literalValue"_s);
        row->addWidget(m_literal, 1);
        layout->addLayout(row);
    } else if (std::holds_alternative<UseFieldColumnAction>(action.kind)) {
        QHBoxLayout *row = captionedRow(l10n.videzerExportUseFieldLabel(), this);
        QStringList names;
        for (ScanField field : kScanFields) {
            names.append(enumName(field));
        }
        m_choice = new SmallDropdown(
            QString(), names, scanFieldLabels(l10n),
            [this](const QString &name) {
                edit([&](ColumnAction::Kind &kind) {
                    std::get<UseFieldColumnAction>(kind).field =
                        scanFieldFromName(name).value_or(ScanField::rawValue);
                });
            },
            kFieldChoiceWidth, this);
        m_choice->setObjectName(u"scanFieldChoice"_s);
        row->addWidget(m_choice);
        row->addStretch(1);
        layout->addLayout(row);
    } else if (std::holds_alternative<TransformColumnAction>(action.kind)) {
        QHBoxLayout *row = captionedRow(l10n.videzerExportTransformOperationLabel(), this);
        QStringList names;
        QStringList labels;
        for (const ManipulateOpInfo &info : kManipulateOps) {
            names.append(enumName(info.op));
            labels.append(label(info.op));
        }
        m_choice = new SmallDropdown(
            QString(), names, labels,
            [this](const QString &name) {
                edit([&](ColumnAction::Kind &kind) {
                    std::get<TransformColumnAction>(kind).operation =
                        manipulateOpFromName(name).value_or(ManipulateOp::uppercase);
                });
            },
            kOperationChoiceWidth, this);
        m_choice->setObjectName(u"operationChoice"_s);
        row->addWidget(m_choice);
        row->addStretch(1);
        layout->addLayout(row);
        m_param1 = new LabeledField(QString(), QString(), false, [this](const QString &text) {
            edit([&](ColumnAction::Kind &kind) {
                std::get<TransformColumnAction>(kind).param1 = text;
            });
        });
        m_param1->setObjectName(u"transformParam1"_s);
        layout->addWidget(m_param1);
        m_param2 = new LabeledField(QString(), QString(), false, [this](const QString &text) {
            edit([&](ColumnAction::Kind &kind) {
                std::get<TransformColumnAction>(kind).param2 = text;
            });
        });
        m_param2->setObjectName(u"transformParam2"_s);
        layout->addWidget(m_param2);
    } else {
        QHBoxLayout *row = captionedRow(l10n.videzerTileFieldWorkflow(), this);
        m_choice = workflowDropdown(
            m_context.state, l10n.videzerExportSelectWorkflowHint(),
            [this](const QString &id, const QString &name) {
                edit([&](ColumnAction::Kind &kind) {
                    auto &output = std::get<UseWorkflowOutputAction>(kind);
                    output.workflowId = id;
                    output.workflowName = name;
                });
            },
            this);
        row->addWidget(m_choice, 1);
        m_noWorkflows = italicNote(l10n.videzerExportNoWorkflowsCreateFirst(), this);
        m_noWorkflows->setObjectName(u"noWorkflows"_s);
        row->addWidget(m_noWorkflows, 1);
        layout->addLayout(row);
    }
}

void ExportActionCard::refresh(const ColumnAction &action, int index, int count)
{
    const AppLocalizations &l10n = AppLocalizations::of(parentWidget());
    findChild<QLabel *>(u"actionNumber"_s)->setText(QString::number(index + 1));
    m_up->setEnabled(index > 0);
    m_down->setEnabled(index < count - 1);
    if (const auto *literal = std::get_if<SetLiteralColumnAction>(&action.kind)) {
        m_literal->syncText(literal->literal);
    } else if (const auto *field = std::get_if<UseFieldColumnAction>(&action.kind)) {
        m_choice->setCurrentValue(enumName(field->field));
    } else if (const auto *transform = std::get_if<TransformColumnAction>(&action.kind)) {
        const ManipulateOp op = transform->operation;
        m_choice->setCurrentValue(enumName(op));
        const bool noParams = op == ManipulateOp::uppercase || op == ManipulateOp::lowercase ||
                              op == ManipulateOp::trim;
        const bool digits = op == ManipulateOp::substring;
        m_param1->setVisible(!noParams);
        m_param1->setLabel(localizedManipulateOpParam1Label(l10n, op));
        m_param1->setDigitsOnly(digits);
        m_param1->setText(transform->param1);
        const bool second = op == ManipulateOp::replace || op == ManipulateOp::replaceChar ||
                            op == ManipulateOp::substring;
        m_param2->setVisible(second);
        m_param2->setLabel(localizedManipulateOpParam2Label(l10n, op));
        m_param2->setDigitsOnly(digits);
        m_param2->setText(transform->param2);
    } else if (const auto *output = std::get_if<UseWorkflowOutputAction>(&action.kind)) {
        const bool any = !m_context.state.workflows().isEmpty();
        m_choice->setVisible(any);
        m_noWorkflows->setVisible(!any);
        syncWorkflows(m_choice, m_context.state, output->workflowId,
                      l10n.videzerExportWorkflowUnnamed());
    }
}

// ---- rule card ------------------------------------------------------------------------

ExportRuleCard::ExportRuleCard(ExportEditContext &context, const QString &columnId,
                               const QString &ruleId, QWidget *parent)
    : QFrame(parent), m_context(context), m_columnId(columnId), m_ruleId(ruleId)
{
    const AppLocalizations &l10n = AppLocalizations::of(parent);
    setObjectName(u"exportRuleCard"_s);
    AppStyle::setRole(this, u"inset"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 12);
    layout->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_number = new PositionBadge(this);
    m_number->setObjectName(u"ruleNumber"_s);
    m_number->setFixedSize(ActionCard::badgeSize, ActionCard::badgeSize);
    header->addWidget(m_number);
    m_title = new QLabel(this);
    m_title->setObjectName(u"ruleTitle"_s);
    AppStyle::setRole(m_title, u"title"_s);
    header->addWidget(m_title, 1);
    m_up = iconButton(IconKind::arrowUp, QString(), this);
    m_up->setObjectName(u"ruleUp"_s);
    m_down = iconButton(IconKind::arrowDown, QString(), this);
    m_down->setObjectName(u"ruleDown"_s);
    m_remove = iconButton(IconKind::trash, QString(), this);
    m_remove->setObjectName(u"removeRule"_s);
    for (QToolButton *button : {m_up, m_down, m_remove}) {
        header->addWidget(button);
    }
    connect(m_up, &QToolButton::clicked, this, [this] {
        m_context.draft.moveRule(m_columnId, m_ruleId, -1);
        m_context.changed();
    });
    connect(m_down, &QToolButton::clicked, this, [this] {
        m_context.draft.moveRule(m_columnId, m_ruleId, 1);
        m_context.changed();
    });
    connect(m_remove, &QToolButton::clicked, this, [this] {
        m_context.draft.removeRule(m_columnId, m_ruleId);
        m_context.changed();
    });
    layout->addLayout(header);

    layout->addWidget(sectionLabel(l10n.videzerExportRuleSectionIf(), this));
    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    const auto setMatch = [this](bool match) {
        m_context.draft.setMatchConditions(m_columnId, m_ruleId, match);
        m_context.changed();
    };
    m_always = new ToggleChip(
        l10n.videzerExportRuleAlwaysChip(), false, [setMatch] { setMatch(false); },
        ToggleChip::Size::regular, this);
    m_always->setObjectName(u"alwaysChip"_s);
    m_match = new ToggleChip(
        l10n.videzerExportRuleMatchConditionsChip(), false, [setMatch] { setMatch(true); },
        ToggleChip::Size::regular, this);
    m_match->setObjectName(u"matchChip"_s);
    chips->addWidget(m_always);
    chips->addWidget(m_match);
    chips->addStretch(1);
    layout->addLayout(chips);
    m_conditionsPlace = new QVBoxLayout;
    m_conditionsPlace->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_conditionsPlace);

    layout->addWidget(sectionLabel(l10n.videzerExportRuleSectionThen(), this));
    m_actionsLayout = new QVBoxLayout;
    m_actionsLayout->setSpacing(8);
    m_noActions = SettingsSection::note(l10n.videzerExportNoActions(), this);
    m_noActions->setObjectName(u"noActions"_s);
    layout->addLayout(m_actionsLayout);
    layout->addWidget(m_noActions);

    m_addAction = textButton(l10n.videzerExportAddActionButton(), this);
    m_addAction->setObjectName(u"addActionButton"_s);
    m_addAction->setIcon(Icons::icon(IconKind::plus, AppColors::brand(), 16));
    m_menu = new ChoiceMenu(this);
    m_menu->addChoice(u"set_literal"_s, IconKind::textCursor,
                      l10n.videzerExportActionMenuSetLiteralTitle(),
                      l10n.videzerExportActionMenuSetLiteralSubtitle());
    m_menu->addChoice(u"use_field"_s, IconKind::qrCode, l10n.videzerExportActionMenuUseFieldTitle(),
                      l10n.videzerExportActionMenuUseFieldSubtitle());
    m_menu->addChoice(u"transform"_s, IconKind::edit, l10n.videzerExportActionMenuTransformTitle(),
                      l10n.videzerExportActionMenuTransformSubtitle());
    m_menu->addChoice(u"use_workflow_output"_s, IconKind::sitemap,
                      l10n.videzerExportActionMenuWorkflowTitle(),
                      l10n.videzerExportActionMenuWorkflowSubtitle());
    m_addAction->setMenu(m_menu);
    connect(m_menu, &ChoiceMenu::chosen, this, [this](const QString &key) {
        using Kind = ExportDraft::ActionKind;
        const Kind kind = key == u"set_literal" ? Kind::setLiteral
                          : key == u"use_field" ? Kind::useField
                          : key == u"transform" ? Kind::transform
                                                : Kind::workflowOutput;
        m_context.draft.addAction(m_columnId, m_ruleId, kind);
        m_context.changed();
    });
    layout->addWidget(m_addAction, 0, Qt::AlignLeft);
}

void ExportRuleCard::refresh(ColumnRule &rule, int index, int count)
{
    const AppLocalizations &l10n = AppLocalizations::of(parentWidget());
    const bool match = rule.conditions.has_value();
    m_number->setText(QString::number(index + 1));
    m_title->setText(match ? l10n.videzerExportRuleIfThen() : l10n.videzerExportRuleAlways());
    m_up->setEnabled(index > 0);
    m_down->setEnabled(index < count - 1);
    // A new card shows the rule's mode at once; later switches fade.
    m_always->setSelected(!match, m_refreshed);
    m_match->setSelected(match, m_refreshed);
    m_refreshed = true;
    if (!match && m_conditions) {
        m_conditionsPlace->removeWidget(m_conditions);
        m_conditions->hide();
        m_conditions->deleteLater();
        m_conditions = nullptr;
    } else if (match && m_conditions) {
        m_conditions->setGroup(*rule.conditions);
    } else if (match) {
        m_conditions = new ConditionGroupWidget(*rule.conditions, 0, m_context.changed, this);
        m_conditionsPlace->addWidget(m_conditions);
        m_conditions->show();
    }

    QStringList ids;
    for (const ColumnAction &action : rule.actions) {
        ids.append(action.id);
    }
    m_actionOrder = syncCards<ExportActionCard>(
        m_actions, m_actionOrder, ids, m_actionsLayout, 0, [&](const QString &id) {
            const auto found = std::find_if(rule.actions.cbegin(), rule.actions.cend(),
                                            [&](const ColumnAction &a) { return a.id == id; });
            return new ExportActionCard(m_context, m_columnId, m_ruleId, *found, this);
        });
    for (int i = 0; i < m_actionOrder.size(); ++i) {
        m_actionOrder[i]->refresh(rule.actions[i], i, int(rule.actions.size()));
    }
    m_noActions->setVisible(rule.actions.isEmpty());
}
