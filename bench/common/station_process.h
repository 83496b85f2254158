#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// The built station executable run headless on its own data folder, as a user
// starts it: for benchmarks that measure the program end to end.
class StationProcess {
public:
    // `home` becomes VIDEZER_HOME; its data/videzer.db is created (or kept when
    // present) with the port setting set to a free loopback port.
    StationProcess(QString executable, QString home);
    ~StationProcess();

    quint16 port() const { return m_port; }
    // The running station's process id, or 0.
    qint64 pid() const { return m_pid; }
    // Starts the executable; returns the milliseconds from the start until the
    // first answered GET /api/ping, or a negative value when it never answered.
    double startAndTimeFirstAnswer(int timeoutMs = 60000);
    // Ends it with SIGTERM and returns its peak resident size in MiB.
    double stopAndPeakMiB();

private:
    QString m_executable;
    QString m_home;
    quint16 m_port = 0;
    qint64 m_pid = 0;
};

// A free TCP port on the loopback interface at the moment of the call.
quint16 freeLoopbackPort();
