// Start-up load of a large station store.
//
// Builds a videzer.db of 1,000,000 scans in 10 batches, then measures, each in a
// fresh child process so that peak memory is its own:
//   - the built station executable, headless, from its start to its first
//     answered request (and the one given with --before, in the same run),
//   - the sqlite3 command-line tool reading every row (SELECT * FROM scans),
//   - VidezerDatabase reading the scans batch by batch (loadScans per batch),
//   - VidezerDatabase reading them in one pass (loadAllScans),
//   - AppState::load of the whole store.
// Also measures how many scans per second upsertScan writes through, and what
// deleting scans from a large batch costs.
//
// Usage: load_bench [--scans N] [--dir PATH] [--before EXECUTABLE]
// (the store is kept when --dir is given)

#include "bench_median.h"
#include "core/app_state.h"
#include "core/diag_log.h"
#include "core/videzer_database.h"
#include "station_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

extern char **environ;

namespace {

constexpr int batchCount = 10;

QString batchName(int i)
{
    return QStringLiteral("Batch %1").arg(i + 1);
}

void buildStore(const QString &path, int scans)
{
    {
        VidezerDatabase db(path);
        db.open();
        for (int b = 0; b < batchCount; ++b) {
            db.upsertBatch(batchName(b), b);
        }
    }
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db, "INSERT INTO scans (id, batch_name, raw_value, raw_bytes, "
                                 "symbology, device_name, device_id, scanned_at, scan_count) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    std::mt19937_64 random(42);
    const char *symbologies[] = {"EAN-13", "QR", "Code 128", "DataMatrix"};
    QStringList deviceIds;
    for (int d = 0; d < 6; ++d) {
        deviceIds << newUuid();
    }
    qint64 time = 1'772'874'300'000'000LL;
    for (int i = 0; i < scans; ++i) {
        const int device = static_cast<int>(random() % 6);
        insert.bind(1, newUuid().toStdString());
        // Scans arrive interleaved over the batches, as from several phones.
        insert.bind(2, batchName(static_cast<int>(random() % batchCount)).toStdString());
        insert.bind(3, QString::number(4'000'000'000'000LL +
                                       static_cast<qint64>(random() % 1'000'000'000'000LL))
                           .toStdString());
        if (i % 10 == 0) {
            const QByteArray bytes = QByteArray::number(static_cast<qulonglong>(random()), 16);
            insert.bind(4, bytes.constData(), static_cast<int>(bytes.size()));
        } else {
            insert.bind(4);
        }
        insert.bind(5, symbologies[random() % 4]);
        insert.bind(6, QStringLiteral("Phone %1").arg(device).toStdString());
        insert.bind(7, device == 5 ? std::string() : deviceIds[device].toStdString());
        time += 250'000 + static_cast<qint64>(random() % 1000);
        insert.bind(8, ScanTime::fromMicroseconds(time, false).toIso().toStdString());
        insert.bind(9, 1);
        insert.exec();
        insert.reset();
    }
    transaction.commit();
}

struct Run {
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
};

// Runs a program to completion and reports its wall time and peak resident size.
Run spawn(const std::vector<std::string> &args, const char *stdoutPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutPath) {
        posix_spawn_file_actions_addopen(&actions, 1, stdoutPath, O_WRONLY | O_TRUNC | O_CREAT,
                                         0644);
    }
    std::vector<char *> argv;
    for (const std::string &a : args) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    Run run;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        return run;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.peakKiB = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// Child side: loads the store one way and prints how many scans it holds.
int measure(const QString &mode, const QString &path)
{
    DiagLog log;
    log.setEchoToStdout(false);
    QElapsedTimer timer;
    timer.start();
    VidezerDatabase db(path, &log);
    db.open();
    qsizetype scans = 0;
    // What was loaded stays alive until the time is taken: freeing everything at
    // exit is no part of a start-up.
    QList<QList<ScanEntry>> batches;
    QHash<QString, QList<ScanEntry>> all;
    AppState state;
    if (mode == QLatin1String("per-batch")) {
        for (const QString &name : db.loadBatchNames()) {
            batches.append(db.loadScans(name));
            scans += batches.last().size();
        }
    } else if (mode == QLatin1String("one-pass")) {
        const QStringList names = db.loadBatchNames();
        all = db.loadAllScans();
        for (const QString &name : names) {
            scans += all.value(name).size();
        }
    } else {
        state.load(&db);
        scans = state.totalScanCount();
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("%lld %.3f\n", static_cast<long long>(scans), seconds);
    std::fflush(stdout);
    std::_Exit(0);
}

double writeThroughRate(const QString &path, int count)
{
    VidezerDatabase db(path);
    db.open();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        ScanEntry scan;
        scan.id = newUuid();
        scan.rawValue = QString::number(5'000'000'000'000LL + i);
        scan.symbology = QStringLiteral("EAN-13");
        scan.deviceName = QStringLiteral("Phone 1");
        scan.scannedAt = ScanTime::currentLocal();
        db.upsertScan(QStringLiteral("Write test"), scan);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    db.clearBatchScans(QStringLiteral("Write test"));
    return count / seconds;
}

// Time of one deleteScan, and of one deleteScans of 100 ids, in a batch of
// `count` scans held in memory only.
void deletionCost(int count)
{
    AppState state;
    const QString batch = QStringLiteral("Default");
    state.createBatch(batch);
    const ScanTime when = ScanTime::currentLocal();
    for (int i = 0; i < count; ++i) {
        state.addScan(batch, QStringLiteral("Phone 1"), QString::number(4'000'000'000'000LL + i),
                      when, QStringLiteral("EAN-13"));
    }
    const QList<ScanEntry> &scans = *state.getScans(batch);
    const QString middle = scans.at(count / 2).id;
    QStringList spread;
    for (int i = 0; i < 100; ++i) {
        spread.append(scans.at(static_cast<qsizetype>(i) * (count - 1) / 100).id);
    }
    QElapsedTimer timer;
    timer.start();
    state.deleteScan(batch, middle);
    const double one = timer.nsecsElapsed() / 1e6;
    timer.start();
    state.deleteScans(batch, spread);
    const double hundred = timer.nsecsElapsed() / 1e6;
    std::printf("batch of %d scans in memory: deleteScan %.1f ms, deleteScans of 100 ids %.1f ms\n",
                count, one, hundred);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--measure")) {
        return measure(args[2], args[3]);
    }
    int scans = 1'000'000;
    QString dir;
    QString before;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--scans")) {
            scans = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--dir")) {
            dir = args[i + 1];
        } else if (args[i] == QLatin1String("--before")) {
            before = args[i + 1];
        }
    }
    QTemporaryDir temporary;
    if (dir.isEmpty()) {
        dir = temporary.path();
    }
    const QString path = QDir(dir).filePath(QStringLiteral("data/videzer.db"));
    if (!QFile::exists(path)) {
        QElapsedTimer timer;
        timer.start();
        buildStore(path, scans);
        std::printf("built store of %d scans in %d batches: %.1f s, %.0f MB\n", scans, batchCount,
                    timer.nsecsElapsed() / 1e9, QFileInfo(path).size() / 1e6);
    }

    const std::string file = path.toStdString();
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    // Warm the file cache so every reader starts alike.
    spawn({"sqlite3", file, "SELECT count(*) FROM scans"}, "/dev/null");

    // Median of three runs each, alternating, so both meet the same machine.
    constexpr int rounds = 3;
    std::vector<double> cliSeconds;
    std::vector<std::pair<const char *, QString>> stations;
    if (!before.isEmpty()) {
        stations.emplace_back("station before", before);
    }
    stations.emplace_back("station (this build)", QStringLiteral(VZ_STATION_EXECUTABLE));
    std::vector<std::vector<double>> startSeconds(stations.size());
    std::vector<double> peakMiB(stations.size());
    for (int round = 0; round < rounds; ++round) {
        cliSeconds.push_back(spawn({"sqlite3", file, "SELECT * FROM scans"}, "/dev/null").seconds);
        for (size_t s = 0; s < stations.size(); ++s) {
            StationProcess station(stations[s].second, dir);
            const double ms = station.startAndTimeFirstAnswer(120000);
            startSeconds[s].push_back(ms < 0 ? -1 : ms / 1000.0);
            peakMiB[s] = std::max(peakMiB[s], station.stopAndPeakMiB());
        }
    }
    const double cliMedian = median(cliSeconds);
    std::printf("start-up with %d stored scans, median of %d runs\n", scans, rounds);
    std::printf("  %-32s %9.2f s\n", "sqlite3 SELECT * FROM scans", cliMedian);
    for (size_t s = 0; s < stations.size(); ++s) {
        const double seconds = median(startSeconds[s]);
        std::printf("  %-32s %9.2f s   %.2fx sqlite3 (goal <= 1.5x)   peak %.0f MiB (goal <= "
                    "400 MB)\n",
                    stations[s].first, seconds, seconds / cliMedian, peakMiB[s]);
    }

    std::printf("%-34s %9s %11s\n", "reader", "load (s)", "peak RSS MB");
    const Run cli = spawn({"sqlite3", file, "SELECT * FROM scans"}, "/dev/null");
    std::printf("%-34s %9.2f %11.1f\n", "sqlite3 SELECT * FROM scans", cli.seconds,
                cli.peakKiB / 1024.0);
    const struct {
        const char *mode;
        const char *label;
    } modes[] = {{"per-batch", "VidezerDatabase loadScans/batch"},
                 {"one-pass", "VidezerDatabase loadAllScans"},
                 {"appstate", "AppState::load"}};
    const std::string report = QDir(dir).filePath(QStringLiteral("measure.txt")).toStdString();
    for (const auto &m : modes) {
        const Run run = spawn({self, "--measure", m.mode, file}, report.c_str());
        long long count = 0;
        double seconds = 0;
        FILE *in = std::fopen(report.c_str(), "r");
        const bool read = in && std::fscanf(in, "%lld %lf", &count, &seconds) == 2;
        if (in) {
            std::fclose(in);
        }
        if (run.status != 0 || !read) {
            std::printf("%-34s failed\n", m.label);
            continue;
        }
        std::printf("%-34s %9.2f %11.1f   %.2fx sqlite3, %lld scans\n", m.label, seconds,
                    run.peakKiB / 1024.0, seconds / cli.seconds, count);
    }
    std::printf("upsertScan write-through: %.0f scans/s\n", writeThroughRate(path, 20000));
    deletionCost(100'000);
    return 0;
}
