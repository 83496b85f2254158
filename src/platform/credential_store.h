#pragma once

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
};
