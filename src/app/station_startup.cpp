#include "app/station_startup.h"

#include "app/shell_page.h"
#include "app/station_core.h"
#include "app/station_services.h"
#include "app/tarnwick_videzer_app.h"
#include "core/app_state.h"

#include <QApplication>
#include <QMessageBox>

#include <memory>

namespace {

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
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
           !platform.isEmpty();
}

bool isIgnoredToolkitMessage(const QString &message)
{
    return message.contains(QLatin1String("_pressedKeys.containsKey")) ||
           message.contains(QLatin1String("A KeyDownEvent is dispatched, but the state shows"));
}

int runWindowedStation(const StationPaths &paths)
{
    StationCore core(paths);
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
    window.show();
    const int status = QApplication::exec();
    services.shutdown();
    return status;
}
