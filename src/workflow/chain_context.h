#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// Named outputs of one workflow run, in the order they were first set.
class ChainVars {
public:
    std::optional<QString> get(const QString &name) const
    {
        for (const auto &entry : m_entries) {
            if (entry.first == name) {
                return entry.second;
            }
        }
        return std::nullopt;
    }
    QString value(const QString &name, const QString &whenUnset) const
    {
        return get(name).value_or(whenUnset);
    }

    // A name set again keeps its first position.
    void set(const QString &name, const QString &value)
    {
        for (auto &entry : m_entries) {
            if (entry.first == name) {
                entry.second = value;
                return;
            }
        }
        m_entries.append({name, value});
    }

    const QList<QPair<QString, QString>> &entries() const { return m_entries; }
    bool operator==(const ChainVars &) const = default;

private:
    QList<QPair<QString, QString>> m_entries;
};

// The value that flows through a workflow run. Treated as immutable: every action
// returns a new context, and an action that sets outputs changes a copy of `vars`
// (the list is implicitly shared, so a context handed on never changes).
struct ChainContext {
    QString data;
    ChainVars vars;

    ChainContext withData(QString newData) const { return {std::move(newData), vars}; }
    ChainContext withVar(const QString &name, const QString &value) const
    {
        ChainContext next = *this;
        next.vars.set(name, value);
        return next;
    }

    bool operator==(const ChainContext &) const = default;
};

namespace outputs {
inline QString matched()
{
    return QStringLiteral("matched");
}
inline QString lookupResult()
{
    return QStringLiteral("lookupResult");
}
inline QString httpResponse()
{
    return QStringLiteral("httpResponse");
}
} // namespace outputs
