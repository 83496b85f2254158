#include "app/station_startup.h"

#include "app/tarnwick_videzer_app.h"
#include "core/app_state.h"
#include "core/diag_log.h"
#include "core/videzer_database.h"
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
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
           qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

bool isIgnoredToolkitMessage(const QString &message)
{
    return message.contains(QLatin1String("_pressedKeys.containsKey")) ||
           message.contains(QLatin1String("A KeyDownEvent is dispatched, but the state shows"));
}

int runWindowedStation(const StationPaths &paths)
{
    DiagLog &log = DiagLog::instance();
    log.init();
    log.log(QStringLiteral("main: app starting"));

    g_previousHandler = qInstallMessageHandler(&filterToolkitMessages);

    auto database = std::make_unique<VidezerDatabase>(paths.databaseFile(), &log);
    AppState state;
    state.setErrorLogger([&log](const QString &line) { log.log(line); });
    try {
        database->open();
        state.load(database.get());
    } catch (const std::exception &e) {
        const QString why = QString::fromUtf8(e.what());
        log.err(QStringLiteral("main: open database"), why);
        QMessageBox::critical(nullptr, QStringLiteral("Tarnwick Videzer"),
                              QStringLiteral("%1\n\n%2").arg(paths.databaseFile(), why));
        return 1;
    }

    DBusKeepAwake keepAwake;
    keepAwake.setEnabled(state.settings().keepAwake);
    QObject::connect(&state, &AppState::changed, &keepAwake,
                     [&] { keepAwake.setEnabled(state.settings().keepAwake); });

    TarnwickVidezerApp window(state, Clock::system());
    window.show();
    const int status = QApplication::exec();
    keepAwake.setEnabled(false);
    return status;
}
