// Export of one large batch to Google Sheets: time and peak memory beyond the
// table of sending it to a fake Sheets service on loopback (in a process of its
// own, so that its buffers do not count) over TLS, against writing the same
// rows as CSV.
//
//   bench_google_export [scan count]   (default 100000)

#include "bench_figures.h"
#include "bench_median.h"
#include "export/export_error.h"
#include "export/fake_google.h"
#include "export/google_sheets_exporter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace benchexport;

namespace {

int runPeer(const QString &certificates)
{
    FakeGoogle google;
    if (!google.start(certificates)) {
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
    if (argc > 2 && qstrcmp(argv[1], "--peer") == 0) {
        return runPeer(QString::fromLocal8Bit(argv[2]));
    }
    const int count = argc > 1 ? std::atoi(argv[1]) : 100'000;

    // The service speaks TLS, as Google does, with a certificate of a test
    // authority made for this run.
    QTemporaryDir certificates;
    if (QProcess::execute(QStringLiteral(VZ_SOURCE_DIR "/tests/peers/make_test_ca.sh"),
                          {certificates.path()}) != 0) {
        std::fprintf(stderr, "the test certificates could not be made\n");
        return 1;
    }
    QProcess peer;
    peer.start(QCoreApplication::applicationFilePath(), {u"--peer"_s, certificates.path()});
    if (!peer.waitForReadyRead(10'000)) {
        std::fprintf(stderr, "the fake Google service did not start\n");
        return 1;
    }
    const QUrl token(QString::fromLatin1(peer.readLine().trimmed()));
    GoogleSheetsOptions options;
    options.endpoints = {token.resolved(QUrl(u"auth"_s)), token,
                         token.resolved(QUrl(u"sheets/"_s))};
    options.caFile = certificates.filePath(u"ca.pem"_s);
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
    const GoogleSheetsExporter exporter(nullptr, options);
    // Both in turn, several times: one run of each is a fraction of a second, so
    // a single pair says more about the machine at that moment than about them.
    constexpr int rounds = 5;
    std::vector<double> csvSeconds;
    std::vector<double> sheetsSeconds;
    double csvPeak = 0;
    double sheetsPeak = 0;
    for (int round = 0; round < rounds; ++round) {
        double base = rssMiB();
        resetPeak();
        QElapsedTimer timer;
        timer.start();
        QFuture<QString> csv =
            engine.exportBatchTo(csvConfig, scans, {}, dir.filePath(u"bench.csv"_s));
        csv.waitForFinished();
        csvSeconds.push_back(timer.nsecsElapsed() / 1e9);
        csvPeak = std::max(csvPeak, peakMiB() - base);

        base = rssMiB();
        resetPeak();
        std::optional<QString> failure;
        bool done = false;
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
        sheetsSeconds.push_back(timer.nsecsElapsed() / 1e9);
        sheetsPeak = std::max(sheetsPeak, peakMiB() - base);
        if (failure) {
            std::fprintf(stderr, "Google export failed: %s\n", qPrintable(*failure));
            peer.kill();
            peer.waitForFinished();
            return 1;
        }
    }
    peer.kill();
    peer.waitForFinished();

    const auto range = [](const std::vector<double> &v) {
        const auto [low, high] = std::minmax_element(v.begin(), v.end());
        return std::make_pair(*low, *high);
    };
    const auto [csvLow, csvHigh] = range(csvSeconds);
    const auto [sheetsLow, sheetsHigh] = range(sheetsSeconds);
    std::printf("%d scans, %lld columns; table %.1f MiB; median of %d runs each, in turn\n", count,
                static_cast<long long>(csvConfig.columns.size()), tableMiB, rounds);
    std::printf("CSV file:      %7.3f s (%.3f to %.3f), peak %6.1f MiB above start\n",
                median(csvSeconds), csvLow, csvHigh, csvPeak);
    std::printf("Google Sheets: %7.3f s (%.3f to %.3f), peak %6.1f MiB above start, %6.1f MiB "
                "beyond the table\n",
                median(sheetsSeconds), sheetsLow, sheetsHigh, sheetsPeak, sheetsPeak - tableMiB);
    std::printf("time Google / CSV: %.2fx (goal < 2x); memory beyond the table: goal < 64 MiB\n",
                median(sheetsSeconds) / median(csvSeconds));
    return 0;
}
