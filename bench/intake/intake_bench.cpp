// HTTP intake throughput and latency of the built station under wrk, and the
// cost of addScan as a batch grows. Prints its figures; run from the build folder:
//   ninja bench_intake && ./bench/intake/bench_intake [--seconds N] [--before EXECUTABLE]
//       [--rounds N]
// Each station executable runs headless on a fresh data folder (only its port
// is set); with --before, that executable is measured first in the same run,
// and with --rounds the two take turns that many times, so that a change in the
// machine's load falls on both.
#include "core/app_state.h"
#include "station_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct WrkFigures {
    double requestsPerSecond = 0;
    QString p50;
    QString p99;
    QString refused; // non-2xx answers
    QString socketErrors;
};

QString capture(const QString &text, const QString &pattern)
{
    const QRegularExpressionMatch m = QRegularExpression(pattern).match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

// Runs wrk with one thread against the station in another process.
WrkFigures runWrk(quint16 port, const QString &path, int connections, int seconds,
                  const QString &script = {}, const QString &scriptArg = {})
{
    QStringList args{QStringLiteral("-t1"), QStringLiteral("-c%1").arg(connections),
                     QStringLiteral("-d%1s").arg(seconds), QStringLiteral("--latency")};
    if (!script.isEmpty()) {
        args << QStringLiteral("-s") << script;
    }
    args << QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
    if (!scriptArg.isEmpty()) {
        args << QStringLiteral("--") << scriptArg;
    }
    QProcess wrk;
    wrk.setProcessChannelMode(QProcess::MergedChannels);
    wrk.start(QStringLiteral("wrk"), args);
    wrk.waitForFinished(-1);
    const QString text = QString::fromUtf8(wrk.readAll());
    WrkFigures f;
    f.requestsPerSecond = capture(text, QStringLiteral(R"(Requests/sec:\s+([\d.]+))")).toDouble();
    f.p50 = capture(text, QStringLiteral(R"(\n\s+50%\s+(\S+))"));
    f.p99 = capture(text, QStringLiteral(R"(\n\s+99%\s+(\S+))"));
    f.refused = capture(text, QStringLiteral(R"(Non-2xx or 3xx responses:\s+(\d+))"));
    f.socketErrors = capture(text, QStringLiteral(R"(Socket errors:\s+([^\n]+))"));
    if (f.requestsPerSecond == 0) {
        std::printf("wrk failed:\n%s\n", qPrintable(text));
    }
    return f;
}

void printWrk(const char *what, const WrkFigures &f)
{
    std::printf("  %-34s %9.0f /s   p50 %-9s p99 %-9s non-2xx %s%s%s\n", what, f.requestsPerSecond,
                qPrintable(f.p50), qPrintable(f.p99),
                f.refused.isEmpty() ? "0" : qPrintable(f.refused),
                f.socketErrors.isEmpty() ? "" : "   socket errors: ", qPrintable(f.socketErrors));
}

// Ping, then POST /api/scans at 50 and at 4 connections, each scan a new value.
void benchStation(const char *label, const QString &executable, int seconds)
{
    QTemporaryDir home;
    StationProcess station(executable, home.path());
    std::printf("%s: %s\n", label, qPrintable(executable));
    if (station.startAndTimeFirstAnswer() < 0) {
        std::printf("  the station did not answer\n");
        return;
    }
    const quint16 port = station.port();
    const QString script = QStringLiteral(VZ_BENCH_DIR "/post_scans.lua");
    const WrkFigures ping = runWrk(port, QStringLiteral("/api/ping"), 50, seconds);
    const WrkFigures post50 =
        runWrk(port, QStringLiteral("/api/scans"), 50, seconds, script, QStringLiteral("c50"));
    const WrkFigures post4 =
        runWrk(port, QStringLiteral("/api/scans"), 4, seconds, script, QStringLiteral("c4"));
    // Four clients wait for each answer, so they ping less often than fifty.
    const WrkFigures ping4 = runWrk(port, QStringLiteral("/api/ping"), 4, seconds);
    printWrk("GET /api/ping, 50 connections", ping);
    printWrk("POST /api/scans, 50 connections", post50);
    printWrk("POST /api/scans, 4 connections", post4);
    printWrk("GET /api/ping, 4 connections", ping4);
    std::printf("  POST/ping: %.2f at 50 connections (goal >= 0.50, p99 <= 10 ms), "
                "%.2f at 4 connections (goal >= 0.40; %.2f against the ping at 4)\n",
                post50.requestsPerSecond / ping.requestsPerSecond,
                post4.requestsPerSecond / ping.requestsPerSecond,
                post4.requestsPerSecond / ping4.requestsPerSecond);
    std::printf("  peak memory %.1f MiB\n", station.stopAndPeakMiB());
}

struct CallCosts {
    double median = 0;
    double mean = 0;
    double worst = 0;
};

CallCosts summarize(std::vector<double> micros)
{
    std::sort(micros.begin(), micros.end());
    CallCosts c;
    c.median = micros[micros.size() / 2];
    c.worst = micros.back();
    for (double m : micros) {
        c.mean += m;
    }
    c.mean /= static_cast<double>(micros.size());
    return c;
}

// Cost of single addScan calls (a new value, then the same value refused as a
// duplicate) into a batch already holding `existing` scans: 1000 calls on each
// of five fresh batches, so the batch stays near its size.
void benchAddScan(qsizetype existing, CallCosts &added, CallCosts &refused)
{
    constexpr int kRounds = 5;
    constexpr int kMeasured = 1000;
    const ScanTime when = ScanTime::currentLocal();
    const QString batch = QStringLiteral("B");
    const QString device = QStringLiteral("Phone");
    const QString symbology = QStringLiteral("QR");
    QStringList values;
    for (int i = 0; i < kMeasured; ++i) {
        values.append(QStringLiteral("new-%1").arg(i));
    }
    std::vector<double> adds;
    std::vector<double> duplicates;
    QElapsedTimer timer;
    for (int round = 0; round < kRounds; ++round) {
        AppState state;
        state.createBatch(batch);
        for (qsizetype i = 0; i < existing; ++i) {
            state.addScan(batch, device, QStringLiteral("fill-%1").arg(i), when, symbology);
        }
        for (const QString &value : values) {
            timer.start();
            state.addScan(batch, device, value, when, symbology);
            adds.push_back(static_cast<double>(timer.nsecsElapsed()) / 1000.0);
        }
        for (const QString &value : values) {
            timer.start();
            state.addScan(batch, device, value, when, symbology);
            duplicates.push_back(static_cast<double>(timer.nsecsElapsed()) / 1000.0);
        }
    }
    added = summarize(std::move(adds));
    refused = summarize(std::move(duplicates));
}

void printCosts(const char *what, const CallCosts &c)
{
    std::printf("  %-34s median %6.2f us   mean %7.2f us   worst %9.1f us\n", what, c.median,
                c.mean, c.worst);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 5;
    int rounds = 1;
    QString before;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--seconds")) {
            seconds = std::max(1, args[i + 1].toInt());
        } else if (args[i] == QLatin1String("--before")) {
            before = args[i + 1];
        } else if (args[i] == QLatin1String("--rounds")) {
            rounds = std::max(1, args[i + 1].toInt());
        }
    }
    if (QStandardPaths::findExecutable(QStringLiteral("wrk")).isEmpty()) {
        std::printf("wrk is not installed; HTTP figures skipped\n");
    } else {
        std::printf("HTTP intake of the headless station (wrk -t1, %d s each)\n", seconds);
        for (int round = 1; round <= rounds; ++round) {
            if (rounds > 1) {
                std::printf("round %d of %d\n", round, rounds);
            }
            if (!before.isEmpty()) {
                benchStation("before", before, seconds);
            }
            benchStation("this build", QStringLiteral(VZ_STATION_EXECUTABLE), seconds);
        }
    }

    std::printf("addScan, one call at a time (5 batches x 1000 calls)\n");
    CallCosts add1k, dup1k, add200k, dup200k;
    benchAddScan(1000, add1k, dup1k);
    benchAddScan(200000, add200k, dup200k);
    printCosts("new scan, batch of 1,000", add1k);
    printCosts("new scan, batch of 200,000", add200k);
    printCosts("duplicate refused, batch of 1,000", dup1k);
    printCosts("duplicate refused, batch of 200,000", dup200k);
    std::printf("  median ratio 200,000 / 1,000: new %.2fx, duplicate %.2fx (goal: within 1.5x)\n",
                add200k.median / add1k.median, dup200k.median / dup1k.median);
    return 0;
}
