#pragma once

#include "records/rule_action.h"
#include "ui/style/icons.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class AppLocalizations;

// The actions the add-action menu offers, in the language of the menu being built.
// An action type id is the catalogue's own name of an entry; it is not always the
// JSON type tag ("send" makes a "send_to_window" action).
struct ActionCategory {
    QString header;
    QStringList typeIds;
};

struct ActionMeta {
    IconKind icon;
    QColor accent;
    QString title;
    QString subtitle;
};

QList<ActionCategory> buildActionCategories(const AppLocalizations &l10n);
QHash<QString, ActionMeta> buildActionMeta(const AppLocalizations &l10n);

// A new action of the catalogue type `typeId`, with the defaults the menu gives and
// a fresh id. Throws std::invalid_argument ("unknown action type: <id>") for an id
// outside the catalogue.
RuleAction newCatalogueAction(const QString &typeId);

// The action types chosen most recently in any add-action menu of the process,
// newest first, without repeats, at most `capacity`. Lives in memory only.
class RecentActionTypes {
public:
    static constexpr int capacity = 5;

    static RecentActionTypes &instance();

    void record(const QString &typeId);
    QStringList types() const { return m_types; }
    void clear() { m_types.clear(); }

private:
    QStringList m_types;
};
