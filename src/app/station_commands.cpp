#include "app/station_commands.h"

#include "core/app_state.h"
#include "core/base/json_util.h"
#include "core/diag_log.h"
#include "core/plain_settings.h"
#include "core/station_lock.h"
#include "core/videzer_database.h"
#include "export/csv_writer.h"
#include "export/export_engine.h"
#include "export/export_error.h"
#include "platform/linux/secret_service_credential_store.h"
#include "workflow/workflow_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace {

using Command = CommandLine::Command;

// A failure of a command: its one-line text goes to standard error.
struct CommandError {
    QString message;
};

class CommandRunner {
public:
    CommandRunner(const CommandLine &line, const StationPaths &paths, QIODevice &out)
        : m_line(line), m_paths(paths), m_out(out)
    {
        // Lines about skipped rows stay out of the command's own output.
        m_log.setEchoToStdout(false);
    }

    void run();

private:
    void print(const QString &line) { write(m_out, (line + u'\n').toUtf8(), QString()); }
    static void write(QIODevice &device, const QByteArray &bytes, const QString &name);

    VidezerDatabase &openForReading();
    AppState &openForChanging();
    // Commits the changes made since `mark` and throws when they are not stored.
    void store(AppState &state, quint64 mark, const QString &what);

    void batches();
    void exportBatch();
    void workflowsList();
    void workflowsExport();
    void workflowsImport();
    void settingsList();
    void settingsSet();

    const CommandLine &m_line;
    const StationPaths &m_paths;
    QIODevice &m_out;
    DiagLog m_log;
    std::unique_ptr<StationLock> m_lock;
    std::unique_ptr<SecretServiceCredentialStore> m_credentials;
    std::unique_ptr<VidezerDatabase> m_db;
    std::unique_ptr<AppState> m_state;
};

void CommandRunner::write(QIODevice &device, const QByteArray &bytes, const QString &name)
{
    if (device.write(bytes) != bytes.size()) {
        throw CommandError{QStringLiteral("Could not write %1: %2")
                               .arg(name.isEmpty() ? QStringLiteral("standard output") : name,
                                    device.errorString())};
    }
}

VidezerDatabase &CommandRunner::openForReading()
{
    m_db = std::make_unique<VidezerDatabase>(m_paths.databaseFile(), &m_log);
    try {
        m_db->openReadOnly();
    } catch (const DatabaseError &e) {
        throw CommandError{QString::fromUtf8(e.what()) + u'.'};
    }
    return *m_db;
}

// The state as the station would load it, under the station's lock: changes go
// through the same operations, announcements and write-through as in the window.
AppState &CommandRunner::openForChanging()
{
    m_lock = std::make_unique<StationLock>(m_paths.dataDir);
    if (auto refusal = m_lock->acquire()) {
        throw CommandError{*refusal};
    }
    m_credentials = std::make_unique<SecretServiceCredentialStore>(
        [this](const QString &warning) { m_log.log(warning); });
    m_db = std::make_unique<VidezerDatabase>(m_paths.databaseFile(), &m_log);
    m_state = std::make_unique<AppState>();
    m_state->setCredentialStore(m_credentials.get());
    m_state->setErrorLogger([this](const QString &line) { m_log.log(line); });
    try {
        m_db->open();
        m_state->load(m_db.get());
    } catch (const std::exception &e) {
        throw CommandError{QString::fromUtf8(e.what())};
    }
    return *m_state;
}

void CommandRunner::store(AppState &state, quint64 mark, const QString &what)
{
    AppState::StoreOutcome failure;
    state.whenStored(mark,
                     [&failure](const AppState::StoreOutcome &outcome) { failure = outcome; });
    state.flushWrites();
    if (failure) {
        throw CommandError{QStringLiteral("Could not store %1: %2").arg(what, *failure)};
    }
}

void CommandRunner::batches()
{
    VidezerDatabase &db = openForReading();
    const QStringList names = db.loadBatchNames();
    const QHash<QString, qsizetype> counts = db.countScansByBatch();
    if (m_line.json) {
        Json list = Json::array();
        for (const QString &name : names) {
            Json batch = Json::object();
            batch["name"] = name;
            batch["scanCount"] = counts.value(name);
            list.push_back(std::move(batch));
        }
        print(json::dumpString(list));
        return;
    }
    for (const QString &name : names) {
        print(QStringLiteral("%1\t%2").arg(name).arg(counts.value(name)));
    }
}

// The configuration named on the command line (exact name first, then without
// regard to case), or the only one there is.
ExportConfig chooseConfig(const QList<ExportConfig> &configs, const std::optional<QString> &name)
{
    QStringList names;
    for (const ExportConfig &config : configs) {
        names.append(config.name);
    }
    const QString known =
        names.isEmpty()
            ? QStringLiteral("none")
            : QStringLiteral("\"") + names.join(QStringLiteral("\", \"")) + QStringLiteral("\"");
    if (!name) {
        if (configs.size() == 1) {
            return configs.first();
        }
        if (configs.isEmpty()) {
            throw CommandError{QStringLiteral("There is no export configuration.")};
        }
        throw CommandError{
            QStringLiteral("Choose an export configuration with --config: %1.").arg(known)};
    }
    for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        for (const ExportConfig &config : configs) {
            if (config.name.compare(*name, cs) == 0) {
                return config;
            }
        }
    }
    throw CommandError{
        QStringLiteral("Export configuration \"%1\" does not exist. Configurations: %2.")
            .arg(*name, known)};
}

void CommandRunner::exportBatch()
{
    VidezerDatabase &db = openForReading();
    QString batchName;
    for (const QString &name : db.loadBatchNames()) {
        if (name.compare(*m_line.batch, Qt::CaseInsensitive) == 0) {
            batchName = name;
            break;
        }
    }
    if (batchName.isNull()) {
        throw CommandError{QStringLiteral("Batch \"%1\" does not exist.").arg(*m_line.batch)};
    }
    const ExportConfig config = chooseConfig(db.loadExportConfigs(), m_line.config);
    if (config.format == ExportFormat::googleSheets) {
        throw CommandError{QStringLiteral("Export configuration \"%1\" exports to Google Sheets, "
                                          "which only the window can do.")
                               .arg(config.name)};
    }
    const QList<ScanEntry> scans = db.loadScans(batchName);
    // Workflow outputs live only in the memory of the station that ran the
    // workflows; their columns are empty here, as after a restart.
    const WorkflowOutputs outputs;

    const std::optional<QString> &out = m_line.out;
    if (out && *out == QLatin1String("-")) {
        if (config.format != ExportFormat::csv) {
            throw CommandError{QStringLiteral("--out - writes CSV only; \"%1\" is an Excel "
                                              "configuration.")
                                   .arg(config.name)};
        }
        try {
            writeCsv(ExportEngine::buildRows(config, scans, outputs), m_out,
                     QStringLiteral("standard output"));
        } catch (const ExportError &e) {
            throw CommandError{QStringLiteral("Export failed: ") + e.message()};
        }
        return;
    }
    const ExportEngine engine(m_paths);
    QFuture<QString> written;
    if (!out) {
        written = engine.exportBatch(config, scans, outputs);
    } else if (QFileInfo(*out).isDir()) {
        // A folder: the file gets the name the exports folder would give it.
        const StationPaths into{m_paths.dataDir, *out, m_paths.logDir};
        written = ExportEngine(into).exportBatch(config, scans, outputs);
    } else {
        written = engine.exportBatchTo(config, scans, outputs, QFileInfo(*out).absoluteFilePath());
    }
    try {
        written.waitForFinished();
        print(QDir::cleanPath(QFileInfo(written.result()).absoluteFilePath()));
    } catch (const ExportError &e) {
        throw CommandError{QStringLiteral("Export failed: ") + e.message()};
    }
}

void CommandRunner::workflowsList()
{
    for (const Workflow &workflow : openForReading().loadWorkflows()) {
        print(workflow.enabled ? workflow.name : workflow.name + QStringLiteral(" (disabled)"));
    }
}

void CommandRunner::workflowsExport()
{
    const QList<Workflow> all = openForReading().loadWorkflows();
    QList<Workflow> chosen;
    if (m_line.arguments.isEmpty()) {
        chosen = all;
    } else {
        for (const QString &name : m_line.arguments) {
            const bool known = std::any_of(all.cbegin(), all.cend(),
                                           [&](const Workflow &w) { return w.name == name; });
            if (!known) {
                throw CommandError{QStringLiteral("Workflow \"%1\" does not exist.").arg(name)};
            }
        }
        // In list order, as the Workflows tab writes them.
        for (const Workflow &workflow : all) {
            if (m_line.arguments.contains(workflow.name)) {
                chosen.append(workflow);
            }
        }
    }
    if (chosen.isEmpty()) {
        throw CommandError{QStringLiteral("There are no workflows to export.")};
    }
    const QByteArray bytes = workflowfile::encode(chosen);
    const QString target = m_line.out.value_or(workflowfile::proposedFileName(chosen));
    if (target == QLatin1String("-")) {
        write(m_out, bytes + '\n', QString());
        return;
    }
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw CommandError{
            QStringLiteral("Could not write %1: %2").arg(target, file.errorString())};
    }
    const QString path = QDir::cleanPath(QFileInfo(target).absoluteFilePath());
    print(chosen.size() == 1
              ? QStringLiteral("Exported 1 workflow to %1").arg(path)
              : QStringLiteral("Exported %1 workflows to %2").arg(chosen.size()).arg(path));
}

void CommandRunner::workflowsImport()
{
    const QString fileName = m_line.arguments.first();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw CommandError{QStringLiteral("Cannot read %1: %2").arg(fileName, file.errorString())};
    }
    const std::optional<QList<Workflow>> workflows = workflowfile::decode(file.readAll());
    if (!workflows) {
        throw CommandError{fileName + QStringLiteral(": ") + workflowfile::invalidFileMessage()};
    }
    if (workflows->isEmpty()) {
        throw CommandError{fileName + QStringLiteral(" holds no workflows.")};
    }
    AppState &state = openForChanging();
    const quint64 mark = state.changeMark();
    for (const Workflow &workflow : *workflows) {
        state.addWorkflow(workflow);
    }
    store(state, mark, QStringLiteral("the workflows of %1").arg(fileName));
    for (const Workflow &workflow : *workflows) {
        print(QStringLiteral("Added workflow \"%1\" (%2)").arg(workflow.name, workflow.id));
    }
}

void CommandRunner::settingsList()
{
    AppSettings settings;
    settings.applyStored(openForReading().loadSettings());
    for (const QString &key : plainsettings::keys()) {
        print(key + u'\t' + plainsettings::valueText(settings, key));
    }
}

void CommandRunner::settingsSet()
{
    const QString key = m_line.arguments.at(0);
    const QString value = m_line.arguments.at(1);
    // Refused before the data folder is touched.
    if (auto refusal = plainsettings::check(key, value)) {
        throw CommandError{*refusal};
    }
    AppState &state = openForChanging();
    const quint64 mark = state.changeMark();
    plainsettings::apply(state, key, value);
    store(state, mark, key);
    print(key + u'\t' + plainsettings::valueText(state.settings(), key));
}

void CommandRunner::run()
{
    switch (m_line.command) {
    case Command::batches:
        batches();
        break;
    case Command::exportBatch:
        exportBatch();
        break;
    case Command::workflowsList:
        workflowsList();
        break;
    case Command::workflowsExport:
        workflowsExport();
        break;
    case Command::workflowsImport:
        workflowsImport();
        break;
    case Command::settingsList:
        settingsList();
        break;
    case Command::settingsSet:
        settingsSet();
        break;
    case Command::none:
        break;
    }
}

} // namespace

int runStationCommand(const CommandLine &line, const StationPaths &paths, QIODevice &out,
                      QIODevice &err)
{
    try {
        CommandRunner runner(line, paths, out);
        runner.run();
        return 0;
    } catch (const CommandError &e) {
        err.write((e.message + u'\n').toUtf8());
    } catch (const std::exception &e) {
        err.write(QByteArray(e.what()) + '\n');
    }
    return 1;
}
