// Dashboard refresh time over a million stored scans, and the longest stall of the
// event loop while 1,000 scans arrive over HTTP within one second.

#include "core/app_state.h"
#include "intake/tarnwick_server.h"
#include "l10n/app_localizations.h"
#include "ui/dashboard_page.h"
#include "ui/dashboard_stats.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int storedScans = 1'000'000;
constexpr int httpScans = 1'000;

double medianMs(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Sends `count` scans on one keep-alive connection, paced evenly over one second.
// Returns how many were answered 200.
int sendScans(int port, int count)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return 0;
    }
    int ok = 0;
    const auto start = std::chrono::steady_clock::now();
    std::string buffer;
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1'000'000LL / count));
        const std::string body =
            R"({"batchName":"Live","rawValue":"http-)" + std::to_string(i) +
            R"(","symbology":"QR","deviceName":"Bench phone","deviceId":"bench-1"})";
        const std::string request = "POST /api/scans HTTP/1.1\r\nHost: localhost\r\n"
                                    "Content-Type: application/json\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body;
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
            break;
        }
        // Read one whole response: head, then Content-Length bytes of body.
        for (;;) {
            const size_t headEnd = buffer.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                const size_t lengthAt = buffer.find("Content-Length: ");
                const size_t length =
                    lengthAt < headEnd ? std::stoul(buffer.substr(lengthAt + 16)) : 0;
                if (buffer.size() >= headEnd + 4 + length) {
                    ok += buffer.compare(0, 12, "HTTP/1.1 200") == 0;
                    buffer.erase(0, headEnd + 4 + length);
                    break;
                }
            }
            char chunk[4096];
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) {
                ::close(fd);
                return ok;
            }
            buffer.append(chunk, static_cast<size_t>(got));
        }
    }
    ::close(fd);
    return ok;
}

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
                medianMs(compute));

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
                medianMs(refresh), *std::max_element(refresh.begin(), refresh.end()));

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
    std::thread client([&] { answered = sendScans(port, httpScans); });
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
