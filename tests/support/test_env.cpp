#include "support/test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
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

} // namespace vztest
