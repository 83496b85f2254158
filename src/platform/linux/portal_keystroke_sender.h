#pragma once

#include "platform/credential_store.h"
#include "platform/keystroke_sender.h"
#include "platform/linux/keysyms.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <coroutine>
#include <deque>
#include <memory>

class PortalSignal;
class QDBusServiceWatcher;

// Types through the desktop portal's remote control of the keyboard
// (org.freedesktop.portal.RemoteDesktop), the way into the applications of a
// Wayland session. The first typing opens a session with the keyboard only: the
// desktop asks the user, and the typing waits for the answer while the loop runs
// on. From version 2 of the interface on, the consent is kept until the user
// revokes it, through a restore token kept in the credential store, so later
// runs start without asking. A refusal, a session the desktop closes or a portal
// that leaves the bus fails the typing that meets it; the next typing asks again.
// The station cannot see other windows here: typing goes wherever the focus is.
class PortalKeystrokeSender final : public QObject, public KeystrokeSender {
    Q_OBJECT

public:
    // Where the restore token is kept in the credential store.
    static const QString restoreTokenKey;

    // `version` is the portal's RemoteDesktop version. Without `credentials` the
    // consent lasts for this run only.
    PortalKeystrokeSender(QDBusConnection bus, uint version, CredentialStore *credentials,
                          QObject *parent = nullptr);
    ~PortalKeystrokeSender() override;

    std::optional<qint64> frontmostPid() override { return focusedWindow; }
    void activatePid(qint64) override {}
    QCoro::Task<std::optional<QString>> type(QList<KeyInput> inputs) override;
    // False from a refusal or a closed session until a session starts again.
    bool isTrusted() override { return !m_refused; }
    TypingRoute route() override { return TypingRoute::remoteDesktop; }

    // Whether a session is started, so that typing goes out without asking.
    bool hasSession() const { return !m_session.isEmpty(); }

private:
    struct Answer;
    struct Turn;

    QCoro::Task<Answer> request(QString method, QVariantList arguments, QVariantMap options,
                                std::chrono::milliseconds limit);
    QCoro::Task<std::optional<QString>> openSession();
    QCoro::Task<std::optional<QString>> startSession(QString restoreToken, bool *tokenFailed);
    QCoro::Task<std::optional<QString>> sendKeys(QList<keysyms::Event> events);
    void sessionClosed(const QString &session);
    void closeSession(const QString &session);
    void endTurn();
    QString requestPath(const QString &token) const;
    CredentialStore &credentials();

    QDBusConnection m_bus;
    uint m_version;
    CredentialStore *m_credentials;
    InMemoryCredentialStore m_runCredentials;
    QDBusServiceWatcher *m_portal;
    // The started session and the watch on its Closed signal; empty when none.
    QString m_session;
    std::unique_ptr<PortalSignal> m_closed;
    bool m_refused = false;
    // Answers to the consent question so far, and the failure of the last one.
    quint64 m_answers = 0;
    std::optional<QString> m_lastAnswer;
    // One typing at a time: whether one runs, and those waiting for their turn.
    bool m_typing = false;
    std::deque<std::coroutine_handle<>> m_waiting;
};
