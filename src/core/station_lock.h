#pragma once

#include <QLockFile>
#include <QString>

#include <optional>

// The claim of one station process on its data folder. A second station on the
// same folder would write the same database behind the first one's back, so only
// the holder of this lock may run the station or change stored data. A lock left
// by a process that has ended (killed, crashed) is taken over.
class StationLock {
public:
    explicit StationLock(const QString &dataDir);
    StationLock(const StationLock &) = delete;
    StationLock &operator=(const StationLock &) = delete;

    // Takes the lock, creating the data folder when missing. Returns why not:
    // "Another station is running on <folder> (pid N)." when a live process
    // holds it, or the file system's reason.
    std::optional<QString> acquire();

    static QString fileName() { return QStringLiteral("station.lock"); }

private:
    QString m_dataDir;
    QLockFile m_lock;
};
