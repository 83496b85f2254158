#pragma once

#include "records/export_config.h"
#include "records/workflow.h"

#include <QList>
#include <QString>

// The working copy of one export configuration in the editor. Every edit changes
// the copy only; `saved` gives what Save hands to the station. Columns, rules and
// actions are found by id, so an edit reaches the right record whatever moved.
class ExportDraft {
public:
    enum class ActionKind { setLiteral, useField, transform, workflowOutput };

    explicit ExportDraft(const ExportConfig &stored) : m_config(stored.deepCopy()) {}

    const ExportConfig &config() const { return m_config; }
    ExportConfig &config() { return m_config; }

    void addBuiltInColumn(BuiltInColumnType type);
    // Preset to the first workflow of `workflows`, or without one.
    void addWorkflowOutputColumn(const QList<Workflow> &workflows);
    void addCustomColumn(const QString &name);
    // Swaps the column with its neighbour above (-1) or below (+1).
    bool moveColumn(const QString &columnId, int step);
    void removeColumn(const QString &columnId);

    ExportColumn *column(const QString &columnId);
    ColumnRule *rule(const QString &columnId, const QString &ruleId);
    ColumnAction *action(const QString &columnId, const QString &ruleId, const QString &actionId);

    void addRule(const QString &columnId);
    bool moveRule(const QString &columnId, const QString &ruleId, int step);
    void removeRule(const QString &columnId, const QString &ruleId);
    // Match mode gives a rule without a group a new empty "and" group; leaving it
    // discards the group with its conditions.
    void setMatchConditions(const QString &columnId, const QString &ruleId, bool match);

    void addAction(const QString &columnId, const QString &ruleId, ActionKind kind);
    bool moveAction(const QString &columnId, const QString &ruleId, const QString &actionId,
                    int step);
    void removeAction(const QString &columnId, const QString &ruleId, const QString &actionId);

    // Names the copy after the trimmed `nameText`, or `fallback` when that is
    // empty, and returns the configuration to store.
    ExportConfig saved(const QString &nameText, const QString &fallback);

private:
    QList<ColumnRule> *rules(const QString &columnId);

    ExportConfig m_config;
};

// A new configuration named `name`: CSV with the built-in columns barcode,
// symbology, device name and count.
ExportConfig newExportConfig(const QString &name);

// Which configuration the Export tab has selected, and when a change of the
// station's list asks the tab to rebuild.
class ExportSelection {
public:
    const QString &selectedId() const { return m_selectedId; }
    void select(const QString &id) { m_selectedId = id; }

    // Takes the station's list after a change. True when the number of
    // configurations changed or the selected one is gone (the selection is then
    // cleared).
    bool update(const QList<ExportConfig> &configs);

private:
    QString m_selectedId;
    qsizetype m_seenCount = -1;
};
