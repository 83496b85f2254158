#pragma once

#include <QHash>
#include <QString>

// The platform's secure store for secrets (OAuth client secret, refresh token,
// mail passwords). Secrets never go to the settings table, a log or a file.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The stored secret, or an empty text when there is none.
    virtual QString read(const QString &key) = 0;
    virtual void write(const QString &key, const QString &value) = 0;
    virtual void remove(const QString &key) = 0;
    // Whether what is written now is still there for the next run of the
    // station; false while secrets are kept in this process only.
    virtual bool keepsSecretsAcrossRuns() const = 0;
};

// Keeps secrets in this process only; they are gone when it ends. Used for tests
// and where no secure store can be reached.
class InMemoryCredentialStore final : public CredentialStore {
public:
    QString read(const QString &key) override { return m_secrets.value(key); }
    void write(const QString &key, const QString &value) override { m_secrets.insert(key, value); }
    void remove(const QString &key) override { m_secrets.remove(key); }
    bool keepsSecretsAcrossRuns() const override { return false; }
    bool contains(const QString &key) const { return m_secrets.contains(key); }

private:
    QHash<QString, QString> m_secrets;
};
