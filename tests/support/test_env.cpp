#include "support/test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

namespace vztest {

bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QString sourcePath(const QString &relative)
{
    return QStringLiteral(VZ_SOURCE_DIR "/") + relative;
}

QString binaryPath(const QString &relative)
{
    return QStringLiteral(VZ_BINARY_DIR "/") + relative;
}

QString fixturePath(const QString &name)
{
    return QStringLiteral(VZ_SOURCE_DIR "/tests/fixtures/") + name;
}

QString testCertificates()
{
    static const QTemporaryDir folder;
    static const bool made =
        QProcess::execute(sourcePath(QStringLiteral("tests/peers/make_test_ca.sh")),
                          {folder.path()}) == 0;
    return made ? folder.path() : QString();
}

bool requirementsEnforced()
{
    const QByteArray ci = qgetenv("CI").toLower();
    return ci == "true" || ci == "1";
}

std::optional<quint16> waitForListeningPort(QProcess &process, QString &output,
                                            std::chrono::milliseconds timeout)
{
    static const QRegularExpression listening(QStringLiteral(R"(^Listening on :(\d+)$)"),
                                              QRegularExpression::MultilineOption);
    std::optional<quint16> port;
    waitUntil(
        [&] {
            output += QString::fromUtf8(process.readAllStandardOutput());
            const QRegularExpressionMatch m = listening.match(output);
            if (m.hasMatch()) {
                port = static_cast<quint16>(m.captured(1).toUInt());
            }
            return port.has_value() || process.state() == QProcess::NotRunning;
        },
        timeout);
    return port;
}

} // namespace vztest
