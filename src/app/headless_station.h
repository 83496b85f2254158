#pragma once

#include "core/base/station_paths.h"
#include "station/station_services.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class StationCore;

// The station without a window: storage, state, workflows and the station's
// services, with their status lines on standard output.
class HeadlessStation : public QObject {
    Q_OBJECT

public:
    explicit HeadlessStation(QObject *parent = nullptr);
    ~HeadlessStation() override;

    // Opens the database, loads the state and starts the services on the
    // platform `parts` (the system's when not given), the server on the port
    // setting or on `portForRun` when given. Returns false, after printing why,
    // when the station cannot run.
    bool start(const StationPaths &paths, std::optional<int> portForRun = std::nullopt,
               std::optional<StationServices::Parts> parts = {});
    void stop();

    // Makes SIGINT and SIGTERM end the application's event loop. Call once,
    // after the application object exists.
    static void quitOnTerminationSignals();

private:
    void printServer(const QString &error);
    void printBluetooth();
    void printIdentity();

    std::unique_ptr<StationCore> m_core;
    std::unique_ptr<StationServices> m_services;
    QString m_bluetoothLine;
};
