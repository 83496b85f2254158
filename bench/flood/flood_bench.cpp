// The headless station under a low open-file limit while one client holds
// thousands of idle connections and a phone posts scans on new connections.
// Prints, per program: scans answered, their latency, the station's CPU time
// against the wall time, and its open descriptors before, during and after.
//
// Usage: bench_flood [--limit N] [--idle N] [--scans N] [PROGRAM...]
//   PROGRAM defaults to the Tarnwick_Videzer of this build; give a second one
//   (an earlier build) to compare in the same run.
#include "core/base/station_paths.h"
#include "core/videzer_database.h"
#include "peers/idle_flood.h"
#include "support/process_stats.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

struct Options {
    int limit = 128;
    int idle = 5000;
    int scans = 20;
    QStringList programs;
};

// Milliseconds until the scan was answered 200, or -1 when it was not within 10 s.
qint64 postScan(quint16 port, int i)
{
    QElapsedTimer took;
    took.start();
    const QByteArray body = R"({"batchName":"Default","rawValue":"bench-)" + QByteArray::number(i) +
                            R"(","symbology":"QR","deviceName":"Phone"})";
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(10000)) {
        return -1;
    }
    socket.write("POST /api/scans HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray reply;
    const QDeadlineTimer deadline(10000);
    while (!reply.contains("\r\n\r\n") && !deadline.hasExpired() &&
           socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
        reply += socket.readAll();
    }
    return reply.startsWith("HTTP/1.1 200") ? took.elapsed() : -1;
}

void run(const QString &program, const Options &options)
{
    QTemporaryDir home;
    QProcess station;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VIDEZER_HOME"), home.path());
    env.insert(QStringLiteral("TEMP"), home.path());
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    station.setProcessEnvironment(env);
    const rlim_t limit = static_cast<rlim_t>(options.limit);
    station.setChildProcessModifier([limit] {
        const rlimit files{limit, limit};
        ::setrlimit(RLIMIT_NOFILE, &files);
    });
    {
        // Port 0: the system chooses a free one, and the station says which.
        VidezerDatabase db(StationPaths::under(home.path()).databaseFile());
        db.open();
        db.setSetting(QStringLiteral("port"), QStringLiteral("0"));
    }
    station.start(program, {});
    QByteArray out;
    quint16 port = 0;
    const QDeadlineTimer startDeadline(30000);
    static const QRegularExpression listening(QStringLiteral(R"(Listening on :(\d+))"));
    while (port == 0 && !startDeadline.hasExpired() && station.waitForReadyRead(1000)) {
        out += station.readAllStandardOutput();
        const auto m = listening.match(QString::fromUtf8(out));
        if (m.hasMatch()) {
            port = static_cast<quint16>(m.captured(1).toUInt());
        }
    }
    if (port == 0) {
        std::printf("%s: did not start\n%s\n", qPrintable(program), out.constData());
        return;
    }
    const qint64 pid = station.processId();
    const qsizetype fdBefore = vzproc::openDescriptorCount(pid);
    const qint64 cpuBefore = vzproc::cpuMilliseconds(pid);
    QElapsedTimer wall;
    wall.start();

    vzpeers::IdleFlood flood(port, options.idle);
    std::vector<qint64> latencies;
    int lost = 0;
    for (int i = 0; i < options.scans; ++i) {
        const qint64 ms = postScan(port, i);
        if (ms < 0) {
            ++lost;
        } else {
            latencies.push_back(ms);
        }
        QThread::msleep(100);
    }
    const qsizetype fdDuring = vzproc::openDescriptorCount(pid);
    const qint64 cpuMs = vzproc::cpuMilliseconds(pid) - cpuBefore;
    const qint64 wallMs = wall.elapsed();
    const int opened = flood.size();
    flood.close();
    QDeadlineTimer settle(20000);
    while (vzproc::openDescriptorCount(pid) > fdBefore && !settle.hasExpired()) {
        QThread::msleep(50);
    }
    const qsizetype fdAfter = vzproc::openDescriptorCount(pid);
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) {
        return latencies.empty() ? -1LL
                                 : static_cast<long long>(
                                       latencies[static_cast<size_t>(q * (latencies.size() - 1))]);
    };
    std::printf("%s\n  limit %d, %d idle connections opened: %d of %d scans answered "
                "(median %lld ms, slowest %lld ms)\n"
                "  station CPU %lld ms in %lld ms wall; descriptors %lld before, %lld during, "
                "%lld after\n",
                qPrintable(program), options.limit, opened, options.scans - lost, options.scans,
                at(0.5), at(1.0), static_cast<long long>(cpuMs), static_cast<long long>(wallMs),
                static_cast<long long>(fdBefore), static_cast<long long>(fdDuring),
                static_cast<long long>(fdAfter));
    std::fflush(stdout);
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    if (!station.waitForFinished(10000)) {
        station.kill();
        station.waitForFinished();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The flood itself needs descriptors.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    Options options;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--limit") && i + 1 < args.size()) {
            options.limit = args[++i].toInt();
        } else if (args[i] == QLatin1String("--idle") && i + 1 < args.size()) {
            options.idle = args[++i].toInt();
        } else if (args[i] == QLatin1String("--scans") && i + 1 < args.size()) {
            options.scans = args[++i].toInt();
        } else {
            options.programs << args[i];
        }
    }
    if (options.programs.isEmpty()) {
        options.programs << QStringLiteral(VZ_BINARY_DIR "/Tarnwick_Videzer");
    }
    for (const QString &program : options.programs) {
        run(program, options);
    }
    return 0;
}
