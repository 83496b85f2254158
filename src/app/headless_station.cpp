/*
 * Runs the station without a window and reports its state as lines of text. start() opens the
 * core, builds the services on its state and connects their signals to the print methods, which
 * read the current values back from the core and the services. stop() shuts the services down.
 * Termination signals take a separate path: the handler writes a byte to a socket pair, and a
 * notifier on the event loop turns it into a normal quit.
 */
#include "app/headless_station.h"

#include "core/app_state.h"
#include "intake/network_identity.h"
#include "station/station_core.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// Flushes each line, since output to a pipe or file would otherwise sit in the buffer.
void printLine(std::FILE *stream, const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stream);
    std::fflush(stream);
}

#ifdef Q_OS_UNIX
// Written by the signal handler, read on the event loop.
int g_signalPipe[2] = {-1, -1};

// Only write() is called here because it may be used inside a signal handler, while Qt's functions
// may not.
void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}
#endif

} // namespace

HeadlessStation::HeadlessStation(QObject *parent) : QObject(parent) {}

// This body runs before any member is destroyed, so the services shut down while the core still
// exists.
HeadlessStation::~HeadlessStation()
{
    stop();
}

// Returns false when the core does not open, in which case no services are built, and also when
// the server is not running after the services have started.
bool HeadlessStation::start(const StationPaths &paths, std::optional<int> portForRun,
                            std::optional<StationServices::Parts> parts)
{
    m_core = std::make_unique<StationCore>(paths);
    m_core->setPortForRun(portForRun);
    if (const auto error = m_core->open()) {
        printLine(stderr, *error);
        return false;
    }
    m_services = std::make_unique<StationServices>(
        m_core->state(), parts ? std::move(*parts) : StationServices::systemParts());
    m_services->setForegroundCapture(m_core->foregroundCapture());
    // The connections come before start() so that a signal sent during it is not missed.
    connect(m_services.get(), &StationServices::serverStartFinished, this,
            &HeadlessStation::printServer);
    connect(m_services.get(), &StationServices::statusChanged, this,
            &HeadlessStation::printBluetooth);
    connect(m_services.get(), &StationServices::identityDiscovered, this,
            &HeadlessStation::printIdentity);
    m_services->start();
    return m_services->serverRunning();
}

void HeadlessStation::stop()
{
    // Null when start() was not called or failed to open the core.
    if (m_services) {
        m_services->shutdown();
    }
}

// An empty error means success. A failure goes to both streams: standard output carries the status
// lines, standard error the failures.
void HeadlessStation::printServer(const QString &error)
{
    const int port = m_core->state().settings().port;
    if (!error.isEmpty()) {
        printLine(stdout, QStringLiteral("Error on port %1: %2").arg(port).arg(error));
        printLine(stderr,
                  QStringLiteral("Failed to start server on port %1: %2").arg(port).arg(error));
        return;
    }
    // Prints the port actually bound, which can differ from the setting.
    printLine(stdout, QStringLiteral("Listening on :%1").arg(m_services->server().boundPort()));
}

// One line each time the Bluetooth intake's state changes while it is switched on.
void HeadlessStation::printBluetooth()
{
    QString line;
    if (m_core->state().settings().bluetoothEnabled) {
        switch (m_services->bluetoothStatus()) {
        case BleGattServer::Status::advertising:
            line = QStringLiteral("Bluetooth: Advertising");
            break;
        case BleGattServer::Status::starting:
            line = QStringLiteral("Bluetooth: Starting...");
            break;
        case BleGattServer::Status::off:
            // Not started yet: the start that follows is the first news.
            if (!m_bluetoothLine.isEmpty()) {
                line = QStringLiteral("Bluetooth: Off");
            }
            break;
        case BleGattServer::Status::error:
            line = QStringLiteral("Bluetooth: Error: %1")
                       .arg(m_services->bluetoothError().value_or(QString()));
            break;
        }
    } else if (!m_bluetoothLine.isEmpty()) {
        // Reported only if an earlier line was printed, so a station that starts with Bluetooth
        // disabled says nothing about it.
        line = QStringLiteral("Bluetooth: Off");
    }
    // After an error every change of the station retries; only a new outcome is news.
    const bool retrying = m_services->bluetoothStatus() == BleGattServer::Status::starting &&
                          m_bluetoothLine.startsWith(QLatin1String("Bluetooth: Error"));
    // m_bluetoothLine holds the last line reported. In the run "Error: X", "Starting...", "Error:
    // X" the middle state is skipped and not remembered, so the second error equals the stored
    // line and X is printed once. If the retry ends in advertising, that line differs and is
    // printed.
    if (line != m_bluetoothLine && !retrying) {
        m_bluetoothLine = line;
        if (!line.isEmpty()) {
            printLine(stdout, line);
        }
    }
}

void HeadlessStation::printIdentity()
{
    // The addresses tell where to reach the server; without it they mean nothing.
    if (!m_services->serverRunning()) {
        return;
    }
    // A missing identity becomes an empty one, and empty fields print nothing.
    const NetworkIdentity identity = m_services->identity().value_or(NetworkIdentity());
    if (!identity.hostName.isEmpty()) {
        printLine(stdout, QStringLiteral("Host name: %1").arg(identity.hostName));
    }
    if (!identity.fqdn.isEmpty()) {
        printLine(stdout, QStringLiteral("Full name: %1").arg(identity.fqdn));
    }
    for (const QString &address : identity.addresses) {
        printLine(stdout, QStringLiteral("Address: %1").arg(address));
    }
    if (!identity.bluetoothAddress.isEmpty()) {
        printLine(stdout, QStringLiteral("Bluetooth address: %1").arg(identity.bluetoothAddress));
    }
}

// Needs an existing QCoreApplication, which owns the notifier and is the one told to quit.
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
        // One signal is enough: later ones only write another byte that is not read.
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    // The handlers are installed after the socket pair exists, so a signal cannot find the
    // descriptors still at -1.
    struct sigaction action = {};
    action.sa_handler = &onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Lets system calls interrupted by the signal resume where possible instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
#endif
}
