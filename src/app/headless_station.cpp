#include "app/headless_station.h"

#include "app/station_core.h"
#include "core/app_state.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

void printLine(std::FILE *stream, const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stream);
    std::fflush(stream);
}

#ifdef Q_OS_UNIX
// Written by the signal handler, read on the event loop.
int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}
#endif

} // namespace

HeadlessStation::HeadlessStation(QObject *parent) : QObject(parent) {}

HeadlessStation::~HeadlessStation()
{
    stop();
}

bool HeadlessStation::start(const StationPaths &paths, std::optional<int> portForRun)
{
    m_core = std::make_unique<StationCore>(paths);
    m_core->setPortForRun(portForRun);
    if (const auto error = m_core->open()) {
        printLine(stderr, *error);
        return false;
    }
    m_server.setForegroundCapture(m_core->foregroundCapture());
    connect(&m_core->state(), &AppState::changed, this, &HeadlessStation::onStateChanged);
    return startServer();
}

void HeadlessStation::stop()
{
    m_server.stop();
}

bool HeadlessStation::startServer()
{
    const int port = m_core->state().settings().port;
    if (const auto error = m_server.start(port, m_core->state())) {
        printLine(stdout, QStringLiteral("Error on port %1: %2").arg(port).arg(*error));
        printLine(stderr,
                  QStringLiteral("Failed to start server on port %1: %2").arg(port).arg(*error));
        return false;
    }
    m_boundPort = port;
    printLine(stdout, QStringLiteral("Listening on :%1").arg(m_server.boundPort()));
    return true;
}

// As the window's shell does: a new port setting restarts the server.
void HeadlessStation::onStateChanged()
{
    if (m_core->state().settings().port != m_boundPort) {
        startServer();
    }
}

void HeadlessStation::quitOnTerminationSignals()
{
#ifdef Q_OS_UNIX
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
        printLine(stderr, QStringLiteral("Cannot watch for termination signals."));
        return;
    }
    auto *notifier =
        new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        char byte;
        [[maybe_unused]] const auto got = ::read(g_signalPipe[0], &byte, 1);
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = &onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
#endif
}
