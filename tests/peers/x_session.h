#pragma once

// A private X server (Xvfb) with a window manager (openbox) for tests and
// benchmarks of keystrokes and window focus, and a window that records the keys
// it receives. Header-only so tests and benchmarks can share it.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QThread>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace vzpeers {

class XSession {
public:
    XSession() = default;
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;
    ~XSession() { stop(); }

    // Starts Xvfb on a free display and openbox on it. Returns false (with the
    // reason in error()) when either cannot run.
    bool start()
    {
        // Xvfb picks the display itself and reports it once it accepts
        // connections: choosing a free number here would race with other test
        // programs doing the same, two of them ending up on one server.
        m_xvfb = newChild();
        m_xvfb->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_xvfb->start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1280x800x24"),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_xvfb->waitForStarted(5000)) {
            m_error = QStringLiteral("Xvfb cannot start");
            return false;
        }
        QByteArray number;
        const QDeadlineTimer listening(20000);
        while (!number.endsWith('\n') && m_xvfb->waitForReadyRead(listening.remainingTime())) {
            number += m_xvfb->readAllStandardOutput();
        }
        if (!number.endsWith('\n')) {
            m_error = QStringLiteral("no X display came up");
            return false;
        }
        m_display = ':' + number.trimmed();
        m_wm = newChild();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
        m_wm->setProcessEnvironment(env);
        m_wm->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_wm->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_wm->waitForStarted(5000)) {
            m_error = QStringLiteral("openbox cannot start");
            return false;
        }
        // The window manager is ready once it announces itself on the root window.
        Display *display = XOpenDisplay(m_display.constData());
        if (display == nullptr) {
            m_error = QStringLiteral("cannot open the display of Xvfb");
            return false;
        }
        const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        const QDeadlineTimer deadline(10000);
        bool ready = false;
        while (!ready && !deadline.hasExpired()) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0;
            unsigned long after = 0;
            unsigned char *data = nullptr;
            XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                               &type, &format, &count, &after, &data);
            ready = count > 0;
            if (data != nullptr) {
                XFree(data);
            }
            if (!ready) {
                QThread::msleep(20);
            }
        }
        // The window manager announces itself before it takes on new windows; a
        // window mapped in between stays unmanaged. Wait until a probe window is
        // managed, mapping it again while it is not.
        if (ready) {
            const Window probe =
                XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
            const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
            ready = false;
            const QDeadlineTimer managed(30000);
            while (!ready && !managed.hasExpired()) {
                XMapWindow(display, probe);
                XSync(display, False);
                for (int i = 0; i < 25 && !ready; ++i) {
                    QThread::msleep(20);
                    Atom type = 0;
                    int format = 0;
                    unsigned long count = 0;
                    unsigned long after = 0;
                    unsigned char *data = nullptr;
                    XGetWindowProperty(display, DefaultRootWindow(display), clientList, 0, 4096,
                                       False, XA_WINDOW, &type, &format, &count, &after, &data);
                    const auto *windows = reinterpret_cast<const unsigned long *>(data);
                    for (unsigned long w = 0; w < count && data != nullptr; ++w) {
                        ready = ready || windows[w] == probe;
                    }
                    if (data != nullptr) {
                        XFree(data);
                    }
                }
                if (!ready) {
                    XUnmapWindow(display, probe);
                    XSync(display, False);
                }
            }
            XDestroyWindow(display, probe);
            XSync(display, False);
        }
        XCloseDisplay(display);
        if (!ready) {
            m_error = QStringLiteral("openbox did not come up");
        }
        return ready;
    }

    void stop()
    {
        for (auto *process : {m_wm.get(), m_xvfb.get()}) {
            if (process != nullptr && process->state() != QProcess::NotRunning) {
                // The whole group: what the process started ends with it.
                const pid_t group = static_cast<pid_t>(process->processId());
                if (::kill(-group, SIGTERM) != 0) {
                    process->terminate();
                }
                if (!process->waitForFinished(3000)) {
                    if (::kill(-group, SIGKILL) != 0) {
                        process->kill();
                    }
                    process->waitForFinished(3000);
                }
            }
        }
        m_wm.reset();
        m_xvfb.reset();
    }

    QByteArray displayName() const { return m_display; }

    // One session for a whole test program, started on first use.
    static XSession &shared()
    {
        if (sharedSession() == nullptr) {
            sharedSession() = new XSession();
            sharedSession()->m_started = sharedSession()->start();
        }
        return *sharedSession();
    }
    // Stops the shared session if one was started; for the test environment's
    // tear-down, which must not start one just to stop it.
    static void stopShared()
    {
        if (sharedSession() != nullptr) {
            sharedSession()->stop();
        }
    }
    bool started() const { return m_started; }
    QString error() const { return m_error; }

private:
    static XSession *&sharedSession()
    {
        static XSession *session = nullptr;
        return session;
    }

    // A child in a process group of its own that is terminated when this
    // process ends, also when it crashes or is killed: a server left behind
    // would hold the output pipe of whoever ran the tests.
    static std::unique_ptr<QProcess> newChild()
    {
        auto process = std::make_unique<QProcess>();
        const pid_t parent = ::getpid();
        process->setChildProcessModifier([parent] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) {
                ::_exit(1);
            }
        });
        return process;
    }

    std::unique_ptr<QProcess> m_xvfb;
    std::unique_ptr<QProcess> m_wm;
    QByteArray m_display;
    QString m_error;
    bool m_started = false;
};

// A top-level window claiming process id `pid` that records what is typed into
// it: characters as text, other keys as <mods-Name>, e.g. <S-ISO_Left_Tab>.
// Like a real application it reads its events as they come, on a thread of
// its own; XInitThreads() must have been called before any other Xlib call.
class KeyTarget {
public:
    KeyTarget(const QByteArray &displayName, qint64 pid, const char *title = "key target")
    {
        m_display = XOpenDisplay(displayName.constData());
        if (m_display == nullptr) {
            return;
        }
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 10, 10, 400, 300, 0,
                                       0, 0xffffff);
        const unsigned long pidValue = static_cast<unsigned long>(pid);
        XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_PID", False),
                        XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&pidValue), 1);
        XStoreName(m_display, m_window, title);
        XWMHints hints{};
        hints.flags = InputHint;
        hints.input = True;
        XSetWMHints(m_display, m_window, &hints);
        XSelectInput(m_display, m_window, KeyPressMask | StructureNotifyMask | FocusChangeMask);
        // Xlib makes the connection use XKB, and then no core MappingNotify
        // arrives: without XKB's own notifications the keymap read at the first
        // key press stays in use, and keys on keycodes remapped later read wrong.
        int opcode = 0;
        int xkbError = 0;
        int major = XkbMajorVersion;
        int minor = XkbMinorVersion;
        if (XkbQueryExtension(m_display, &opcode, &m_xkbEventBase, &xkbError, &major, &minor)) {
            const unsigned int keymapEvents = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
            XkbSelectEvents(m_display, XkbUseCoreKbd, keymapEvents, keymapEvents);
        } else {
            m_xkbEventBase = -1;
        }
        XMapWindow(m_display, m_window);
        XSync(m_display, False);
        m_reader = std::thread([this] { readEvents(); });
        waitFor([this] { return m_mapped; }, 15000);
    }
    ~KeyTarget()
    {
        if (m_display == nullptr) {
            return;
        }
        m_stop = true;
        m_reader.join();
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    KeyTarget(const KeyTarget &) = delete;
    KeyTarget &operator=(const KeyTarget &) = delete;

    bool isValid() const { return m_display != nullptr && m_mapped; }

    // Waits until `done` holds or `timeoutMs` passes; returns `done()`.
    template <typename Done> bool waitFor(Done done, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!locked(done)) {
            if (deadline.hasExpired()) {
                return false;
            }
            QThread::msleep(5);
        }
        return true;
    }

    // Everything received until `expected` arrived or the time ran out.
    QString receive(const QString &expected, int timeoutMs = 10000)
    {
        waitFor([&] { return m_text.size() >= expected.size(); }, timeoutMs);
        QThread::msleep(50);
        return take();
    }

    // How many characters have arrived and not been taken yet.
    qsizetype pending()
    {
        std::lock_guard lock(m_mutex);
        return m_text.size();
    }

    QString take()
    {
        std::lock_guard lock(m_mutex);
        QString text = m_text;
        m_text.clear();
        return text;
    }

    bool hasFocus()
    {
        std::lock_guard lock(m_mutex);
        return m_focused;
    }

private:
    template <typename F> bool locked(F f)
    {
        std::lock_guard lock(m_mutex);
        return f();
    }

    void readEvents()
    {
        while (!m_stop) {
            if (XPending(m_display) == 0) {
                pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
                poll(&fd, 1, 10);
                continue;
            }
            XEvent event;
            XNextEvent(m_display, &event);
            std::lock_guard lock(m_mutex);
            handle(event);
        }
    }

    void handle(XEvent &event)
    {
        if (event.type == m_xkbEventBase) {
            auto &xkb = reinterpret_cast<XkbEvent &>(event);
            if (xkb.any.xkb_type == XkbMapNotify || xkb.any.xkb_type == XkbNewKeyboardNotify) {
                XkbRefreshKeyboardMapping(&xkb.map);
            }
            return;
        }
        switch (event.type) {
        case MapNotify:
            m_mapped = true;
            break;
        case FocusIn:
            m_focused = true;
            break;
        case FocusOut:
            m_focused = false;
            break;
        case MappingNotify:
            XRefreshKeyboardMapping(&event.xmapping);
            break;
        case KeyPress:
            record(event.xkey);
            break;
        default:
            break;
        }
    }
    void record(XKeyEvent &key)
    {
        char buffer[32];
        KeySym sym = NoSymbol;
        XLookupString(&key, buffer, sizeof buffer, &sym, nullptr);
        if (IsModifierKey(sym)) {
            return;
        }
        const bool commandMods = (key.state & (ControlMask | Mod1Mask | Mod4Mask)) != 0;
        char32_t ch = 0;
        if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff)) {
            ch = static_cast<char32_t>(sym);
        } else if ((sym & 0xff000000UL) == 0x01000000UL) {
            ch = static_cast<char32_t>(sym & 0xffffffUL);
        } else if (sym == XK_Return && !commandMods && (key.state & ShiftMask) == 0) {
            ch = u'\n';
        }
        if (ch != 0 && !commandMods) {
            m_text += QString::fromUcs4(&ch, 1);
            return;
        }
        QString mods;
        if (key.state & ControlMask) {
            mods += QStringLiteral("C-");
        }
        if (key.state & ShiftMask) {
            mods += QStringLiteral("S-");
        }
        if (key.state & Mod1Mask) {
            mods += QStringLiteral("A-");
        }
        if (key.state & Mod4Mask) {
            mods += QStringLiteral("M-");
        }
        const char *name = XKeysymToString(sym);
        m_text += u'<' + mods + QString::fromLatin1(name != nullptr ? name : "?") + u'>';
    }

    Display *m_display = nullptr;
    Window m_window = 0;
    int m_xkbEventBase = -1;
    std::thread m_reader;
    std::atomic<bool> m_stop = false;
    std::mutex m_mutex;
    bool m_mapped = false;
    bool m_focused = false;
    QString m_text;
};

} // namespace vzpeers
