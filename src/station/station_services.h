#pragma once

#include "intake/ble_channel.h"
#include "intake/ble_gatt_server.h"
#include "intake/network_identity.h"
#include "intake/tarnwick_server.h"
#include "platform/keep_awake.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class AppState;

// The station's services beside its state, shared by the windowed and the
// headless run: the HTTP intake (started, restarted on a port change, retried
// after a failed bind), the Bluetooth intake, the discovery of the station's
// network identity and the keep-awake switch. Screens only show its status.
class StationServices : public QObject {
    Q_OBJECT

public:
    // The platform parts the services run on; tests hand in fakes or local peers.
    struct Parts {
        std::unique_ptr<BleChannel> bluetooth;
        std::unique_ptr<KeepAwake> keepAwake; // may be null: nothing is held
        std::unique_ptr<NetworkFacts> network;
    };
    // BlueZ on the system bus, the desktop's inhibit calls, this computer's network.
    static Parts systemParts();

    // Applies the keep-awake setting at once and again after every change.
    StationServices(AppState &state, Parts parts, QObject *parent = nullptr);
    ~StationServices() override;

    void setForegroundCapture(TarnwickServer::ForegroundCapture capture)
    {
        m_server.setForegroundCapture(std::move(capture));
    }

    // Starts the HTTP intake, discovers the identity and, when switched on, the
    // Bluetooth intake; from then on follows the settings. Only the first call acts.
    void start();
    // Stops following the state and stops the HTTP intake; the Bluetooth event
    // subscription is dropped without telling the native side to stop.
    void shutdown();

    const TarnwickServer &server() const { return m_server; }
    bool serverRunning() const { return m_running; }
    std::optional<QString> serverError() const { return m_serverError; }
    // The port setting the running server was started on; -1 while none runs.
    int boundPort() const { return m_boundPort; }

    BleGattServer::Status bluetoothStatus() const { return m_ble.status(); }
    std::optional<QString> bluetoothError() const { return m_ble.lastError(); }

    // Nothing until the discovery has finished, and when it failed.
    std::optional<NetworkIdentity> identity() const { return m_identity; }
    void setIdentity(const NetworkIdentity &identity);

signals:
    // Any part of the status changed.
    void statusChanged();
    // A server start ended; `error` is empty on success.
    void serverStartFinished(const QString &error);
    void identityDiscovered();

private:
    void startServer();
    void onStateChanged();
    void applyKeepAwake();
    QCoro::Task<> discover();
    QCoro::Task<> stopBluetooth();

    AppState &m_state;
    Parts m_parts;
    TarnwickServer m_server;
    BleGattServer m_ble;
    bool m_started = false;
    bool m_listening = true;
    bool m_running = false;
    std::optional<QString> m_serverError;
    int m_boundPort = -1;
    std::optional<NetworkIdentity> m_identity;
};
