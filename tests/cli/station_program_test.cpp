// The real program's command line against real data folders: what each command
// prints and exits with, what it writes (read back with Python's csv module and
// openpyxl), the lock between station processes, and reading beside a station
// that is receiving scans.

#include "core/app_state.h"
#include "core/base/station_paths.h"
#include "core/videzer_database.h"
#include "export/read_back.h"
#include "intake/intake_test_support.h"
#include "support/test_env.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <unistd.h>

namespace vztest {
namespace {

using namespace Qt::StringLiterals;

using namespace std::chrono_literals;

struct Result {
    int status = -1;
    QString out;
    QString err;
};

// Standard output without the diagnostic log's own lines, which it echoes there.
QString withoutLogLines(QString text)
{
    static const QRegularExpression logLine(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT[^ ]+ \[TW-VIDEZER\] .*\n)"),
        QRegularExpression::MultilineOption);
    return text.remove(logLine);
}

// A display with no server behind it, as a forwarded display is once its remote
// session closed: its port on the loopback interface is held by a socket that
// never listens, so no X server can take it and a client is refused at once.
class DeadDisplay {
public:
    DeadDisplay()
    {
        for (int number = 10; number < 100 && m_name.isEmpty(); ++number) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<quint16>(6000 + number));
            if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
                m_socket = fd;
                m_name = QStringLiteral("127.0.0.1:%1").arg(number);
            } else {
                ::close(fd);
            }
        }
    }
    ~DeadDisplay()
    {
        if (m_socket >= 0) {
            ::close(m_socket);
        }
    }
    DeadDisplay(const DeadDisplay &) = delete;
    DeadDisplay &operator=(const DeadDisplay &) = delete;

    // Empty when every port tried was taken.
    QString name() const { return m_name; }

private:
    int m_socket = -1;
    QString m_name;
};

class StationProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = binaryPath(QStringLiteral("Tarnwick_Videzer"));
        VZTEST_REQUIRE(QFileInfo::exists(program),
                       "Tarnwick_Videzer is not built: " << qPrintable(program));
        ASSERT_TRUE(home.isValid());
        paths = StationPaths::under(home.path());
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("VIDEZER_HOME"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("TEMP"), home.filePath(QStringLiteral("log")));
        return env;
    }

    // The program with --home first, run to its end in `workDir`.
    Result run(QStringList args, const QString &workDir = QString())
    {
        args.prepend(home.path());
        args.prepend(QStringLiteral("--home"));
        return runRaw(args, workDir);
    }

    Result runRaw(const QStringList &args, const QString &workDir = QString())
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(workDir.isEmpty() ? home.path() : workDir);
        process.start(program, args);
        EXPECT_TRUE(process.waitForFinished(60000)) << qPrintable(args.join(u' '));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    // A data folder as a station leaves it: two batches with scans, two workflows.
    void seed()
    {
        VidezerDatabase db(paths.databaseFile());
        db.open();
        AppState state;
        state.load(&db);
        const ScanTime at = ScanTime::parseIso(QStringLiteral("2026-03-07T09:05:00")).value();
        ASSERT_EQ(state.addScan(QStringLiteral("Default"), QStringLiteral("Phone"),
                                QStringLiteral("A-1"), at, QStringLiteral("QR")),
                  std::nullopt);
        ASSERT_EQ(state.createBatch(QStringLiteral("Dock 2")), std::nullopt);
        for (const char *value : {"x,\"y\"", "two words", "Grüße"}) {
            ASSERT_EQ(state.addScan(QStringLiteral("dock 2"), QStringLiteral("Zebra"),
                                    QString::fromUtf8(value), at, QStringLiteral("Code128")),
                      std::nullopt);
        }
        state.addWorkflow(
            Workflow(QStringLiteral("Type it"), newUuid(), true, {RuleAction(DelayAction{})}));
        state.addWorkflow(Workflow(QStringLiteral("a/b"), newUuid(), false, {}));
    }

    // Every file under the home folder with a digest of its bytes.
    QStringList snapshot() const
    {
        QStringList files;
        QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // SQLite's side files of a read-only connection: shared memory and an
            // empty log, which the next station open removes.
            const bool sideFile =
                path.endsWith(u"-shm") || (path.endsWith(u"-wal") && QFileInfo(path).size() == 0);
            if (sideFile || path.contains(u"/log/")) {
                continue;
            }
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            files << QDir(home.path()).relativeFilePath(path) + u' ' +
                         QString::fromLatin1(
                             QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5)
                                 .toHex());
        }
        files.sort();
        return files;
    }

    QString dataDir() const { return QDir::cleanPath(paths.dataDir); }

    QString program;
    QTemporaryDir home;
    StationPaths paths;
};

// A headless station process on the home folder, on a port of its own choosing.
class StationProcess {
public:
    StationProcess(const QString &program, const QProcessEnvironment &env, const QString &home,
                   QStringList extra = {QStringLiteral("--headless")})
    {
        m_process.setProcessEnvironment(env);
        m_process.start(program, QStringList{QStringLiteral("--home"), home,
                                             QStringLiteral("--port"), QStringLiteral("0")} +
                                     extra);
        EXPECT_TRUE(m_process.waitForStarted(5000));
    }
    ~StationProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // The port from the "Listening on :N" line, or 0 when the station did not start.
    quint16 waitForPort()
    {
        static const QRegularExpression listening(QStringLiteral(R"(Listening on :(\d+)\n)"));
        QRegularExpressionMatch match;
        waitUntil(
            [&] {
                m_out += QString::fromUtf8(m_process.readAllStandardOutput());
                match = listening.match(m_out);
                return match.hasMatch() || m_process.state() == QProcess::NotRunning;
            },
            20s);
        return match.hasMatch() ? match.captured(1).toUShort() : 0;
    }
    bool waitForExit(std::chrono::milliseconds timeout = 20s)
    {
        return waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, timeout);
    }
    void signal(int number) { ::kill(static_cast<pid_t>(m_process.processId()), number); }
    qint64 pid() const { return m_process.processId(); }
    int exitCode() const { return m_process.exitCode(); }
    QString output()
    {
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_out;
    }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    QProcess m_process;
    QString m_out;
};

TEST_F(StationProgramTest, BatchesListsBatchesInOrderWithCounts)
{
    seed();
    const Result plain = run({QStringLiteral("batches")});
    EXPECT_EQ(plain.status, 0) << qPrintable(plain.err);
    EXPECT_EQ(plain.out, u"Default\t1\nDock 2\t3\n"_s);
    const Result asJson = run({QStringLiteral("batches"), QStringLiteral("--json")});
    EXPECT_EQ(asJson.status, 0) << qPrintable(asJson.err);
    EXPECT_EQ(asJson.out, uR"([{"name":"Default","scanCount":1},{"name":"Dock 2","scanCount":3}])"
                          u"\n"_s);
}

TEST_F(StationProgramTest, ExportWritesFilesThatRealReadersRead)
{
    seed();
    const Json header = Json::array({"Barcode", "Count"});
    const QString outDir = home.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(outDir));
    struct Case {
        QStringList args;
        QString kind;
        QRegularExpression file; // the path printed
    };
    const Case cases[] = {
        // Into the exports folder under the configuration's name and the time.
        {{QStringLiteral("--config"), QStringLiteral("Default CSV")},
         QStringLiteral("csv"),
         QRegularExpression(QRegularExpression::escape(paths.exportsDir) +
                            QStringLiteral(R"(/Default CSV_\d{8}_\d{6}\.csv\n)"))},
        // A named file (configuration found without regard to case), its folder made.
        {{QStringLiteral("--config"), QStringLiteral("default excel"), QStringLiteral("--out"),
          QStringLiteral("new/dock.xlsx")},
         QStringLiteral("xlsx"),
         QRegularExpression(
             QRegularExpression::escape(home.filePath(QStringLiteral("new/dock.xlsx"))) + u'\n')},
        // A folder: the file takes the name the exports folder would give it.
        {{QStringLiteral("--config=Default CSV"), QStringLiteral("--out"), outDir},
         QStringLiteral("csv"),
         QRegularExpression(QRegularExpression::escape(outDir) +
                            QStringLiteral(R"(/Default CSV_\d{8}_\d{6}\.csv\n)"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(u' ')));
        const Result r = run(QStringList{QStringLiteral("export"), QStringLiteral("--batch"),
                                         QStringLiteral("DOCK 2")} +
                             c.args);
        ASSERT_EQ(r.status, 0) << qPrintable(r.err);
        ASSERT_TRUE(c.file.match(r.out).hasMatch()) << qPrintable(r.out);
        const Json table = readBack(c.kind, r.out.trimmed());
        const Json rows = c.kind == "csv"_L1 ? table : table["rows"];
        ASSERT_EQ(rows.size(), 4u) << table.dump();
        if (c.kind == "csv"_L1) {
            EXPECT_EQ(rows[0], header);
            EXPECT_EQ(rows[1][0], "x,\"y\"");
            EXPECT_EQ(rows[2][0], "two words");
            EXPECT_EQ(rows[3], Json::array({"Grüße", "1"}));
        } else {
            EXPECT_EQ(table["sheets"], Json::array({"Sheet1"}));
            EXPECT_EQ(rows[1][0], Json::array({"s", "x,\"y\""}));
            EXPECT_EQ(rows[3][1], Json::array({"s", "1"}));
        }
    }

    // CSV to standard output, nothing else there.
    const Result piped =
        run({QStringLiteral("export"), QStringLiteral("--batch"), QStringLiteral("Default"),
             QStringLiteral("--config"), QStringLiteral("Default CSV"), QStringLiteral("--out"),
             QStringLiteral("-")});
    ASSERT_EQ(piped.status, 0) << qPrintable(piped.err);
    EXPECT_EQ(piped.out, u"Barcode,Count\nA-1,1\n"_s);
}

TEST_F(StationProgramTest, WorkflowsTravelBetweenDataFoldersAsNewWorkflows)
{
    seed();
    const QString file = home.filePath(QStringLiteral("all.tww"));
    const Result exported =
        run({QStringLiteral("workflows"), QStringLiteral("export"), QStringLiteral("--out"), file});
    ASSERT_EQ(exported.status, 0) << qPrintable(exported.err);
    EXPECT_EQ(exported.out, QStringLiteral("Exported 2 workflows to %1\n").arg(file));

    // One named workflow goes to a file named after it in the working folder.
    const Result one =
        run({QStringLiteral("workflows"), QStringLiteral("export"), QStringLiteral("a/b")});
    ASSERT_EQ(one.status, 0) << qPrintable(one.err);
    EXPECT_EQ(one.out, QStringLiteral("Exported 1 workflow to %1\n")
                           .arg(home.filePath(QStringLiteral("a_b.tww"))));

    QTemporaryDir other;
    const QList<Workflow> source = [&] {
        VidezerDatabase db(paths.databaseFile());
        db.openReadOnly();
        return db.loadWorkflows();
    }();
    for (int round = 1; round <= 2; ++round) {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(program, {QStringLiteral("--home"), other.path(), QStringLiteral("workflows"),
                                QStringLiteral("import"), file});
        ASSERT_TRUE(process.waitForFinished(60000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
        const QStringList lines =
            QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines[0].startsWith(u"Added workflow \"Type it\" (")) << qPrintable(lines[0]);
        EXPECT_TRUE(lines[1].startsWith(u"Added workflow \"a/b\" (")) << qPrintable(lines[1]);
    }
    VidezerDatabase db(StationPaths::under(other.path()).databaseFile());
    db.openReadOnly();
    const QList<Workflow> imported = db.loadWorkflows();
    ASSERT_EQ(imported.size(), 4); // the same file twice gives two copies
    QSet<QString> ids;
    for (int i = 0; i < imported.size(); ++i) {
        const Workflow &original = source.at(i % 2);
        EXPECT_EQ(imported[i].name, original.name);
        EXPECT_EQ(imported[i].enabled, original.enabled);
        EXPECT_EQ(imported[i].actions.size(), original.actions.size());
        EXPECT_NE(imported[i].id, original.id);
        ids.insert(imported[i].id);
    }
    EXPECT_EQ(ids.size(), 4);

    // A file of the older form adds its one workflow.
    QProcess older;
    older.setProcessEnvironment(environment());
    older.start(program,
                {QStringLiteral("--home"), other.path(), QStringLiteral("workflows"),
                 QStringLiteral("import"), fixturePath(QStringLiteral("one_workflow.tww"))});
    ASSERT_TRUE(older.waitForFinished(60000));
    EXPECT_EQ(older.exitCode(), 0) << older.readAllStandardError().constData();
    EXPECT_TRUE(older.readAllStandardOutput().startsWith("Added workflow \"Older form\" ("));

    QProcess list;
    list.setProcessEnvironment(environment());
    list.start(program, {QStringLiteral("--home"), other.path(), QStringLiteral("workflows"),
                         QStringLiteral("list")});
    ASSERT_TRUE(list.waitForFinished(60000));
    EXPECT_EQ(list.readAllStandardOutput(),
              "Type it\na/b (disabled)\nType it\na/b (disabled)\nOlder form\n");
}

TEST_F(StationProgramTest, SettingsAreChangedThroughTheStationAndListedWithoutSecrets)
{
    seed();
    Result r = run({QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("port"),
                    QStringLiteral("7500")});
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, u"port\t7500\n"_s);
    r = run({QStringLiteral("settings"), QStringLiteral("set"),
             QStringLiteral("videzerNameOverride"), QStringLiteral("  dock.local ")});
    EXPECT_EQ(r.out, u"videzerNameOverride\tdock.local\n"_s);
    {
        VidezerDatabase db(paths.databaseFile());
        db.openReadOnly();
        const QMap<QString, QString> stored = db.loadSettings();
        EXPECT_EQ(stored.value(QStringLiteral("port")), u"7500"_s);
        EXPECT_EQ(stored.value(QStringLiteral("videzerNameOverride")), u"dock.local"_s);
    }
    r = run({QStringLiteral("settings"), QStringLiteral("list")});
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out,
              QStringLiteral("port\t7500\nbatchesEnabled\tfalse\nallowDuplicateScans\tfalse\n"
                             "allowRemoteDeletion\ttrue\nrecordWorkflowActivity\ttrue\n"
                             "keepAwake\tfalse\nbluetoothEnabled\tfalse\n"
                             "separatorDisplay\tlabel\npreferredLanguage\tauto\n"
                             "themeMode\tsystem\nvidezerNameOverride\tdock.local\n"));
}

// A change the command cannot store fails the command with SQLite's reason and
// leaves what is stored as it was: here another program holds the file's write
// lock past the busy time-out.
TEST_F(StationProgramTest, ChangesThatCannotBeStoredFailTheCommand)
{
    seed();
    const auto stored = [this] {
        VidezerDatabase db(paths.databaseFile());
        db.openReadOnly();
        QStringList view{db.loadSettings().value(QStringLiteral("port"))};
        for (const Workflow &workflow : db.loadWorkflows()) {
            view << workflow.name;
        }
        return view;
    };
    const QStringList cases[] = {
        {QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("port"),
         QStringLiteral("7600")},
        {QStringLiteral("workflows"), QStringLiteral("import"),
         fixturePath(QStringLiteral("one_workflow.tww"))},
    };
    const QStringList before = stored();
    for (const QStringList &args : cases) {
        SCOPED_TRACE(qPrintable(args.join(u' ')));
        SQLite::Database other(paths.databaseFile().toStdString(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN IMMEDIATE");
        const Result r = run(args);
        other.exec("ROLLBACK");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
        EXPECT_TRUE(r.err.startsWith(u"Could not store ")) << qPrintable(r.err);
        EXPECT_TRUE(r.err.endsWith(u": database is locked\n")) << qPrintable(r.err);
        EXPECT_EQ(stored(), before);
    }
}

// Without a reachable Secret Service the credential store keeps secrets for
// this run only: a command that moves a secret left in the settings table by
// an older version into it keeps the row, so the secret outlives the command.
TEST_F(StationProgramTest, ACommandKeepsSecretRowsTheCredentialStoreCannotKeep)
{
    seed();
    {
        VidezerDatabase db(paths.databaseFile());
        db.open();
        db.setSetting(QStringLiteral("googleClientSecret"), QStringLiteral("older-secret"));
    }
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, {QStringLiteral("--home"), home.path(), QStringLiteral("settings"),
                            QStringLiteral("set"), QStringLiteral("port"), QStringLiteral("7600")});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    VidezerDatabase db(paths.databaseFile());
    db.openReadOnly();
    const QMap<QString, QString> settings = db.loadSettings();
    EXPECT_EQ(settings.value(QStringLiteral("port")), u"7600"_s);
    EXPECT_EQ(settings.value(QStringLiteral("googleClientSecret")), u"older-secret"_s);
}

// Wrong usage exits 2 with the usage; a failing command exits 1 with one line
// naming the thing; neither changes the data folder.
TEST_F(StationProgramTest, ExitStatusesAndMessages)
{
    seed();
    QFile invalid(home.filePath(QStringLiteral("bad.tww")));
    ASSERT_TRUE(invalid.open(QIODevice::WriteOnly));
    invalid.write(R"({"tww_version":2,"workflows":[{"name":"x","actions":[{"type":"?"}]}]})");
    invalid.close();
    const QString blocker = home.filePath(QStringLiteral("file"));
    QFile(blocker).open(QIODevice::WriteOnly);

    struct Case {
        QStringList args;
        int status;
        QString out; // start of standard output
        QString err; // start of standard error
    };
    const auto words = [](const char *line) {
        return QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts);
    };
    const Case cases[] = {
        {words("--version"), 0, QStringLiteral("Tarnwick Videzer 1.0.0\n"), QString()},
        {words("--help"), 0, QStringLiteral("Usage: Tarnwick_Videzer [--home DIR]"), QString()},
        {words("frobnicate"), 2, QString(),
         QStringLiteral("Tarnwick_Videzer: Unknown command frobnicate.\n\nUsage: ")},
        {words("batches --bogus"), 2, QString(),
         QStringLiteral("Tarnwick_Videzer: Unknown option --bogus.\n\nUsage: ")},
        {words("export --batch"), 2, QString(),
         QStringLiteral("Tarnwick_Videzer: Option --batch needs a value.")},
        {words("export --batch Nope"), 1, QString(),
         QStringLiteral("Batch \"Nope\" does not exist.\n")},
        {words("export --batch Default"), 1, QString(),
         QStringLiteral("Choose an export configuration with --config: \"Default CSV\", "
                        "\"Default Excel\".\n")},
        {words("export --batch Default --config Nope"), 1, QString(),
         QStringLiteral("Export configuration \"Nope\" does not exist. Configurations: \"Default "
                        "CSV\", \"Default Excel\".\n")},
        {QStringList{QStringLiteral("export"), QStringLiteral("--batch"), QStringLiteral("Default"),
                     QStringLiteral("--config"), QStringLiteral("Default Excel"),
                     QStringLiteral("--out"), QStringLiteral("-")},
         1, QString(), QStringLiteral("--out - writes CSV only; \"Default Excel\" is an Excel")},
        {QStringList{QStringLiteral("export"), QStringLiteral("--batch"), QStringLiteral("Default"),
                     QStringLiteral("--config"), QStringLiteral("Default CSV"),
                     QStringLiteral("--out"), blocker + QStringLiteral("/x.csv")},
         1, QString(),
         QStringLiteral("Export failed: Could not create the folder %1.").arg(blocker)},
        {words("workflows export Nope"), 1, QString(),
         QStringLiteral("Workflow \"Nope\" does not exist.\n")},
        {QStringList{QStringLiteral("workflows"), QStringLiteral("import"),
                     home.filePath(QStringLiteral("bad.tww"))},
         1, QString(),
         home.filePath(QStringLiteral("bad.tww")) +
             QStringLiteral(": Failed to import. The file may be invalid.\n")},
        {words("workflows import missing.tww"), 1, QString(),
         QStringLiteral("Cannot read missing.tww: ")},
        {words("settings set keepAwake yes"), 1, QString(),
         QStringLiteral("Invalid value \"yes\" for keepAwake. Valid values: true, false.\n")},
        {words("settings set googleClientSecret s3cret"), 1, QString(),
         QStringLiteral("Unknown setting \"googleClientSecret\". Valid settings: port, "
                        "batchesEnabled, ")},
    };
    const QStringList before = snapshot();
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(u' ')));
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.out.startsWith(c.out)) << qPrintable(r.out);
        EXPECT_TRUE(c.err.isEmpty() ? r.err.isEmpty() : r.err.startsWith(c.err))
            << qPrintable(r.err);
        if (c.status == 1) {
            EXPECT_EQ(r.err.count(u'\n'), 1) << qPrintable(r.err);
        }
        EXPECT_EQ(snapshot(), before);
    }
    // A folder without a station database yet is said so, and stays empty.
    QTemporaryDir empty;
    const Result none = runRaw({QStringLiteral("--home"), empty.path(), QStringLiteral("batches")});
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(none.err.startsWith(u"There is no station database at ")) << qPrintable(none.err);
    EXPECT_TRUE(QDir(empty.path()).isEmpty());
}

TEST_F(StationProgramTest, OneStationPerDataFolderAndAKilledOneIsTakenOver)
{
    seed();
    auto first = std::make_unique<StationProcess>(program, environment(), home.path());
    const quint16 port = first->waitForPort();
    ASSERT_NE(port, 0) << qPrintable(first->output()) << qPrintable(first->errors());
    const QString message = QStringLiteral("Another station is running on %1 (pid %2).\n")
                                .arg(dataDir())
                                .arg(first->pid());

    StationProcess second(program, environment(), home.path());
    ASSERT_TRUE(second.waitForExit());
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_EQ(second.errors(), message);
    EXPECT_FALSE(second.output().contains(u"Listening"));

    // Changing data is refused the same way; reading works beside the station.
    const QStringList before = snapshot();
    for (const QStringList &args :
         {QStringList{QStringLiteral("settings"), QStringLiteral("set"),
                      QStringLiteral("keepAwake"), QStringLiteral("true")},
          QStringList{QStringLiteral("workflows"), QStringLiteral("import"),
                      fixturePath(QStringLiteral("one_workflow.tww"))}}) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, message);
    }
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(run({QStringLiteral("settings"), QStringLiteral("list")}).status, 0);

    // The port given for the run was not stored.
    {
        VidezerDatabase db(paths.databaseFile());
        db.openReadOnly();
        EXPECT_FALSE(db.loadSettings().contains(QStringLiteral("port")));
    }

    first->signal(SIGKILL);
    ASSERT_TRUE(first->waitForExit());
    first.reset();
    ASSERT_TRUE(QFileInfo::exists(QDir(paths.dataDir).filePath(QStringLiteral("station.lock"))));

    StationProcess third(program, environment(), home.path());
    EXPECT_NE(third.waitForPort(), 0) << qPrintable(third.errors());
    third.signal(SIGTERM);
    ASSERT_TRUE(third.waitForExit());
    EXPECT_EQ(third.exitCode(), 0);
    // A station that ended cleanly leaves no lock, so commands that change data run.
    EXPECT_FALSE(QFileInfo::exists(QDir(paths.dataDir).filePath(QStringLiteral("station.lock"))));
    EXPECT_EQ(run({QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("keepAwake"),
                   QStringLiteral("true")})
                  .status,
              0);
}

TEST_F(StationProgramTest, ReadsBesideAStationReceivingScansLoseNothing)
{
    seed();
    StationProcess station(program, environment(), home.path());
    const quint16 port = station.waitForPort();
    ASSERT_NE(port, 0) << qPrintable(station.errors());

    struct Reader {
        std::unique_ptr<QProcess> process;
        bool isExport;
    };
    std::vector<Reader> readers;
    const auto startReader = [&](bool isExport) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        QStringList args{QStringLiteral("--home"), home.path()};
        args << (isExport ? QStringList{QStringLiteral("export"), QStringLiteral("--batch"),
                                        QStringLiteral("Live"), QStringLiteral("--config"),
                                        QStringLiteral("Default CSV"), QStringLiteral("--out"),
                                        QStringLiteral("-")}
                          : QStringList{QStringLiteral("batches"), QStringLiteral("--json")});
        process->start(program, args);
        readers.push_back({std::move(process), isExport});
    };

    RawHttpClient client(port);
    client.send(rawRequest("POST", "/api/batches", R"({"name":"Live"})"));
    ASSERT_TRUE(client.waitForReplies(1));
    constexpr int kScans = 150;
    int acknowledged = 0;
    for (int i = 0; i < kScans; ++i) {
        if (i % 30 == 0) {
            startReader(true);
            startReader(false);
        }
        const QByteArray body = QByteArrayLiteral(R"({"batchName":"Live","rawValue":"v)") +
                                QByteArray::number(i) +
                                QByteArrayLiteral(R"(","symbology":"QR","deviceName":"Phone"})");
        client.send(rawRequest("POST", "/api/scans", body));
        ASSERT_TRUE(client.waitForReplies(i + 2));
        acknowledged += client.replies.last().status == 200 ? 1 : 0;
    }
    EXPECT_EQ(acknowledged, kScans);

    for (Reader &reader : readers) {
        QProcess &process = *reader.process;
        ASSERT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60s));
        EXPECT_EQ(reader.process->exitCode(), 0)
            << reader.process->readAllStandardError().constData();
        const QByteArray out = reader.process->readAllStandardOutput();
        if (reader.isExport) {
            EXPECT_TRUE(out.startsWith("Barcode,Count\n")) << out.constData();
        } else {
            EXPECT_TRUE(out.contains(R"("name":"Live")")) << out.constData();
        }
    }

    // Every acknowledged scan is in the file, as another reader sees it now.
    const Result last = run({QStringLiteral("batches"), QStringLiteral("--json")});
    EXPECT_TRUE(last.out.contains(QStringLiteral(R"({"name":"Live","scanCount":%1})").arg(kScans)))
        << qPrintable(last.out);
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForExit());
    VidezerDatabase db(paths.databaseFile());
    db.openReadOnly();
    EXPECT_EQ(db.loadScans(QStringLiteral("Live")).size(), kScans);
}

TEST_F(StationProgramTest, UnreachableDisplayFallsBackToTheHeadlessRun)
{
    QProcessEnvironment env = environment();
    const DeadDisplay dead;
    ASSERT_FALSE(dead.name().isEmpty()) << "no free display port on the loopback interface";
    const QString display = dead.name();
    env.insert(QStringLiteral("DISPLAY"), display);
    StationProcess station(program, env, home.path(), {});
    ASSERT_NE(station.waitForPort(), 0) << qPrintable(station.errors());
    EXPECT_TRUE(withoutLogLines(station.output())
                    .startsWith(QStringLiteral("Cannot open the display %1; running without a "
                                               "window.\nListening on :")
                                    .arg(display)))
        << qPrintable(station.output());
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForExit());
    EXPECT_EQ(station.exitCode(), 0);
}

} // namespace
} // namespace vztest
