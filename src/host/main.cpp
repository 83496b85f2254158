#include "intake/headless_station.h"

#include <QCoreApplication>

// Until the main window exists the station always runs headless.
int main(int argc, char **argv)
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
