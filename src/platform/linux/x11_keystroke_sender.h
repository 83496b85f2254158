#pragma once

#include "platform/keystroke_sender.h"

#include <QByteArray>

#include <chrono>
#include <functional>
#include <memory>

// Keystrokes through the XTEST extension and window focus through the EWMH
// properties of the window manager. Characters that the current keyboard
// layout has a key for are typed with that key (and Shift where needed);
// others by briefly mapping a spare keycode to the character.
class X11KeystrokeSender final : public KeystrokeSender {
public:
    // Waits `time` for clients to catch up with a keyboard remap or with keys typed
    // before one; `keysTyped` counts the key events sent so far. Empty: sleeps.
    using Pause = std::function<void(std::chrono::milliseconds time, quint64 keysTyped)>;

    // An empty display name means $DISPLAY. The display is opened on first use;
    // when it cannot be opened every operation does nothing.
    explicit X11KeystrokeSender(QByteArray displayName = {}, Pause pause = {});
    ~X11KeystrokeSender() override;

    std::optional<qint64> frontmostPid() override;
    void activatePid(qint64 pid) override;
    // Types the inputs one after the other; fails only when there is no display
    // with XTEST. The X server takes every event without a word, so an application
    // that ignores them goes unnoticed.
    QCoro::Task<std::optional<QString>> type(QList<KeyInput> inputs) override;
    bool isTrusted() override;
    TypingRoute route() override { return TypingRoute::xtest; }

    // Types the text as-is into the focused window; a line feed is the Enter key.
    void typeText(const QString &text);
    // Presses `key` `count` times with the modifiers held.
    void pressKey(NamedKey key, KeyModifiers modifiers, int count);

private:
    struct Connection;
    Connection *connection();

    QByteArray m_displayName;
    Pause m_pause;
    bool m_opened = false;
    std::unique_ptr<Connection> m_connection;
};
