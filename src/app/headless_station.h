#pragma once

#include "core/base/station_paths.h"
#include "intake/tarnwick_server.h"

#include <QObject>

#include <memory>
#include <optional>

class StationCore;

// The station without a window: storage, state, workflows and the HTTP intake,
// with the server's status lines on standard output.
class HeadlessStation : public QObject {
    Q_OBJECT

public:
    explicit HeadlessStation(QObject *parent = nullptr);
    ~HeadlessStation() override;

    // Opens the database, loads the state and starts the server on the port
    // setting, or on `portForRun` when given. Returns false, after printing why,
    // when the station cannot run.
    bool start(const StationPaths &paths, std::optional<int> portForRun = std::nullopt);
    void stop();

    // Makes SIGINT and SIGTERM end the application's event loop. Call once,
    // after the application object exists.
    static void quitOnTerminationSignals();

private:
    bool startServer();
    void onStateChanged();

    std::unique_ptr<StationCore> m_core;
    TarnwickServer m_server;
    int m_boundPort = -1;
};
