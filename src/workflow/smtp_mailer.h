#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>

struct MailServer {
    QString host;
    int port = 587;
    // TLS from the first byte (SMTPS); otherwise STARTTLS when offered.
    bool implicitTls = false;
    // Abandon the session, sending nothing, when it is not encrypted.
    bool requireTls = true;
    // Empty: no login.
    QString username;
    QString password;
    // Certificates of authorities to trust instead of the system's; empty: the system's.
    QString caFile;
    std::chrono::seconds timeout{60};
};

struct MailMessage {
    QString from;
    QStringList to;
    QString subject;
    QString body;
};

// The message in Internet Message Format: a Date header with a numeric zone, a fresh
// Message-ID, UTF-8 text, the body in Base64, the subject as an encoded word when it
// is not plain ASCII. Line breaks in header values are turned into spaces so no value
// can add a header.
QByteArray formatMailMessage(const MailMessage &message, const QDateTime &date);

// Sends one message dated `date`. Blocks (call it off the event loop); server
// certificates are always verified. Returns an error text, empty on success.
QString sendMail(const MailServer &server, const MailMessage &message, const QDateTime &date);
