#include "intake/headless_station.h"

#include "core/app_state.h"
#include "core/videzer_database.h"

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

bool HeadlessStation::start(const StationPaths &paths)
{
    m_state = std::make_unique<AppState>();
    m_state->setErrorLogger([](const QString &line) { printLine(stderr, line); });
    m_database = std::make_unique<VidezerDatabase>(paths.databaseFile());
    try {
        m_database->open();
        m_state->load(m_database.get());
    } catch (const std::exception &e) {
        printLine(stderr, QStringLiteral("Cannot open the station database %1: %2")
                              .arg(paths.databaseFile(), QString::fromUtf8(e.what())));
        return false;
    }
    connect(m_state.get(), &AppState::changed, this, &HeadlessStation::onStateChanged);
    return startServer();
}

void HeadlessStation::stop()
{
    m_server.stop();
}

bool HeadlessStation::startServer()
{
    const int port = m_state->settings().port;
    if (const auto error = m_server.start(port, *m_state)) {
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
    if (m_state->settings().port != m_boundPort) {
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
