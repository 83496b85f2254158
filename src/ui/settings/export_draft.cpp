#include "ui/settings/export_draft.h"

#include <algorithm>

namespace {

template <typename T> qsizetype indexOfId(const QList<T> &items, const QString &id)
{
    const auto found =
        std::find_if(items.cbegin(), items.cend(), [&](const T &item) { return item.id == id; });
    return found == items.cend() ? -1 : found - items.cbegin();
}

template <typename T> bool swapWithNeighbour(QList<T> &items, const QString &id, int step)
{
    const qsizetype from = indexOfId(items, id);
    const qsizetype to = from + step;
    if (from < 0 || to < 0 || to >= items.size()) {
        return false;
    }
    items.swapItemsAt(from, to);
    return true;
}

template <typename T> void removeId(QList<T> &items, const QString &id)
{
    const qsizetype at = indexOfId(items, id);
    if (at >= 0) {
        items.removeAt(at);
    }
}

} // namespace

void ExportDraft::addBuiltInColumn(BuiltInColumnType type)
{
    m_config.columns.append(ExportColumn::builtIn(type));
}

void ExportDraft::addWorkflowOutputColumn(const QList<Workflow> &workflows)
{
    m_config.columns.append(
        workflows.isEmpty()
            ? ExportColumn::workflowOutput({}, {})
            : ExportColumn::workflowOutput(workflows.first().id, workflows.first().name));
}

void ExportDraft::addCustomColumn(const QString &name)
{
    m_config.columns.append(ExportColumn::custom(name));
}

bool ExportDraft::moveColumn(const QString &columnId, int step)
{
    return swapWithNeighbour(m_config.columns, columnId, step);
}

void ExportDraft::removeColumn(const QString &columnId)
{
    removeId(m_config.columns, columnId);
}

ExportColumn *ExportDraft::column(const QString &columnId)
{
    const qsizetype at = indexOfId(m_config.columns, columnId);
    return at < 0 ? nullptr : &m_config.columns[at];
}

QList<ColumnRule> *ExportDraft::rules(const QString &columnId)
{
    ExportColumn *found = column(columnId);
    auto *custom = found ? std::get_if<CustomExportColumn>(&found->kind) : nullptr;
    return custom ? &custom->rules : nullptr;
}

ColumnRule *ExportDraft::rule(const QString &columnId, const QString &ruleId)
{
    QList<ColumnRule> *list = rules(columnId);
    const qsizetype at = list ? indexOfId(*list, ruleId) : -1;
    return at < 0 ? nullptr : &(*list)[at];
}

ColumnAction *ExportDraft::action(const QString &columnId, const QString &ruleId,
                                  const QString &actionId)
{
    ColumnRule *owner = rule(columnId, ruleId);
    const qsizetype at = owner ? indexOfId(owner->actions, actionId) : -1;
    return at < 0 ? nullptr : &owner->actions[at];
}

void ExportDraft::addRule(const QString &columnId)
{
    if (QList<ColumnRule> *list = rules(columnId)) {
        list->append(ColumnRule(std::nullopt));
    }
}

bool ExportDraft::moveRule(const QString &columnId, const QString &ruleId, int step)
{
    QList<ColumnRule> *list = rules(columnId);
    return list && swapWithNeighbour(*list, ruleId, step);
}

void ExportDraft::removeRule(const QString &columnId, const QString &ruleId)
{
    if (QList<ColumnRule> *list = rules(columnId)) {
        removeId(*list, ruleId);
    }
}

void ExportDraft::setMatchConditions(const QString &columnId, const QString &ruleId, bool match)
{
    ColumnRule *target = rule(columnId, ruleId);
    if (!target) {
        return;
    }
    if (!match) {
        target->conditions.reset();
    } else if (!target->conditions) {
        target->conditions = ConditionGroup{};
    }
}

void ExportDraft::addAction(const QString &columnId, const QString &ruleId, ActionKind kind)
{
    ColumnRule *target = rule(columnId, ruleId);
    if (!target) {
        return;
    }
    switch (kind) {
    case ActionKind::setLiteral:
        target->actions.append(ColumnAction(SetLiteralColumnAction{}));
        break;
    case ActionKind::useField:
        target->actions.append(ColumnAction(UseFieldColumnAction{}));
        break;
    case ActionKind::transform:
        target->actions.append(ColumnAction(TransformColumnAction{}));
        break;
    case ActionKind::workflowOutput:
        target->actions.append(ColumnAction(UseWorkflowOutputAction{}));
        break;
    }
}

bool ExportDraft::moveAction(const QString &columnId, const QString &ruleId,
                             const QString &actionId, int step)
{
    ColumnRule *target = rule(columnId, ruleId);
    return target && swapWithNeighbour(target->actions, actionId, step);
}

void ExportDraft::removeAction(const QString &columnId, const QString &ruleId,
                               const QString &actionId)
{
    if (ColumnRule *target = rule(columnId, ruleId)) {
        removeId(target->actions, actionId);
    }
}

ExportConfig ExportDraft::saved(const QString &nameText, const QString &fallback)
{
    const QString name = nameText.trimmed();
    m_config.name = name.isEmpty() ? fallback : name;
    return m_config.deepCopy();
}

ExportConfig newExportConfig(const QString &name)
{
    return ExportConfig(name, {ExportColumn::builtIn(BuiltInColumnType::rawValue),
                               ExportColumn::builtIn(BuiltInColumnType::symbology),
                               ExportColumn::builtIn(BuiltInColumnType::deviceName),
                               ExportColumn::builtIn(BuiltInColumnType::scanCount)});
}

bool ExportSelection::update(const QList<ExportConfig> &configs)
{
    bool rebuild = configs.size() != m_seenCount;
    m_seenCount = configs.size();
    if (!m_selectedId.isEmpty() && indexOfId(configs, m_selectedId) < 0) {
        m_selectedId.clear();
        rebuild = true;
    }
    return rebuild;
}
