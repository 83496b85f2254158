#pragma once

#include "core/base/json_util.h"
#include "core/base/uuid.h"
#include "records/rule_action.h"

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

// E-mail passwords of a workflow and the credential store (any type with the
// read/write/remove of CredentialStore). Saving writes each password under its
// action's key, or removes the key when the password is empty; loading fills in
// passwords that the JSON did not carry; deleting a workflow removes its keys.
template <typename Store> void storeEmailPasswords(const Workflow &workflow, Store &store)
{
    forEachEmailAction(workflow.actions, [&store](const QString &id, const SendEmailAction &email) {
        if (email.password.isEmpty()) {
            store.remove(emailPasswordKey(id));
        } else {
            store.write(emailPasswordKey(id), email.password);
        }
    });
}

template <typename Store> void loadEmailPasswords(Workflow &workflow, Store &store)
{
    forEachEmailAction(workflow.actions, [&store](const QString &id, SendEmailAction &email) {
        if (email.password.isEmpty()) {
            email.password = store.read(emailPasswordKey(id));
        }
    });
}

template <typename Store> void removeEmailPasswords(const Workflow &workflow, Store &store)
{
    forEachEmailAction(workflow.actions, [&store](const QString &id, const SendEmailAction &) {
        store.remove(emailPasswordKey(id));
    });
}
