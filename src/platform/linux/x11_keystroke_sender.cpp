#include "platform/linux/x11_keystroke_sender.h"

#include <QList>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// A new keyboard mapping reaches clients asynchronously; a key event sent right
// after a remap can be read with the old mapping.
constexpr auto remapSettle = std::chrono::milliseconds(10);

// Xlib's default handler ends the process; a window that vanished between two
// requests is an ordinary event here.
int ignoreXError(Display *, XErrorEvent *)
{
    return 0;
}

// The Unicode character a keysym produces, or 0 for keys that are not characters.
char32_t keysymToChar(KeySym sym)
{
    if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff)) {
        return static_cast<char32_t>(sym);
    }
    if ((sym & 0xff000000UL) == 0x01000000UL) {
        return static_cast<char32_t>(sym & 0x00ffffffUL);
    }
    if (sym == XK_EuroSign) {
        return 0x20ac;
    }
    return 0;
}

bool isControl(char32_t ch)
{
    return ch < 0x20 || ch == 0x7f || (ch >= 0x80 && ch < 0xa0);
}

KeySym charToKeysym(char32_t ch)
{
    if ((ch >= 0x20 && ch <= 0x7e) || (ch >= 0xa0 && ch <= 0xff)) {
        return ch;
    }
    return 0x01000000UL | ch;
}

KeySym namedKeysym(NamedKey key)
{
    static constexpr std::array<KeySym, 26> syms{
        XK_Tab,  XK_Return, XK_Escape, XK_BackSpace, XK_Delete, XK_space, XK_Home, XK_End, XK_Prior,
        XK_Next, XK_Up,     XK_Down,   XK_Left,      XK_Right,  XK_F1,    XK_F2,   XK_F3,  XK_F4,
        XK_F5,   XK_F6,     XK_F7,     XK_F8,        XK_F9,     XK_F10,   XK_F11,  XK_F12};
    return syms.at(static_cast<size_t>(key));
}

struct KeyPlace {
    KeyCode code = 0;
    bool shift = false;
};

} // namespace

struct X11KeystrokeSender::Connection {
    Display *display = nullptr;
    bool hasXTest = false;

    // Spare keycodes (no symbols on the layout) and what we mapped onto them.
    struct Slot {
        KeyCode code;
        KeySym mapped;
        quint64 lastUse;
    };
    std::vector<Slot> spares;
    quint64 useCounter = 0;
    quint64 settledAt = 0;
    bool sparesFound = false;

    ~Connection()
    {
        restoreSlots();
        XCloseDisplay(display);
    }

    Atom atom(const char *name) const { return XInternAtom(display, name, False); }

    std::vector<unsigned long> cardinals(Window window, Atom property, Atom type) const
    {
        std::vector<unsigned long> values;
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actualType,
                               &format, &count, &after, &data) == Success &&
            data != nullptr) {
            if (format == 32) {
                const auto *longs = reinterpret_cast<const unsigned long *>(data);
                values.assign(longs, longs + count);
            }
            XFree(data);
        }
        return values;
    }

    std::optional<qint64> pidOf(Window window) const
    {
        const auto values = cardinals(window, atom("_NET_WM_PID"), XA_CARDINAL);
        if (values.empty() || values.front() == 0) {
            return std::nullopt;
        }
        return static_cast<qint64>(values.front());
    }

    // Every character the layout types in group 1 without AltGr, with whether
    // Shift is needed; the lowest keycode wins so the main block beats the keypad.
    std::unordered_map<char32_t, KeyPlace> layoutChars() const
    {
        std::unordered_map<char32_t, KeyPlace> places;
        int minCode = 0;
        int maxCode = 0;
        XDisplayKeycodes(display, &minCode, &maxCode);
        int perCode = 0;
        KeySym *syms = XGetKeyboardMapping(display, static_cast<KeyCode>(minCode),
                                           maxCode - minCode + 1, &perCode);
        if (syms == nullptr) {
            return places;
        }
        for (int code = minCode; code <= maxCode; ++code) {
            for (int level = 0; level < std::min(perCode, 2); ++level) {
                const KeySym sym = syms[(code - minCode) * perCode + level];
                const char32_t ch = keysymToChar(sym);
                if (ch != 0 && !places.contains(ch)) {
                    places.emplace(ch, KeyPlace{static_cast<KeyCode>(code), level == 1});
                }
            }
        }
        XFree(syms);
        return places;
    }

    void findSpares()
    {
        sparesFound = true;
        int minCode = 0;
        int maxCode = 0;
        XDisplayKeycodes(display, &minCode, &maxCode);
        int perCode = 0;
        KeySym *syms = XGetKeyboardMapping(display, static_cast<KeyCode>(minCode),
                                           maxCode - minCode + 1, &perCode);
        if (syms == nullptr) {
            return;
        }
        // From the top: high keycodes are the least likely to be on a real keyboard.
        for (int code = maxCode; code >= minCode && spares.size() < 64; --code) {
            bool empty = true;
            for (int level = 0; level < perCode; ++level) {
                empty = empty && syms[(code - minCode) * perCode + level] == NoSymbol;
            }
            if (empty) {
                spares.push_back({static_cast<KeyCode>(code), NoSymbol, 0});
            }
        }
        XFree(syms);
    }

    void mapSlot(Slot &slot, KeySym sym)
    {
        // Both levels carry the symbol so that a capital letter is not turned
        // into its lower case by the core protocol's two-level rule.
        KeySym pair[2] = {sym, sym};
        XChangeKeyboardMapping(display, slot.code, 2, pair, 1);
        slot.mapped = sym;
    }

    void restoreSlots()
    {
        bool changed = false;
        for (Slot &slot : spares) {
            if (slot.mapped != NoSymbol) {
                mapSlot(slot, NoSymbol);
                changed = true;
            }
        }
        if (changed) {
            XSync(display, False);
        }
    }

    void tap(KeyCode code)
    {
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
    }

    // Maps the keysyms of `wanted` that have no slot yet, evicting the least
    // recently used spares first, then waits once for clients to see the change.
    void mapChars(const std::vector<KeySym> &wanted)
    {
        bool remapped = false;
        for (KeySym sym : wanted) {
            const bool present = std::any_of(spares.begin(), spares.end(),
                                             [sym](const Slot &s) { return s.mapped == sym; });
            if (present) {
                continue;
            }
            Slot *victim = nullptr;
            for (Slot &slot : spares) {
                const bool keep =
                    std::find(wanted.begin(), wanted.end(), slot.mapped) != wanted.end();
                if (!keep && (victim == nullptr || slot.lastUse < victim->lastUse)) {
                    victim = &slot;
                }
            }
            if (victim == nullptr) {
                break;
            }
            if (victim->lastUse > settledAt) {
                // A key typed on this slot since the last pause may not have been
                // read yet; remapping now could change what it types.
                XSync(display, False);
                std::this_thread::sleep_for(2 * remapSettle);
                settledAt = useCounter;
            }
            mapSlot(*victim, sym);
            remapped = true;
        }
        if (remapped) {
            XSync(display, False);
            std::this_thread::sleep_for(remapSettle);
            settledAt = useCounter;
        }
    }

    std::optional<KeyCode> slotFor(KeySym sym)
    {
        for (Slot &slot : spares) {
            if (slot.mapped == sym) {
                slot.lastUse = ++useCounter;
                return slot.code;
            }
        }
        return std::nullopt;
    }
};

X11KeystrokeSender::X11KeystrokeSender(QByteArray displayName)
    : m_displayName(std::move(displayName))
{
}

X11KeystrokeSender::~X11KeystrokeSender() = default;

X11KeystrokeSender::Connection *X11KeystrokeSender::connection()
{
    if (!m_opened) {
        m_opened = true;
        XSetErrorHandler(ignoreXError);
        Display *display =
            XOpenDisplay(m_displayName.isEmpty() ? nullptr : m_displayName.constData());
        if (display != nullptr) {
            m_connection = std::make_unique<Connection>();
            m_connection->display = display;
            int eventBase = 0;
            int errorBase = 0;
            int major = 0;
            int minor = 0;
            m_connection->hasXTest =
                XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor) != 0;
        }
    }
    return m_connection.get();
}

std::optional<qint64> X11KeystrokeSender::frontmostPid()
{
    Connection *c = connection();
    if (c == nullptr) {
        return std::nullopt;
    }
    const auto active =
        c->cardinals(DefaultRootWindow(c->display), c->atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
    if (active.empty() || active.front() == 0) {
        return std::nullopt;
    }
    return c->pidOf(active.front());
}

void X11KeystrokeSender::activatePid(qint64 pid)
{
    Connection *c = connection();
    if (c == nullptr || pid <= 0) {
        return;
    }
    const Window root = DefaultRootWindow(c->display);
    auto clients = c->cardinals(root, c->atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
    if (clients.empty()) {
        clients = c->cardinals(root, c->atom("_NET_CLIENT_LIST"), XA_WINDOW);
    }
    // Topmost first: the window the user saw last of that application.
    for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
        if (c->pidOf(*it) != pid) {
            continue;
        }
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = *it;
        event.xclient.message_type = c->atom("_NET_ACTIVE_WINDOW");
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // from a pager: not subject to focus-stealing rules
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(c->display, root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XSync(c->display, False);
        return;
    }
}

void X11KeystrokeSender::typeText(const QString &text)
{
    Connection *c = connection();
    if (c == nullptr || !c->hasXTest || text.isEmpty()) {
        return;
    }
    const auto places = c->layoutChars();
    const KeyCode shiftCode = XKeysymToKeycode(c->display, XK_Shift_L);
    const KeyCode returnCode = XKeysymToKeycode(c->display, XK_Return);
    const KeyCode tabCode = XKeysymToKeycode(c->display, XK_Tab);

    const QList<uint> chars = text.toUcs4();
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const char32_t ch = chars[i];
        if (ch == u'\n' || ch == u'\r') {
            // A CR LF pair is one line break.
            if (ch == u'\r' && i + 1 < chars.size() && chars[i + 1] == u'\n') {
                continue;
            }
            c->tap(returnCode);
            continue;
        }
        if (ch == u'\t') {
            c->tap(tabCode);
            continue;
        }
        if (isControl(ch)) {
            continue; // control characters have no key to type
        }
        if (const auto place = places.find(ch); place != places.end()) {
            if (place->second.shift) {
                XTestFakeKeyEvent(c->display, shiftCode, True, CurrentTime);
                c->tap(place->second.code);
                XTestFakeKeyEvent(c->display, shiftCode, False, CurrentTime);
            } else {
                c->tap(place->second.code);
            }
            continue;
        }
        if (!c->sparesFound) {
            c->findSpares();
        }
        const KeySym sym = charToKeysym(ch);
        auto code = c->slotFor(sym);
        if (!code) {
            // Map this and the following unmapped characters in one go.
            std::vector<KeySym> wanted;
            for (qsizetype j = i; j < chars.size() && wanted.size() < c->spares.size(); ++j) {
                const char32_t next = chars[j];
                if (!isControl(next) && !places.contains(next)) {
                    const KeySym nextSym = charToKeysym(next);
                    if (std::find(wanted.begin(), wanted.end(), nextSym) == wanted.end()) {
                        wanted.push_back(nextSym);
                    }
                }
            }
            c->mapChars(wanted);
            code = c->slotFor(sym);
        }
        if (code) {
            c->tap(*code);
        }
    }
    XSync(c->display, False);
}

void X11KeystrokeSender::pressKey(NamedKey key, KeyModifiers modifiers, int count)
{
    Connection *c = connection();
    if (c == nullptr || !c->hasXTest) {
        return;
    }
    const KeyCode code = XKeysymToKeycode(c->display, namedKeysym(key));
    if (code == 0) {
        return;
    }
    std::vector<KeyCode> held;
    const std::pair<bool, KeySym> mods[] = {{modifiers.ctrl, XK_Control_L},
                                            {modifiers.shift, XK_Shift_L},
                                            {modifiers.alt, XK_Alt_L},
                                            {modifiers.meta, XK_Super_L}};
    for (const auto &[on, sym] : mods) {
        const KeyCode modCode = on ? XKeysymToKeycode(c->display, sym) : 0;
        if (modCode != 0) {
            XTestFakeKeyEvent(c->display, modCode, True, CurrentTime);
            held.push_back(modCode);
        }
    }
    for (int i = 0; i < count; ++i) {
        c->tap(code);
    }
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        XTestFakeKeyEvent(c->display, *it, False, CurrentTime);
    }
    XSync(c->display, False);
}

bool X11KeystrokeSender::isTrusted()
{
    Connection *c = connection();
    return c != nullptr && c->hasXTest;
}
