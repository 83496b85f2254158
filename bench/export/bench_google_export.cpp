// Export of one large batch to Google Sheets: time and peak memory beyond the
// table of sending it to a fake Sheets service on loopback (in a process of its
// own, so that its buffers do not count), against writing the same rows as CSV.
//
//   bench_google_export [scan count]   (default 100000)

#include "bench_figures.h"
#include "export/export_error.h"
#include "export/fake_google.h"
#include "export/google_sheets_exporter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace benchexport;

namespace {

int runPeer()
{
    FakeGoogle google;
    if (!google.start()) {
        return 1;
    }
    std::printf("%s\n", qPrintable(google.endpoints().token.toString()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--peer") == 0) {
        return runPeer();
    }
    const int count = argc > 1 ? std::atoi(argv[1]) : 100'000;

    QProcess peer;
    peer.start(QCoreApplication::applicationFilePath(), {u"--peer"_s});
    if (!peer.waitForReadyRead(10'000)) {
        std::fprintf(stderr, "the fake Google service did not start\n");
        return 1;
    }
    const QUrl token(QString::fromLatin1(peer.readLine().trimmed()));
    GoogleSheetsOptions options;
    options.endpoints = {token.resolved(QUrl(u"auth"_s)), token,
                         token.resolved(QUrl(u"sheets/"_s))};
    const FakeGoogle credentials;

    const QList<ScanEntry> scans = makeScans(count);
    const ExportConfig csvConfig = benchConfig(ExportFormat::csv);
    const ExportConfig sheetsConfig = benchConfig(ExportFormat::googleSheets);

    double base = rssMiB();
    double tableMiB = 0;
    {
        const ExportTable table = ExportEngine::buildRows(csvConfig, scans, {});
        tableMiB = rssMiB() - base;
    }

    QTemporaryDir dir;
    const ExportEngine engine(StationPaths::under(dir.path()));
    base = rssMiB();
    resetPeak();
    QElapsedTimer timer;
    timer.start();
    QFuture<QString> csv = engine.exportBatchTo(csvConfig, scans, {}, dir.filePath(u"bench.csv"_s));
    csv.waitForFinished();
    const double csvSeconds = timer.nsecsElapsed() / 1e9;
    const double csvPeak = peakMiB() - base;

    base = rssMiB();
    resetPeak();
    std::optional<QString> failure;
    bool done = false;
    const GoogleSheetsExporter exporter(nullptr, options);
    timer.restart();
    [](QCoro::Task<QString> task, bool &finished,
       std::optional<QString> &error) -> QCoro::Task<> {
        try {
            const QString address = co_await task;
            Q_UNUSED(address);
        } catch (const ExportError &e) {
            error = e.message();
        }
        finished = true;
    }(exporter.exportBatch(credentials.clientId, credentials.clientSecret, sheetsConfig,
                                      credentials.refreshToken, scans, {}),
                                      done, failure);
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const double sheetsSeconds = timer.nsecsElapsed() / 1e9;
    const double sheetsPeak = peakMiB() - base;
    peer.kill();
    peer.waitForFinished();
    if (failure) {
        std::fprintf(stderr, "Google export failed: %s\n", qPrintable(*failure));
        return 1;
    }

    std::printf("%d scans, %lld columns; table %.1f MiB\n", count,
                static_cast<long long>(csvConfig.columns.size()), tableMiB);
    std::printf("CSV file:      %7.3f s, peak %6.1f MiB above start\n", csvSeconds, csvPeak);
    std::printf("Google Sheets: %7.3f s, peak %6.1f MiB above start, %6.1f MiB beyond the table\n",
                sheetsSeconds, sheetsPeak, sheetsPeak - tableMiB);
    std::printf("time Google / CSV: %.2fx (goal < 2x); memory beyond the table: goal < 64 MiB\n",
                sheetsSeconds / csvSeconds);
    return 0;
}
