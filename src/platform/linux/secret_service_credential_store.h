#pragma once

#include "platform/credential_store.h"

#include <QSet>
#include <QString>

#include <chrono>
#include <functional>

namespace QKeychain {
class Job;
}

// Credentials in the desktop's Secret Service (GNOME Keyring, KWallet) through
// qtkeychain. Calls block the caller until the service answered; the keychain
// jobs run on a thread of their own, so the caller's event loop is not re-entered
// while it waits. Values read or written are remembered for the run.
//
// When the service cannot be reached (no session bus, no keyring, an error or a
// time-out), the store keeps credentials in memory for the rest of the run and
// reports this once through the warning sink. Nothing is ever written to disk in
// the clear, and no secret is ever part of a warning.
class SecretServiceCredentialStore final : public CredentialStore {
public:
    using WarningSink = std::function<void(const QString &message)>;

    explicit SecretServiceCredentialStore(
        WarningSink warn, QString service = QStringLiteral("Tarnwick Videzer"),
        std::chrono::milliseconds timeout = std::chrono::seconds(20));

    QString read(const QString &key) override;
    void write(const QString &key, const QString &value) override;
    void remove(const QString &key) override;

    // False once the store fell back to memory for this run.
    bool keepsSecretsAcrossRuns() const override { return !m_inMemoryOnly; }

private:
    enum class JobKind { Read, Write, Delete };
    struct Outcome {
        bool ok = false;
        bool missing = false; // the service answered that no such entry exists
        QString text;
        QString error;
    };

    static QKeychain::Job *makeJob(JobKind kind, const QString &service, const QString &value);
    Outcome run(JobKind kind, const QString &key, const QString &value = QString()) const;
    void fallBack(const QString &reason);

    WarningSink m_warn;
    QString m_service;
    std::chrono::milliseconds m_timeout;
    InMemoryCredentialStore m_memory;
    QSet<QString> m_known; // keys whose current value m_memory holds
    bool m_inMemoryOnly = false;
};
