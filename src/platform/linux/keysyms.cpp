/*
 * Turns text and named key presses into one flat list of X key events. eventsFor hands each input
 * to appendText or appendPress, and both append to the same list, so events keep the order of the
 * inputs. Characters and named keys go through tap, which puts the release right after the press;
 * only modifiers stay down across other events. Nothing is kept between calls.
 */
#include "platform/linux/keysyms.h"

#include <array>

namespace keysyms {

namespace {

constexpr quint32 unicodeBase = 0x01000000;
constexpr quint32 euroSign = 0x20ac;

bool isControl(char32_t ch)
{
    return ch < 0x20 || ch == 0x7f || (ch >= 0x80 && ch < 0xa0);
}

void tap(QList<Event> &events, quint32 keysym)
{
    events.append({keysym, true});
    events.append({keysym, false});
}

void appendText(QList<Event> &events, const QString &text)
{
    // In UCS-4 a character outside the BMP, two UTF-16 units in the QString, is one element and so
    // gets one tap.
    const QList<uint> chars = text.toUcs4();
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const char32_t ch = chars[i];
        if (ch == u'\r' && i + 1 < chars.size() && chars[i + 1] == u'\n') {
            continue; // the LF that follows is the line break
        }
        if (ch == u'\n' || ch == u'\r') {
            tap(events, returnKey);
        } else if (ch == u'\t') {
            tap(events, tab);
        } else if (!isControl(ch)) {
            // Line breaks and tabs must be tested before this branch, since isControl is true for
            // them too and would drop them.
            tap(events, ofCharacter(ch));
        }
    }
}

void appendPress(QList<Event> &events, const NamedKeyPress &press)
{
    const std::array<std::pair<bool, quint32>, 4> modifiers{{{press.modifiers.ctrl, controlL},
                                                             {press.modifiers.shift, shiftL},
                                                             {press.modifiers.alt, altL},
                                                             {press.modifiers.meta, superL}}};
    for (const auto &[held, keysym] : modifiers) {
        if (held) {
            events.append({keysym, true});
        }
    }
    const quint32 keysym = ofNamedKey(press.key);
    // A count of zero or less leaves just the modifiers going down and up.
    for (int i = 0; i < press.count; ++i) {
        tap(events, keysym);
    }
    // Released in reverse, so they nest: Ctrl down, Shift down, the taps, Shift up, Ctrl up.
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
        if (it->first) {
            events.append({it->second, false});
        }
    }
}

} // namespace

quint32 ofNamedKey(NamedKey key)
{
    // Tab, Return, Escape, BackSpace, Delete, space, Home, End, Prior, Next, Up,
    // Down, Left, Right, F1 to F12: in the order of NamedKey.
    static constexpr std::array<quint32, 26> table{
        0xff09, 0xff0d, 0xff1b, 0xff08, 0xffff, 0x0020, 0xff50, 0xff57, 0xff55,
        0xff56, 0xff52, 0xff54, 0xff51, 0xff53, 0xffbe, 0xffbf, 0xffc0, 0xffc1,
        0xffc2, 0xffc3, 0xffc4, 0xffc5, 0xffc6, 0xffc7, 0xffc8, 0xffc9};
    // A key added before f12 without a table entry stops the build; a changed order does not.
    static_assert(static_cast<size_t>(NamedKey::f12) + 1 == table.size());
    return table.at(static_cast<size_t>(key));
}

quint32 ofCharacter(char32_t ch)
{
    if ((ch >= 0x20 && ch <= 0x7e) || (ch >= 0xa0 && ch <= 0xff)) {
        return ch;
    }
    if (ch == 0x20ac) {
        return euroSign;
    }
    // For example, U+0416 becomes 0x01000416.
    return unicodeBase + ch;
}

QList<Event> eventsFor(const QList<KeyInput> &inputs)
{
    QList<Event> events;
    for (const KeyInput &input : inputs) {
        if (const auto *text = std::get_if<QString>(&input)) {
            appendText(events, *text);
        } else {
            appendPress(events, std::get<NamedKeyPress>(input));
        }
    }
    return events;
}

} // namespace keysyms
