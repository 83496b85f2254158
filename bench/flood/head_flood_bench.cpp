// Memory of the built station while thousands of connections each send the
// largest request head it lets them send and never finish it, and whether a
// phone's scans are still answered meanwhile. Prints, per program and shape of
// head: the station's resident memory before, at its peak and after, how the
// flood's connections ended, and the scans answered.
//
// Usage: bench_head_flood [--connections N] [--shape wide|empty] [--max-rss MiB] [PROGRAM...]
//   wide:  header lines of the most the station counts (bytes and lines);
//   empty: 65,000 empty header lines (the costliest per byte sent).
//   PROGRAM defaults to the Tarnwick_Videzer of this build; give another (an
//   earlier build) to compare in the same run. A station whose resident memory
//   passes --max-rss (default 4096 MiB) is stopped and the figure says so.
#include "intake/http_message.h"
#include "station_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

struct Options {
    int connections = 4000;
    QStringList shapes{QStringLiteral("wide"), QStringLiteral("empty")};
    double maxRssMiB = 4096;
    QStringList programs;
};

// A field of /proc/<pid>/status in MiB (VmRSS, VmHWM), or -1.
double statusMiB(qint64 pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':')) {
            return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return -1;
}

// The start of a request that never ends: no blank line follows the headers.
QByteArray unfinishedHead(const QString &shape)
{
    const HttpLimits limits;
    QByteArray head = "POST /api/scans HTTP/1.1\r\nHost: station\r\n";
    if (shape == QLatin1String("empty")) {
        return head + QByteArray("X:\r\n").repeated(65000);
    }
    // As many lines as are allowed, each as wide as the byte bound leaves, one
    // byte short of the bound.
    const qint64 room = limits.maxHeadBytes - 1 - head.size();
    const qint64 perLine = room / (limits.maxHeaderLines - 1);
    for (int i = 1; i < limits.maxHeaderLines; ++i) {
        const QByteArray name = "X-" + QByteArray::number(i) + ": ";
        head += name + QByteArray(perLine - name.size() - 2, 'v') + "\r\n";
    }
    return head;
}

struct FloodCounts {
    int opened = 0;
    int sentWhole = 0;
    int refused431 = 0;
    int refused503 = 0;
    int answeredOther = 0;
    int closedUnanswered = 0;
    int held = 0; // open at the end, head sent, no answer
};

// Opens `count` connections, sends `head` on each and reads what comes back,
// until told to stop.
class HeadFlood {
public:
    HeadFlood(quint16 port, int count, QByteArray head) : m_head(std::move(head))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                break;
            }
            ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
            m_connections.push_back({fd});
        }
    }
    ~HeadFlood()
    {
        for (const Connection &c : m_connections) {
            if (c.fd >= 0) {
                ::close(c.fd);
            }
        }
    }
    HeadFlood(const HeadFlood &) = delete;
    HeadFlood &operator=(const HeadFlood &) = delete;

    // Sends and reads until every connection has sent its head or ended, and
    // then until `stop`.
    void run(const std::atomic<bool> &stop)
    {
        std::vector<pollfd> fds;
        std::vector<size_t> which;
        char buffer[256];
        while (!stop) {
            fds.clear();
            which.clear();
            for (size_t i = 0; i < m_connections.size(); ++i) {
                const Connection &c = m_connections[i];
                if (c.fd < 0) {
                    continue;
                }
                const short events =
                    static_cast<short>(POLLIN | (c.sent < m_head.size() ? POLLOUT : 0));
                fds.push_back({c.fd, events, 0});
                which.push_back(i);
            }
            if (::poll(fds.data(), fds.size(), 50) <= 0) {
                m_settled = true;
                continue;
            }
            for (size_t k = 0; k < fds.size(); ++k) {
                Connection &c = m_connections[which[k]];
                if (fds[k].revents & POLLOUT) {
                    const ssize_t n =
                        ::send(c.fd, m_head.constData() + c.sent,
                               static_cast<size_t>(m_head.size() - c.sent), MSG_NOSIGNAL);
                    if (n > 0) {
                        c.sent += n;
                    }
                }
                if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer - 1, 0);
                    if (n > 0 && c.status == 0) {
                        buffer[n] = 0;
                        c.status = std::atoi(buffer + 9); // after "HTTP/1.1 "
                    } else if (n <= 0) {
                        ::close(c.fd);
                        c.fd = -1;
                    }
                }
            }
        }
    }

    bool settled() const { return m_settled; }

    FloodCounts counts() const
    {
        FloodCounts f;
        f.opened = static_cast<int>(m_connections.size());
        for (const Connection &c : m_connections) {
            f.sentWhole += c.sent == m_head.size() ? 1 : 0;
            if (c.status == 431) {
                ++f.refused431;
            } else if (c.status == 503) {
                ++f.refused503;
            } else if (c.status != 0) {
                ++f.answeredOther;
            } else if (c.fd < 0) {
                ++f.closedUnanswered;
            } else if (c.sent == m_head.size()) {
                ++f.held;
            }
        }
        return f;
    }

private:
    struct Connection {
        int fd;
        qint64 sent = 0;
        int status = 0;
    };
    QByteArray m_head;
    std::vector<Connection> m_connections;
    std::atomic<bool> m_settled = false;
};

// Milliseconds until the scan was answered 200, or -1 when it was not within 10 s.
qint64 postScan(quint16 port, int i)
{
    QElapsedTimer took;
    took.start();
    const QByteArray body = R"({"batchName":"Default","rawValue":"flood-)" + QByteArray::number(i) +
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

void run(const QString &program, const QString &shape, const Options &options)
{
    QTemporaryDir home;
    StationProcess station(program, home.path());
    std::printf("%s\n  %d connections, head \"%s\"\n", qPrintable(program), options.connections,
                qPrintable(shape));
    if (station.startAndTimeFirstAnswer() < 0) {
        std::printf("  the station did not answer\n");
        return;
    }
    const qint64 pid = station.pid();
    QThread::msleep(500);
    const double before = statusMiB(pid, "VmRSS");

    std::atomic<bool> stop = false;
    HeadFlood flood(station.port(), options.connections, unfinishedHead(shape));
    std::thread flooding([&] { flood.run(stop); });

    // A phone scans twice a second until the flood has settled, then ten more times.
    std::vector<qint64> latencies;
    int scans = 0;
    int settledScans = 0;
    bool overLimit = false;
    while (settledScans < 10 && scans < 600) {
        const qint64 ms = postScan(station.port(), scans++);
        if (ms >= 0) {
            latencies.push_back(ms);
        }
        if (flood.settled()) {
            ++settledScans;
        }
        if (statusMiB(pid, "VmRSS") > options.maxRssMiB) {
            overLimit = true;
            break;
        }
        QThread::msleep(500);
    }
    const double peak = statusMiB(pid, "VmHWM");
    const double during = statusMiB(pid, "VmRSS");
    const FloodCounts counts = flood.counts();
    stop = true;
    flooding.join();
    if (overLimit) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    std::printf("  %d opened, %d sent their whole head; answered 431: %d, 503: %d, other: %d; "
                "closed unanswered: %d; held open: %d\n",
                counts.opened, counts.sentWhole, counts.refused431, counts.refused503,
                counts.answeredOther, counts.closedUnanswered, counts.held);
    std::sort(latencies.begin(), latencies.end());
    std::printf("  phone: %zu of %d scans answered (median %lld ms, slowest %lld ms)\n",
                latencies.size(), scans,
                latencies.empty() ? -1LL : static_cast<long long>(latencies[latencies.size() / 2]),
                latencies.empty() ? -1LL : static_cast<long long>(latencies.back()));
    if (overLimit) {
        std::printf("  resident memory passed %.0f MiB: stopped (%.1f MiB before the flood)\n",
                    options.maxRssMiB, before);
        return;
    }
    QThread::msleep(2000);
    const double after = statusMiB(pid, "VmRSS");
    std::printf("  resident memory: %.1f MiB before, %.1f MiB with the flood held, peak %.1f MiB, "
                "%.1f MiB after it closed\n",
                before, during, peak, after);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The flood and the station (which inherits the limit) need descriptors.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    Options options;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--connections") && i + 1 < args.size()) {
            options.connections = args[++i].toInt();
        } else if (args[i] == QLatin1String("--shape") && i + 1 < args.size()) {
            options.shapes = {args[++i]};
        } else if (args[i] == QLatin1String("--max-rss") && i + 1 < args.size()) {
            options.maxRssMiB = args[++i].toDouble();
        } else {
            options.programs << args[i];
        }
    }
    if (options.programs.isEmpty()) {
        options.programs << QStringLiteral(VZ_STATION_EXECUTABLE);
    }
    for (const QString &program : options.programs) {
        for (const QString &shape : options.shapes) {
            run(program, shape, options);
        }
    }
    return 0;
}
