#include "app/station_startup.h"

#include "app/display_probe.h"
#include "app/headless_station.h"
#include "core/app_state.h"
#include "core/diag_log.h"
#include "platform/linux/desktop_appearance.h"
#include "station/station_core.h"
#include "station/station_services.h"
#include "ui/controls/control_platform.h"
#include "ui/settings/maker_service.h"
#include "ui/shell/shell_page.h"
#include "ui/shell/tarnwick_videzer_app.h"

#include <QApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

// How long the start waits for the desktop's light or dark preference.
constexpr std::chrono::milliseconds kDesktopAnswerWait{500};

QtMessageHandler g_previousHandler = nullptr;

void filterToolkitMessages(QtMsgType type, const QMessageLogContext &context,
                           const QString &message)
{
    if (isIgnoredToolkitMessage(message)) {
        return;
    }
    if (g_previousHandler) {
        g_previousHandler(type, context, message);
    }
}

} // namespace

bool displayAvailable()
{
    // The offscreen and minimal platforms draw nowhere: the station runs headless.
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (platform.startsWith(QLatin1String("offscreen")) ||
        platform.startsWith(QLatin1String("minimal"))) {
        return false;
    }
    const bool x11Platform = platform.isEmpty() || platform.startsWith(QLatin1String("xcb"));
    const bool waylandPlatform =
        platform.isEmpty() || platform.startsWith(QLatin1String("wayland"));
    if (!x11Platform && !waylandPlatform) {
        return true; // another platform plugin (eglfs, vnc) finds its own screen
    }
    const QString x11 = qEnvironmentVariable("DISPLAY");
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (waylandPlatform && !wayland.isEmpty() && displayprobe::canConnectWayland(wayland)) {
        return true;
    }
    if (x11Platform && !x11.isEmpty() && displayprobe::canOpenX11(x11)) {
        return true;
    }
    if (!x11.isEmpty() || !wayland.isEmpty()) {
        // Named but unreachable, as after a closed remote session: the toolkit
        // would abort, so the station runs without its window instead.
        std::printf("Cannot open the display %s; running without a window.\n",
                    qPrintable(x11.isEmpty() ? wayland : x11));
        std::fflush(stdout);
    }
    return false;
}

bool isIgnoredToolkitMessage(const QString &message)
{
    return message.contains(QLatin1String("_pressedKeys.containsKey")) ||
           message.contains(QLatin1String("A KeyDownEvent is dispatched, but the state shows"));
}

int runWindowedStation(const StationPaths &paths, std::optional<int> portForRun)
{
    StationCore core(paths);
    core.setPortForRun(portForRun);
    g_previousHandler = qInstallMessageHandler(&filterToolkitMessages);
    if (const auto error = core.open()) {
        QMessageBox::critical(nullptr, QStringLiteral("Tarnwick Videzer"), *error);
        return 1;
    }
    AppState &state = core.state();

    // Applies the keep-awake setting now, before the window shows.
    StationServices services(state, StationServices::systemParts());
    services.setForegroundCapture(core.foregroundCapture());

    TarnwickVidezerApp window(state, services, Clock::system());
    // The "system" theme and the animations follow what the desktop says.
    DesktopAppearance appearance(QDBusConnection::sessionBus());
    window.followDesktop(&appearance);
    appearance.start();
    if (!appearance.readEnded()) {
        // The window opens in the desktop's colours when its portal answers
        // soon; one that does not is not waited for.
        QEventLoop reading;
        QObject::connect(&appearance, &DesktopAppearance::readFinished, &reading,
                         &QEventLoop::quit);
        QTimer::singleShot(kDesktopAnswerWait, &reading, &QEventLoop::quit);
        reading.exec();
    }
    window.rememberGeometryIn(
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
            .filePath(QStringLiteral("window-geometry")));
    const PlatformServices platform = core.platform();
    setControlPlatform(platform);
    window.shell()->setScansPageServices({platform.clipboard, platform.urlOpener, paths, {}});
    // The help address is fetched again at every start; the dialog reads it from here.
    MakerServiceClient maker(MakerService::baseAddressFromEnvironment(), platform.credentials);
    maker.fetchHelpUrl(true, MakerService::httpLocale(MakerService::systemLocaleName()));
    window.shell()->setSettingsServices(
        {&maker, platform.urlOpener, [] { return DiagLog::instance().tail(); }});
    // A desktop logging out or a service manager stopping the station ends it
    // like closing the window does.
    HeadlessStation::quitOnTerminationSignals();
    window.show();
    const int status = QApplication::exec();
    services.shutdown();
    return status;
}
