/*
 * Builds the parts of the station in dependency order and takes them down again. The constructor
 * prepares logging, process-wide settings, credentials, platform and rule engine; open() must
 * follow to create the database and the application state. The parts are linked by raw pointers,
 * so each must outlive those that use it.
 */
#include "station/station_core.h"

#include "core/app_state.h"
#include "core/base/open_file_limit.h"
#include "core/diag_log.h"
#include "core/videzer_database.h"
#include "platform/keystroke_sender.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/secret_service_credential_store.h"
#include "workflow/rule_engine.h"

#include <QNetworkProxyFactory>

StationCore::StationCore(StationPaths paths) : m_paths(std::move(paths)), m_log(DiagLog::instance())
{
    // Comes first so that the steps below can already log.
    m_log.init();
    m_log.log(QStringLiteral("main: app starting"));
    const openFileLimit::Raise files = openFileLimit::raiseToHard();
    m_log.log(files.now == files.before
                  ? QStringLiteral("main: open-file limit %1").arg(files.now)
                  : QStringLiteral("main: open-file limit %1 (raised from %2)")
                        .arg(files.now)
                        .arg(files.before));
    // Qt's network access (the maker's service, the web requests of workflows)
    // takes the proxy of the desktop or of https_proxy and no_proxy, as the
    // Google calls do through libcurl.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    // The callback captures this, so the core must stay at one address while the store exists.
    m_credentials = std::make_unique<SecretServiceCredentialStore>(
        [this](const QString &message) { m_log.log(message); });
    m_platform = std::make_unique<LinuxPlatform>(m_credentials.get());
    m_engine = std::make_unique<RuleEngine>(m_platform->services());
    m_engine->init();
}

StationCore::~StationCore()
{
    // The state goes first, so whatever it still has to write is in the file
    // before the last line of the log.
    m_state.reset();
    // Only after the state, which was given a raw pointer to this database.
    m_database.reset();
    m_log.log(QStringLiteral("main: app stopped"));
    m_log.flush();
}

// Returns nothing on success and a message for the user on failure. After a failure the state and
// database objects still exist, and the destructor clears them.
std::optional<QString> StationCore::open()
{
    m_database = std::make_unique<VidezerDatabase>(m_paths.databaseFile(), &m_log);
    m_state = std::make_unique<AppState>();
    // Credentials and error logger are set before load() so they are in place while it runs.
    m_state->setCredentialStore(m_credentials.get());
    m_state->setErrorLogger([this](const QString &line) { m_log.log(line); });
    try {
        m_database->open();
        m_state->load(m_database.get());
    } catch (const std::exception &e) {
        const QString why = QString::fromUtf8(e.what());
        m_log.err(QStringLiteral("main: open database"), why);
        m_log.flush();
        return QStringLiteral("Cannot open the station database %1: %2")
            .arg(m_paths.databaseFile(), why);
    }
    // Reached only when loading succeeded, as is the workflow runner below.
    if (m_portForRun) {
        m_state->overridePortForRun(*m_portForRun);
    }
    m_state->setWorkflowRunner(m_engine.get());
    return std::nullopt;
}

PlatformServices StationCore::platform() const
{
    return m_platform->services();
}

// Without a keystroke sender the result is an empty capture. Otherwise the lambda holds the
// sender's pointer, not this, so it must not be called once the platform is gone.
TarnwickServer::ForegroundCapture StationCore::foregroundCapture() const
{
    KeystrokeSender *keystrokes = m_platform->services().keystrokes;
    if (!keystrokes) {
        return {};
    }
    return [keystrokes] { return keystrokes->frontmostPid(); };
}
