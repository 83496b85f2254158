#pragma once

#include "core/base/station_paths.h"
#include "intake/tarnwick_server.h"
#include "platform/platform_services.h"

#include <QString>

#include <memory>
#include <optional>

class AppState;
class DiagLog;
class LinuxPlatform;
class RuleEngine;
class SecretServiceCredentialStore;
class VidezerDatabase;

// Everything of the station below its window: the diagnostic log, the credential
// store, the platform services, the rule engine, the database and the state,
// brought up in start-up order. Shared by the windowed and the headless run.
class StationCore {
public:
    explicit StationCore(StationPaths paths);
    ~StationCore();
    StationCore(const StationCore &) = delete;
    StationCore &operator=(const StationCore &) = delete;

    // Opens the database and loads the state. On failure returns the text to
    // show, naming the file and the reason; the station must not run then.
    std::optional<QString> open();
    // A port given for this run only, applied by open() over the stored one.
    void setPortForRun(std::optional<int> port) { m_portForRun = port; }

    AppState &state() { return *m_state; }
    RuleEngine &engine() { return *m_engine; }
    DiagLog &log() { return m_log; }
    const StationPaths &paths() const { return m_paths; }
    PlatformServices platform() const;

    // Answers the process id of the application in front, for the HTTP intake
    // to capture before it reads a scan.
    TarnwickServer::ForegroundCapture foregroundCapture() const;

private:
    StationPaths m_paths;
    std::optional<int> m_portForRun;
    DiagLog &m_log;
    std::unique_ptr<SecretServiceCredentialStore> m_credentials;
    std::unique_ptr<LinuxPlatform> m_platform;
    std::unique_ptr<RuleEngine> m_engine;
    std::unique_ptr<VidezerDatabase> m_database;
    std::unique_ptr<AppState> m_state;
};
