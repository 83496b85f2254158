// Dashboard refresh time over a million stored scans, and the longest stall of the
// event loop while 1,000 scans arrive over HTTP within one second.

#include "core/app_state.h"
#include "intake/tarnwick_server.h"
#include "l10n/app_localizations.h"
#include "scan_sender.h"
#include "ui/dashboard/dashboard_page.h"
#include "ui/dashboard/dashboard_stats.h"

#include "paint_watch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int storedScans = 1'000'000;
constexpr int httpScans = 1'000;

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const ScanTime now = ScanTime::currentLocal();
    FixedClock clock(now);
    AppState state(clock);
    QElapsedTimer timer;
    timer.start();
    // A million scans over 400 days in 20 batches from 5 phones, in arrival order.
    const qint64 span = 400LL * 24 * 3600 * 1'000'000;
    const qint64 first = now.microsecondsSinceEpoch() - span;
    for (int b = 0; b < 20; ++b) {
        state.createBatch(QStringLiteral("Batch %1").arg(b));
    }
    for (int i = 0; i < storedScans; ++i) {
        AddScanOptions options;
        options.deviceId = QStringLiteral("phone-%1").arg(i % 5);
        state.addScan(QStringLiteral("Batch %1").arg(i / (storedScans / 20)),
                      QStringLiteral("Phone %1").arg(i % 5), QString::number(4'000'000'000LL + i),
                      ScanTime::fromMicroseconds(first + span / storedScans * i, false),
                      QStringLiteral("EAN-13"), options);
    }
    std::printf("filled %lld scans in %.1f s\n", static_cast<long long>(state.totalScanCount()),
                timer.elapsed() / 1000.0);

    std::vector<double> compute;
    for (int i = 0; i < 10; ++i) {
        timer.restart();
        const DashboardSnapshot s = computeDashboard(state.batches(), clock);
        compute.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("computeDashboard (figures + recent 100), median of 10: %.1f ms\n",
                median(compute));

    QWidget window;
    AppLocalizations::setLanguageFor(&window, QStringLiteral("en"));
    window.resize(1000, 700);
    auto *page = new DashboardPage(state, clock, &window);
    page->resize(window.size());
    window.show();
    QApplication::processEvents();
    std::vector<double> refresh;
    for (int i = 0; i < 10; ++i) {
        timer.restart();
        page->refresh();
        QApplication::processEvents(); // include the repaint of the changed rows
        refresh.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("DashboardPage refresh with 1,000,000 scans, median of 10: %.1f ms "
                "(goal < 50 ms), worst %.1f ms\n",
                median(refresh), *std::max_element(refresh.begin(), refresh.end()));

    // The loop under HTTP load, with the dashboard shown and refreshing.
    state.createBatch(QStringLiteral("Live"));
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    TarnwickServer server(clock);
    if (const auto error = server.start(port, state)) {
        std::printf("server did not start: %s\n", qPrintable(*error));
        return 1;
    }
    qint64 longestStall = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, sinceTick.elapsed());
        sinceTick.restart();
    });
    ticker.start(1);
    std::atomic<int> answered = -1;
    timer.restart();
    std::thread client([&] { answered = sendScans(port, httpScans, 1.0, "Live"); });
    while (answered < 0) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    client.join();
    const double took = timer.elapsed() / 1000.0;
    ticker.stop();
    std::printf("%d of %d HTTP scans answered 200 in %.2f s; longest event-loop stall: %lld ms "
                "(goal <= 100 ms)\n",
                answered.load(), httpScans, took, static_cast<long long>(longestStall));
    server.stop();
    return 0;
}
