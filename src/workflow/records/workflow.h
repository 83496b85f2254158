#pragma once

#include "core/base/json_util.h"
#include "core/base/uuid.h"
#include "workflow/records/rule_action.h"

#include <QList>
#include <QString>

// A user-defined, named, ordered list of actions run on every accepted scan.
// Its position among workflows is kept by the owner, not in the record.
struct Workflow {
    QString id = newUuid();
    QString name = QStringLiteral("Workflow");
    bool enabled = true;
    QList<RuleAction> actions;

    Workflow() = default;
    explicit Workflow(QString workflowName, QString workflowId = newUuid(), bool isEnabled = true,
                      QList<RuleAction> workflowActions = {})
        : id(std::move(workflowId)), name(std::move(workflowName)), enabled(isEnabled),
          actions(std::move(workflowActions))
    {
    }

    // Throws std::runtime_error with the decoding error's text when `json` is not
    // a valid workflow (one undecodable action makes the whole workflow fail).
    static Workflow fromJson(const Json &json);
    // Keys in the order id, name, enabled, actions.
    Json toJson() const;
    // Copies keep the workflow id and every action id.
    Workflow deepCopy() const { return *this; }

    bool operator==(const Workflow &) const = default;
};
