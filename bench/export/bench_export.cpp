// Export of one large batch: time and memory of building the table and of writing
// it as CSV and as XLSX, compared with the sqlite3 tool writing the same rows as CSV.
//
//   bench_export [scan count]   (default 1000000)

#include "bench_figures.h"
#include "export/export_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdio>

#include <malloc.h>

using namespace Qt::StringLiterals;

namespace {

using namespace benchexport;

struct WriteFigures {
    double seconds = 0;
    double startMs = 0;  // time exportBatch held the loop (table building)
    double maxGapMs = 0; // longest loop stall while the file was written
    double tableMiB = 0; // resident growth once the table is built
    double peakGrowthMiB = 0;
    qint64 bytes = 0;
};

// Runs one export on the event loop while a 5 ms timer measures how long the loop
// is ever kept from running.
WriteFigures runExport(const ExportEngine &engine, const ExportConfig &config,
                       const QList<ScanEntry> &scans, double baseMiB)
{
    WriteFigures f;
    resetPeak();
    QElapsedTimer total;
    total.start();
    QFuture<QString> future = engine.exportBatch(config, scans, {});
    f.startMs = total.nsecsElapsed() / 1e6;
    f.tableMiB = statusMiB("VmRSS:") - baseMiB;

    QElapsedTimer gap;
    gap.start();
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        f.maxGapMs = std::max(f.maxGapMs, gap.nsecsElapsed() / 1e6);
        gap.restart();
        if (future.isFinished()) {
            QCoreApplication::exit();
        }
    });
    tick.start();
    QCoreApplication::exec();
    f.seconds = total.nsecsElapsed() / 1e9;
    f.peakGrowthMiB = peakMiB() - baseMiB;
    const QString path = future.result();
    f.bytes = QFileInfo(path).size();
    QFile::remove(path);
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1'000'000;
    QTemporaryDir dir;
    const ExportEngine engine(StationPaths::under(dir.path()));

    const QList<ScanEntry> scans = makeScans(count);
    std::printf("scans: %d, columns: 5 (custom column with two rules)\n", count);
    std::printf("resident after making the scans: %.0f MiB\n", rssMiB());

    // buildRows alone.
    double before = rssMiB();
    resetPeak();
    QElapsedTimer timer;
    timer.start();
    ExportTable table = ExportEngine::buildRows(benchConfig(ExportFormat::csv), scans, {});
    const double buildSeconds = timer.nsecsElapsed() / 1e9;
    std::printf("buildRows: %.3f s, table %.0f MiB resident, peak growth %.0f MiB\n", buildSeconds,
                rssMiB() - before, peakMiB() - before);

    // The same rows as CSV through the sqlite3 tool, from a database made beforehand.
    const QString dbPath = dir.filePath(u"rows.db"_s);
    {
        SQLite::Database db(dbPath.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE t(a TEXT, b TEXT, c TEXT, d TEXT, e TEXT)");
        SQLite::Transaction tx(db);
        SQLite::Statement insert(db, "INSERT INTO t VALUES(?,?,?,?,?)");
        for (qsizetype r = 1; r < table.rowCount; ++r) {
            for (int c = 0; c < 5; ++c) {
                insert.bind(c + 1, table.cell(r, c).toStdString());
            }
            insert.exec();
            insert.reset();
        }
        tx.commit();
    }
    table = ExportTable();

    QProcess sqlite;
    sqlite.setStandardOutputFile(dir.filePath(u"sqlite.csv"_s));
    timer.restart();
    sqlite.start(u"sqlite3"_s, {u"-csv"_s, dbPath, u"SELECT * FROM t;"_s});
    sqlite.waitForFinished(-1);
    const double sqliteSeconds = timer.nsecsElapsed() / 1e9;
    std::printf("sqlite3 -csv: %.3f s, %lld bytes (exit %d)\n", sqliteSeconds,
                static_cast<long long>(QFileInfo(dir.filePath(u"sqlite.csv"_s)).size()),
                sqlite.exitCode());
    QFile::remove(dir.filePath(u"sqlite.csv"_s));

    for (ExportFormat format : {ExportFormat::csv, ExportFormat::excel}) {
        const double base = rssMiB();
        const WriteFigures f = runExport(engine, benchConfig(format), scans, base);
        const double writeSeconds = f.seconds - f.startMs / 1000;
        std::printf("%s export: %.3f s (table %.3f s on the loop, file %.3f s on a worker; longest "
                    "loop stall while writing %.1f ms), %lld bytes\n",
                    format == ExportFormat::csv ? "CSV" : "XLSX", f.seconds, f.startMs / 1000,
                    writeSeconds, f.maxGapMs, static_cast<long long>(f.bytes));
        std::printf("  memory: table %.0f MiB, peak growth %.0f MiB, beyond the table %.0f MiB\n",
                    f.tableMiB, f.peakGrowthMiB, f.peakGrowthMiB - f.tableMiB);
        if (format == ExportFormat::csv) {
            std::printf("  file writing / sqlite3 -csv: %.2fx (whole export %.2fx)\n",
                        writeSeconds / sqliteSeconds, f.seconds / sqliteSeconds);
        }
    }
    return 0;
}
