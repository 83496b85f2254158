#include "app/headless_station.h"
#include "app/station_startup.h"

#include <QApplication>
#include <QCoreApplication>

namespace {

int runHeadless(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tarnwick Videzer"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VZ_VERSION));
    HeadlessStation::quitOnTerminationSignals();

    HeadlessStation station;
    if (!station.start(StationPaths::resolve())) {
        return 1;
    }
    const int status = QCoreApplication::exec();
    station.stop();
    return status;
}

} // namespace

// With a display the station opens its main window; without one it runs headless.
int main(int argc, char **argv)
{
    if (!displayAvailable()) {
        return runHeadless(argc, argv);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick Videzer"));
    QApplication::setApplicationVersion(QStringLiteral(VZ_VERSION));
    QApplication::setQuitOnLastWindowClosed(true);
    return runWindowedStation(StationPaths::resolve());
}
