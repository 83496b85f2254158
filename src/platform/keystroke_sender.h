#pragma once

#include <QString>

#include <optional>

// Keys that can be pressed by name, independent of any keyboard layout.
enum class NamedKey {
    tab,
    enter,
    escape,
    backspace,
    del,
    space,
    home,
    end,
    pageUp,
    pageDown,
    arrowUp,
    arrowDown,
    arrowLeft,
    arrowRight,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12
};

struct KeyModifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;

    bool operator==(const KeyModifiers &) const = default;
};

// Synthetic keyboard input into the user's desktop and focus of its windows.
// Every operation does nothing (or answers "none") when the desktop offers no
// way to do it; none of them reports failures.
class KeystrokeSender {
public:
    virtual ~KeystrokeSender() = default;

    // Process id of the application whose window has the focus, when known.
    virtual std::optional<qint64> frontmostPid() = 0;
    // Brings a window of the application with that process id to the front.
    virtual void activatePid(qint64 pid) = 0;
    // Types the text as-is into the focused window; a line feed is the Enter key.
    virtual void typeText(const QString &text) = 0;
    // Presses `key` `count` times with the modifiers held.
    virtual void pressKey(NamedKey key, KeyModifiers modifiers, int count) = 0;
    // Whether the station may post synthetic input at all.
    virtual bool isTrusted() = 0;
};
