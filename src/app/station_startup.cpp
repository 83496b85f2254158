#include "app/station_startup.h"

#include "app/headless_station.h"
#include "app/shell_page.h"
#include "app/station_core.h"
#include "app/tarnwick_videzer_app.h"
#include "core/app_state.h"
#include "platform/linux/dbus_keep_awake.h"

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

    DBusKeepAwake keepAwake;
    keepAwake.setEnabled(state.settings().keepAwake);
    QObject::connect(&state, &AppState::changed, &keepAwake,
                     [&] { keepAwake.setEnabled(state.settings().keepAwake); });

    TarnwickVidezerApp window(state, Clock::system());
    window.shell()->setForegroundCapture(core.foregroundCapture());
    // A desktop logging out or a service manager stopping the station ends it
    // like closing the window does.
    HeadlessStation::quitOnTerminationSignals();
    window.show();
    const int status = QApplication::exec();
    keepAwake.setEnabled(false);
    return status;
}
