// The Scans page over a batch of 100,000 scans: time to first paint and memory of
// the view, the slowest frame while scrolling from top to bottom, the time to
// draw hostile values (one of 100,000 characters), and the longest stall of the
// event loop while 1,000 scans a second arrive over HTTP for 10 s into the shown
// batch.

#include "core/app_state.h"
#include "intake/tarnwick_server.h"
#include "l10n/app_localizations.h"
#include "scan_sender.h"
#include "ui/scans/scan_list_model.h"
#include "ui/scans/scan_list_view.h"
#include "ui/scans/scans_page.h"
#include "ui/style/app_style.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int storedScans = 100'000;
constexpr int streamPerSecond = 1'000;
constexpr int streamSeconds = 10;
constexpr int scrollFrames = 2'000;

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0 : 0;
}

// Reports when the watched widget has painted.
class PaintProbe : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            painted = true;
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The program's look, as the station puts it on the application.
    AppStyle::apply(false);

    FixedClock clock(ScanTime::currentLocal());
    AppState state(clock);
    state.updateBatchesEnabled(true);
    state.createBatch(QStringLiteral("Big"));
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < storedScans; ++i) {
        AddScanOptions options;
        options.deviceId = QStringLiteral("phone-%1").arg(i % 5);
        // Every tenth value is a link, so tiles with and without a chip mix.
        const QString value = i % 10 == 0 ? QStringLiteral("https://tarnwick.example/p/%1").arg(i)
                                          : QString::number(4'000'000'000LL + i);
        state.addScan(QStringLiteral("Big"), QStringLiteral("Phone %1").arg(i % 5), value,
                      clock.now(), QStringLiteral("EAN-13"), options);
    }
    std::printf("filled %d scans in %.1f s\n", storedScans, timer.elapsed() / 1000.0);

    QWidget window;
    AppLocalizations::setLanguageFor(&window, QStringLiteral("en"));
    window.resize(1000, 700);
    window.show();
    QApplication::processEvents();

    // Opening the page: construction, layout and the first paint of the tiles.
    const double before = residentMb();
    timer.restart();
    auto *page = new ScansPage(state, clock, {}, &window);
    page->resize(window.size());
    PaintProbe probe;
    page->listView()->viewport()->installEventFilter(&probe);
    page->show();
    while (!probe.painted) {
        QApplication::processEvents();
    }
    const double firstPaint = timer.nsecsElapsed() / 1e6;
    const double grown = residentMb() - before;
    std::printf("open Scans page on %d scans: first paint after %.1f ms (goal <= 200 ms); "
                "memory growth %.1f MB (goal <= 30 MB); %d rows\n",
                storedScans, firstPaint, grown, page->listModel()->rowCount());

    // Scrolling from top to bottom in even steps, one painted frame per step.
    QScrollBar *bar = page->listView()->verticalScrollBar();
    std::vector<double> frames;
    frames.reserve(scrollFrames);
    for (int i = 1; i <= scrollFrames; ++i) {
        timer.restart();
        bar->setValue(static_cast<int>(static_cast<qint64>(bar->maximum()) * i / scrollFrames));
        page->listView()->viewport()->repaint();
        frames.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(frames.begin(), frames.end());
    std::printf("scroll top to bottom in %d frames: median %.2f ms, p99 %.2f ms, slowest %.2f ms "
                "(goal: none over 16 ms); at bottom: %s\n",
                scrollFrames, frames[frames.size() / 2], frames[frames.size() * 99 / 100],
                frames.back(), bar->value() == bar->maximum() ? "yes" : "no");
    bar->setValue(bar->maximum() / 2);
    const int middle = bar->value();

    // Hostile values, each on a tile of its own: 100,000 digits, and mixed
    // scripts with combining marks, emoji and control characters.
    {
        AppState hostile(clock);
        AddScanOptions options;
        options.createIfMissing = true;
        QString mixed = QStringLiteral("\u05E9\u05DC\u05D5\u05DD e\u0301\u0301 \U0001F600\U0001F469"
                                       "\u200D\U0001F4BB \x1D\x1E\x04\x1C\n\r\t");
        mixed.append(QChar(u'\0'));
        for (const QString &value : {QString(100'000, u'8'), mixed}) {
            hostile.addScan(QStringLiteral("A"), QStringLiteral("Pixel"), value, clock.now(),
                            QStringLiteral("EAN-13"), options);
        }
        QWidget frame;
        AppLocalizations::setLanguageFor(&frame, QStringLiteral("en"));
        frame.resize(window.size());
        ScansPage hostilePage(hostile, clock, {}, &frame);
        hostilePage.resize(frame.size());
        frame.show();
        QApplication::processEvents();
        std::vector<double> paints;
        for (int i = 0; i < 10; ++i) {
            timer.restart();
            hostilePage.listView()->viewport()->grab();
            paints.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::sort(paints.begin(), paints.end());
        std::printf("draw a 100,000-character value and a mixed-script one: median %.1f ms, "
                    "slowest %.1f ms of 10 (goal <= 1000 ms)\n",
                    paints[paints.size() / 2], paints.back());
    }

    // Streaming into the shown batch.
    QTcpServer portProbe;
    portProbe.listen(QHostAddress::LocalHost, 0);
    const int port = portProbe.serverPort();
    portProbe.close();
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
    std::thread client(
        [&] { answered = sendScans(port, streamPerSecond * streamSeconds, streamSeconds, "Big"); });
    while (answered < 0) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    client.join();
    const double took = timer.elapsed() / 1000.0;
    // Let the last coalesced refresh land.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ticker.stop();
    std::printf("%d of %d HTTP scans answered 200 in %.2f s into the shown batch; longest "
                "event-loop stall %lld ms (goal <= 50 ms); rows shown %d; scroll kept: %s\n",
                answered.load(), streamPerSecond * streamSeconds, took,
                static_cast<long long>(longestStall), page->listModel()->rowCount(),
                bar->value() == middle ? "yes" : "no");
    server.stop();
    return 0;
}
