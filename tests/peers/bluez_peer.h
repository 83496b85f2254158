#pragma once

#include "support/test_env.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <optional>

namespace vztest {

// The fake BlueZ of tests/peers, on the test's private bus.
class BluezPeer {
public:
    explicit BluezPeer(const QString &busAddress, const QStringList &options = {})
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(
            QStringLiteral("/usr/bin/python3"),
            QStringList{sourcePath(QStringLiteral("tests/peers/fake_bluez.py")), busAddress} +
                options);
        m_ready = waitForLine(QStringLiteral("ready"), std::chrono::seconds(20)).has_value();
    }
    ~BluezPeer()
    {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    bool isReady() const { return m_ready; }

    void send(const QString &line) { m_process.write((line + u'\n').toUtf8()); }
    // Runs a command and waits for the line that says it is done.
    bool run(const QString &command, const QString &done)
    {
        send(command);
        return waitForLine(done).has_value();
    }
    // What is registered with it: "state APP ADVERTISEMENT", 1 or 0 each.
    QString state()
    {
        send(QStringLiteral("state"));
        return waitForLine(QStringLiteral("state")).value_or(QString());
    }
    // How many replies came to calls it sent wanting none.
    QString unrequested()
    {
        send(QStringLiteral("unrequested"));
        return waitForLine(QStringLiteral("unrequested")).value_or(QString());
    }

    // A write command, which wants no reply, as phones send scans.
    void write(const QString &device, const QByteArray &bytes)
    {
        send(QStringLiteral("write %1 %2").arg(device, QString::fromLatin1(bytes.toHex())));
    }
    // A write request, answered "wrote" once the station took it.
    void request(const QString &device, const QByteArray &bytes)
    {
        send(QStringLiteral("request %1 %2").arg(device, QString::fromLatin1(bytes.toHex())));
    }
    void writeFile(const QString &device, const QString &path)
    {
        m_process.write(QStringLiteral("writefile %1 %2\n").arg(device, path).toUtf8());
    }

    // Waits for the next line beginning with `prefix`, consuming it and the lines before.
    std::optional<QString> waitForLine(const QString &prefix,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::optional<QString> found;
        waitUntil(
            [&] {
                while (m_process.canReadLine()) {
                    m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
                    m_seen.append(m_lines.last());
                }
                while (!m_lines.isEmpty()) {
                    const QString line = m_lines.takeFirst();
                    if (line.startsWith(prefix)) {
                        found = line;
                        return true;
                    }
                }
                return false;
            },
            timeout);
        return found;
    }

    // Lines seen so far that begin with `prefix`, consumed or not.
    qsizetype seen(const QString &prefix) const
    {
        return std::count_if(m_seen.cbegin(), m_seen.cend(),
                             [&](const QString &line) { return line.startsWith(prefix); });
    }

private:
    QProcess m_process;
    QStringList m_lines;
    QStringList m_seen;
    bool m_ready = false;
};

} // namespace vztest
