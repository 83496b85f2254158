#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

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

// One key pressed `count` times with the modifiers held.
struct NamedKeyPress {
    NamedKey key = NamedKey::tab;
    KeyModifiers modifiers;
    int count = 1;

    bool operator==(const NamedKeyPress &) const = default;
};

// One step of typing: a text typed as-is (a line feed is the Enter key), or a key.
using KeyInput = std::variant<QString, NamedKeyPress>;

// How synthetic input reaches other applications, which decides what the user
// must do to allow it.
enum class TypingRoute {
    // The X server's XTEST extension: an X11 session, or X11 programs under XWayland.
    xtest,
    // Remote control of the keyboard through the desktop portal, which asks the user.
    remoteDesktop,
};

// Synthetic keyboard input into the user's desktop and focus of its windows.
class KeystrokeSender {
public:
    // What frontmostPid answers where the desktop types into whichever window has
    // the focus and does not tell whose it is; activating it does nothing.
    static constexpr qint64 focusedWindow = 0;

    virtual ~KeystrokeSender() = default;

    // Process id of the application whose window has the focus, when known.
    virtual std::optional<qint64> frontmostPid() = 0;
    // Brings a window of the application with that process id to the front, where
    // the desktop lets the station do so; otherwise does nothing.
    virtual void activatePid(qint64 pid) = 0;
    // Types the inputs in order into the focused window, never interleaved with
    // another typing. Where the desktop asks the user before a program may type,
    // the first typing asks and waits for the answer without blocking the loop.
    // Answers why not every input was typed, or nothing when all were.
    virtual QCoro::Task<std::optional<QString>> type(QList<KeyInput> inputs) = 0;
    // Whether the station may post synthetic input: typing works now, or the
    // desktop will ask the user at the next typing.
    virtual bool isTrusted() = 0;
    virtual TypingRoute route() = 0;
};
