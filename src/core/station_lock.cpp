#include "core/station_lock.h"

#include <QDir>

StationLock::StationLock(const QString &dataDir)
    : m_dataDir(QDir::cleanPath(dataDir)), m_lock(QDir(m_dataDir).filePath(fileName()))
{
    // A station holds its lock for days; only a holder that no longer runs makes
    // a lock stale, never its age.
    m_lock.setStaleLockTime(0);
}

std::optional<QString> StationLock::acquire()
{
    if (!QDir().mkpath(m_dataDir)) {
        return QStringLiteral("Cannot create the data folder %1.").arg(m_dataDir);
    }
    if (m_lock.tryLock(0)) {
        return std::nullopt;
    }
    if (m_lock.error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host;
        QString app;
        if (m_lock.getLockInfo(&pid, &host, &app)) {
            return QStringLiteral("Another station is running on %1 (pid %2).")
                .arg(m_dataDir)
                .arg(pid);
        }
        return QStringLiteral("Another station is running on %1.").arg(m_dataDir);
    }
    const QString why = m_lock.error() == QLockFile::PermissionError
                            ? QStringLiteral("permission denied")
                            : QStringLiteral("the lock file cannot be created");
    return QStringLiteral("Cannot lock the data folder %1: %2.").arg(m_dataDir, why);
}
