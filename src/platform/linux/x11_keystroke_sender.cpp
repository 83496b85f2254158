#include "platform/linux/x11_keystroke_sender.h"

#include "platform/linux/keysyms.h"

#include <QList>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// Clients translate a key event with the keyboard mapping they hold when they read
// it, and a new mapping reaches them asynchronously. So a key typed right after a
// remap of its keycode can be read with the old mapping: a remap is given this long
// to arrive before the key is typed.
constexpr auto remapSettle = std::chrono::milliseconds(10);
// And a key typed shortly before its keycode is remapped can be read with the new
// mapping by a client that is behind with its events (a busy machine): the key is
// given this long to be read before its keycode changes.
constexpr auto keySettle = std::chrono::milliseconds(100);

using SteadyTime = std::chrono::steady_clock::time_point;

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

struct KeyPlace {
    KeyCode code = 0;
    bool shift = false;
};

} // namespace

struct X11KeystrokeSender::Connection {
    Display *display = nullptr;
    bool hasXTest = false;

    X11KeystrokeSender::Pause pause;
    // Key events sent so far (taps of any key).
    quint64 keysTyped = 0;

    // Spare keycodes (no symbols on the layout), what we mapped onto them, and when
    // a key was last typed on them and they were last remapped.
    struct Slot {
        KeyCode code;
        KeySym mapped;
        SteadyTime tapped;
        SteadyTime remapped;
    };
    std::vector<Slot> spares;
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
                spares.push_back({static_cast<KeyCode>(code), NoSymbol, {}, {}});
            }
        }
        XFree(syms);
    }

    // The one rule for spare slots: a slot changes (its mapping, or a key typed on it)
    // only once clients have had time to read its previous change. The requests are
    // sent first, so the whole pause counts; one pause covers every slot changed
    // before it, so a run of remaps or taps waits once.
    void settle(const SteadyTime &previous, std::chrono::milliseconds time)
    {
        if (std::chrono::steady_clock::now() < previous + time) {
            XSync(display, False);
            pause(time, keysTyped);
        }
    }

    void remapSlot(Slot &slot, KeySym sym)
    {
        settle(slot.tapped, keySettle);
        // Both levels carry the symbol so that a capital letter is not turned
        // into its lower case by the core protocol's two-level rule.
        KeySym pair[2] = {sym, sym};
        XChangeKeyboardMapping(display, slot.code, 2, pair, 1);
        slot.mapped = sym;
        slot.remapped = std::chrono::steady_clock::now();
    }

    void tapSlot(Slot &slot)
    {
        settle(slot.remapped, remapSettle);
        tap(slot.code);
        slot.tapped = std::chrono::steady_clock::now();
    }

    void restoreSlots()
    {
        for (Slot &slot : spares) {
            if (slot.mapped != NoSymbol) {
                remapSlot(slot, NoSymbol);
            }
        }
        XSync(display, False);
    }

    void tap(KeyCode code)
    {
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        ++keysTyped;
    }

    Slot *slotMapped(KeySym sym)
    {
        const auto found = std::find_if(spares.begin(), spares.end(),
                                        [sym](const Slot &s) { return s.mapped == sym; });
        return found == spares.end() ? nullptr : &*found;
    }

    // The slot typing `sym`, mapping it when there is none: onto the slot typed on
    // least recently whose symbol is not among `upcoming` (the symbols the text needs
    // next). Null only when there are no spare keycodes.
    Slot *slotFor(KeySym sym, const std::vector<KeySym> &upcoming)
    {
        if (Slot *slot = slotMapped(sym)) {
            return slot;
        }
        Slot *victim = nullptr;
        for (Slot &slot : spares) {
            const bool needed =
                std::find(upcoming.begin(), upcoming.end(), slot.mapped) != upcoming.end();
            if (!needed && (victim == nullptr || slot.tapped < victim->tapped)) {
                victim = &slot;
            }
        }
        if (victim != nullptr) {
            remapSlot(*victim, sym);
        }
        return victim;
    }
};

X11KeystrokeSender::X11KeystrokeSender(QByteArray displayName, Pause pause)
    : m_displayName(std::move(displayName)), m_pause(std::move(pause))
{
    if (!m_pause) {
        m_pause = [](std::chrono::milliseconds time, quint64) {
            std::this_thread::sleep_for(time);
        };
    }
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
            m_connection->pause = m_pause;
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
        if (c->slotMapped(sym) == nullptr) {
            // Map this and the following unmapped characters in one go, so that
            // their remaps share one pause.
            std::vector<KeySym> upcoming;
            for (qsizetype j = i; j < chars.size() && upcoming.size() < c->spares.size(); ++j) {
                const char32_t next = chars[j];
                if (!isControl(next) && !places.contains(next)) {
                    const KeySym nextSym = charToKeysym(next);
                    if (std::find(upcoming.begin(), upcoming.end(), nextSym) == upcoming.end()) {
                        upcoming.push_back(nextSym);
                    }
                }
            }
            for (KeySym next : upcoming) {
                c->slotFor(next, upcoming);
            }
        }
        if (Connection::Slot *slot = c->slotMapped(sym)) {
            c->tapSlot(*slot);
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
    const KeyCode code = XKeysymToKeycode(c->display, keysyms::ofNamedKey(key));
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

QCoro::Task<std::optional<QString>> X11KeystrokeSender::type(QList<KeyInput> inputs)
{
    if (!isTrusted()) {
        co_return m_connection
            ? QStringLiteral("The X server offers no XTEST extension to type with")
            : QStringLiteral("No X11 display to type into (DISPLAY is not set or cannot be "
                             "opened)");
    }
    for (const KeyInput &input : inputs) {
        if (const auto *text = std::get_if<QString>(&input)) {
            typeText(*text);
        } else {
            const NamedKeyPress &press = std::get<NamedKeyPress>(input);
            pressKey(press.key, press.modifiers, press.count);
        }
    }
    co_return std::nullopt;
}

bool X11KeystrokeSender::isTrusted()
{
    Connection *c = connection();
    return c != nullptr && c->hasXTest;
}
