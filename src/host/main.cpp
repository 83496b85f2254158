#include "app/command_main.h"
#include "app/headless_station.h"
#include "app/station_startup.h"
#include "core/station_lock.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QMessageBox>

#include <cstdio>

namespace {

void setIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("Tarnwick Videzer"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VZ_VERSION));
}

// Takes the data folder for this process; a refusal is also said on standard error.
std::optional<QString> lockDataFolder(StationLock &lock)
{
    auto refusal = lock.acquire();
    if (refusal) {
        std::fprintf(stderr, "%s\n", qPrintable(*refusal));
    }
    return refusal;
}

int runHeadless(int argc, char **argv, std::optional<int> port)
{
    QCoreApplication app(argc, argv);
    setIdentity();
    const StationPaths paths = StationPaths::resolve();
    StationLock lock(paths.dataDir);
    if (lockDataFolder(lock)) {
        return 1;
    }
    HeadlessStation::quitOnTerminationSignals();

    HeadlessStation station;
    if (!station.start(paths, port)) {
        return 1;
    }
    const int status = QCoreApplication::exec();
    station.stop();
    return status;
}

} // namespace

// With a display the station opens its main window; without one, or with
// --headless, it runs headless. A command on the command line runs instead of
// the station.
int main(int argc, char **argv)
{
    const CommandLine line = parseCommandLine(programArguments(argc, argv));
    if (line.mode != CommandLine::Mode::station) {
        return runCommandLine(line, argc, argv);
    }
    applyHomeOption(line);
    if (line.headless || !displayAvailable()) {
        return runHeadless(argc, argv, line.port);
    }
    QApplication app(argc, argv);
    setIdentity();
    QApplication::setQuitOnLastWindowClosed(true);
    // Lets the desktop match the windows to the installed launcher and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(VZ_APP_ID));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral(VZ_APP_ID)));
    const StationPaths paths = StationPaths::resolve();
    StationLock lock(paths.dataDir);
    if (const auto refusal = lockDataFolder(lock)) {
        QMessageBox::critical(nullptr, QStringLiteral("Tarnwick Videzer"), *refusal);
        return 1;
    }
    return runWindowedStation(paths, line.port);
}
