#pragma once

// The stand-in desktop portal of fake_portal.py, run on a private bus, for tests
// and benchmarks of typing through the portal. Header-only so both can share it.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

namespace vzpeers {

class PortalPeer {
public:
    // `script` is the path of fake_portal.py; `options` its command-line options.
    PortalPeer(const QString &script, const QString &busAddress, const QStringList &options = {})
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        QStringList{script, busAddress} + options);
        m_ready = waitForLine(QStringLiteral("ready"), std::chrono::seconds(20));
        m_seen.clear();
    }
    ~PortalPeer() { stop(); }
    PortalPeer(const PortalPeer &) = delete;
    PortalPeer &operator=(const PortalPeer &) = delete;

    bool isReady() const { return m_ready; }

    void command(const QString &line)
    {
        m_process.write(line.toUtf8() + '\n');
        m_process.waitForBytesWritten(1000);
    }

    // Ends the portal: it leaves the bus.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning) {
            return;
        }
        command(QStringLiteral("quit"));
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Every line printed since the last call: waits until the portal has printed
    // all it did before this call (the events the station waited for included).
    QStringList recorded(std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        command(QStringLiteral("sync"));
        waitForLine(QStringLiteral("synced"), timeout);
        QStringList lines = m_seen;
        m_seen.clear();
        lines.removeAll(QStringLiteral("synced"));
        return lines;
    }

    // Runs the event loop until a line equal to `line` arrives (it stays in what
    // recorded() answers next); false when the time runs out.
    bool waitForLine(const QString &line,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        const QDeadlineTimer deadline(timeout);
        while (true) {
            while (m_process.canReadLine()) {
                const QString read = QString::fromUtf8(m_process.readLine()).trimmed();
                m_seen.append(read);
                if (read == line) {
                    return true;
                }
            }
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            m_process.waitForReadyRead(2);
        }
    }

private:
    QProcess m_process;
    QStringList m_seen;
    bool m_ready = false;
};

} // namespace vzpeers
