#pragma once

#include "platform/keystroke_sender.h"

#include <QList>

// X keysyms, the key names that both XTEST and the desktop portal speak, as the
// numbers of X11's keysymdef.h: without Xlib's headers and their macros.
namespace keysyms {

constexpr quint32 shiftL = 0xffe1;
constexpr quint32 controlL = 0xffe3;
constexpr quint32 altL = 0xffe9;
constexpr quint32 superL = 0xffeb;
constexpr quint32 returnKey = 0xff0d;
constexpr quint32 tab = 0xff09;

// The keysym of a key named by the keystroke steps.
quint32 ofNamedKey(NamedKey key);

// The keysym that types a character: printable Latin-1 characters and the euro
// sign have keysyms of their own; every other character goes by its Unicode
// keysym, 0x01000000 + code point.
quint32 ofCharacter(char32_t ch);

// One key going down or up.
struct Event {
    quint32 keysym = 0;
    bool pressed = false;

    bool operator==(const Event &) const = default;
};

// The key events that type the inputs, in order: each character goes down and
// up on its own keysym; a line break (LF, CR or CR LF) is Enter, a tab is Tab,
// other control characters have no key and are left out. A key press holds its
// modifiers (Ctrl, Shift, Alt, Super, in that order) around its repeats.
QList<Event> eventsFor(const QList<KeyInput> &inputs);

} // namespace keysyms
