#pragma once

#include "platform/credential_store.h"
#include "platform/keystroke_sender.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QObject>
#include <QProcessEnvironment>

#include <memory>

class PortalKeystrokeSender;
class X11KeystrokeSender;

// Whether the environment describes a Wayland session: XDG_SESSION_TYPE says so,
// or, where it is not set, WAYLAND_DISPLAY is.
bool isWaylandSession(const QProcessEnvironment &environment);

// The keystroke sender that reaches the applications of this desktop: on a
// Wayland session whose desktop portal offers remote control of a keyboard, the
// portal; otherwise (an X11 session, or Wayland without it) XTEST. The portal is
// asked once, when this is made, without waiting for it: until it answers, XTEST
// serves, and a typing waits for the answer.
class KeystrokeSenderChoice final : public QObject, public KeystrokeSender {
    Q_OBJECT

public:
    // `bus` is the session bus; `credentials` keeps the portal's restore token;
    // `x11Display` empty means $DISPLAY.
    KeystrokeSenderChoice(const QProcessEnvironment &environment, QDBusConnection bus,
                          CredentialStore *credentials, QByteArray x11Display = {},
                          QObject *parent = nullptr);
    ~KeystrokeSenderChoice() override;

    bool isDecided() const { return m_decided; }
    // Waits until the choice is made.
    QCoro::Task<> decided();

    std::optional<qint64> frontmostPid() override { return current().frontmostPid(); }
    void activatePid(qint64 pid) override { current().activatePid(pid); }
    QCoro::Task<std::optional<QString>> type(QList<KeyInput> inputs) override;
    bool isTrusted() override { return current().isTrusted(); }
    TypingRoute route() override { return current().route(); }

signals:
    void decision();

private:
    QCoro::Task<> askPortal(QDBusConnection bus, CredentialStore *credentials);
    void decide();
    KeystrokeSender &current();

    std::unique_ptr<X11KeystrokeSender> m_x11;
    std::unique_ptr<PortalKeystrokeSender> m_portal;
    bool m_decided = false;
};
