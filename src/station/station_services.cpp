#include "station/station_services.h"

#include "core/app_state.h"
#include "intake/bluez_ble_channel.h"
#include "platform/keep_awake.h"
#include "platform/linux/dbus_keep_awake.h"

#include <QDBusConnection>
#include <QDebug>
#include <QPointer>
#include <nlohmann/json.hpp>

StationServices::Parts StationServices::systemParts()
{
    Parts parts;
    parts.bluetooth = std::make_unique<BluezBleChannel>(QDBusConnection::systemBus());
    parts.keepAwake = std::make_unique<DBusKeepAwake>();
    parts.network = NetworkFacts::system();
    return parts;
}

StationServices::StationServices(AppState &state, Parts parts, QObject *parent)
    : QObject(parent), m_state(state), m_parts(std::move(parts)), m_ble(*m_parts.bluetooth)
{
    if (!m_parts.network) {
        m_parts.network = NetworkFacts::system();
    }
    m_ble.setOnScan(BleGattServer::storingIn(m_state));
    m_ble.setOnReady([this] { emit statusChanged(); });
    m_ble.setOnError([this](const QString &) { emit statusChanged(); });
    m_ble.setOnStarting([this] { emit statusChanged(); });
    connect(&m_state, &AppState::changed, this, &StationServices::onStateChanged);
    applyKeepAwake();
}

StationServices::~StationServices()
{
    shutdown();
}

void StationServices::start()
{
    if (m_started || !m_listening) {
        return;
    }
    m_started = true;
    startServer();
    discover();
    if (m_state.settings().bluetoothEnabled) {
        m_ble.start();
    }
}

void StationServices::shutdown()
{
    if (!m_listening) {
        return;
    }
    m_listening = false;
    disconnect(&m_state, &AppState::changed, this, &StationServices::onStateChanged);
    m_server.stop();
    m_running = false;
    m_boundPort = -1;
    m_ble.dispose();
    if (m_parts.keepAwake) {
        m_parts.keepAwake->setEnabled(false);
    }
}

void StationServices::setIdentity(const NetworkIdentity &identity)
{
    m_identity = identity;
    emit statusChanged();
}

void StationServices::startServer()
{
    const int port = m_state.settings().port;
    m_running = false;
    m_serverError.reset();
    emit statusChanged();
    if (const auto error = m_server.start(port, m_state)) {
        qWarning().noquote()
            << QStringLiteral("Failed to start server on port %1: %2").arg(port).arg(*error);
        // A failed start has already stopped the previous server: nothing is
        // bound, so any later port setting, the old one included, starts again.
        m_boundPort = -1;
        m_serverError = *error;
        emit statusChanged();
        emit serverStartFinished(*error);
        return;
    }
    m_boundPort = port;
    m_running = true;
    emit statusChanged();
    emit serverStartFinished(QString());
}

void StationServices::onStateChanged()
{
    applyKeepAwake();
    if (!m_started) {
        return;
    }
    const AppSettings &settings = m_state.settings();
    if (settings.port != m_boundPort) {
        startServer();
    }
    const bool active = m_ble.isAdvertising() || m_ble.isStarting();
    if (settings.bluetoothEnabled && !active) {
        m_ble.start();
    } else if (!settings.bluetoothEnabled && m_ble.isStarted()) {
        stopBluetooth();
    }
}

void StationServices::applyKeepAwake()
{
    if (m_parts.keepAwake) {
        m_parts.keepAwake->setEnabled(m_state.settings().keepAwake);
    }
}

QCoro::Task<> StationServices::stopBluetooth()
{
    const QPointer<StationServices> self(this);
    co_await m_ble.stop();
    if (self) {
        emit statusChanged();
    }
}

QCoro::Task<> StationServices::discover()
{
    const QPointer<StationServices> self(this);
    auto identity = co_await discoverIdentity(*m_parts.network);
    if (!self || !identity) {
        co_return;
    }
    // Asked whether or not Bluetooth is switched on; the connection code decides.
    const auto address = co_await m_ble.getAddress();
    if (!self) {
        co_return;
    }
    identity->bluetoothAddress = address.value_or(QString());
    setIdentity(*identity);
    emit identityDiscovered();
}
