#pragma once

#include <QByteArray>
#include <QList>

#include <initializer_list>
#include <optional>
#include <utility>

namespace vztest {

// Sets environment variables (or, given no value, removes them) for one scope
// and puts back what was there before.
class ScopedEnvironment {
public:
    using Value = std::optional<QByteArray>;

    ScopedEnvironment(std::initializer_list<std::pair<const char *, Value>> values)
    {
        for (const auto &[name, value] : values) {
            m_saved.append(
                {name, qEnvironmentVariableIsSet(name) ? Value(qgetenv(name)) : std::nullopt});
            set(name, value);
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto &[name, value] : m_saved) {
            set(name, value);
        }
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    static void set(const char *name, const Value &value)
    {
        if (value) {
            qputenv(name, *value);
        } else {
            qunsetenv(name);
        }
    }

    QList<std::pair<const char *, Value>> m_saved;
};

} // namespace vztest
