#pragma once

#include "platform/keystroke_sender.h"
#include "support/test_env.h"

#include <QObject>

#include <chrono>

namespace vztest {

// A typing started now, whose answer the test waits for while the loop runs.
class Typing {
public:
    Typing(KeystrokeSender &sender, QList<KeyInput> inputs)
    {
        QCoro::connect(sender.type(std::move(inputs)), &m_context,
                       [this](std::optional<QString> failure) {
                           m_failure = std::move(failure);
                           m_done = true;
                       });
    }

    // Whether the typing ended within the time.
    bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        return waitUntil([this] { return m_done; }, timeout);
    }
    bool done() const { return m_done; }
    std::optional<QString> failure() const { return m_failure; }

private:
    QObject m_context;
    bool m_done = false;
    std::optional<QString> m_failure;
};

// Lines of the stand-in portal's record for keysyms going down and up in turn.
inline QStringList keyLines(std::initializer_list<quint32> keysyms)
{
    QStringList lines;
    for (const quint32 keysym : keysyms) {
        lines << QStringLiteral("key %1 1").arg(keysym, 0, 16)
              << QStringLiteral("key %1 0").arg(keysym, 0, 16);
    }
    return lines;
}

// The key lines of a record, without the session's requests.
inline QStringList onlyKeys(const QStringList &lines)
{
    QStringList keys;
    for (const QString &line : lines) {
        if (line.startsWith(u"key ")) {
            keys.append(line);
        }
    }
    return keys;
}

} // namespace vztest
