// The intake over a real videzer.db whose writes fail: a scan that is not
// stored is answered as a server error and is not kept in memory either, so
// the phone's resend is stored once the cause is gone; and the server keeps
// answering while a commit waits for the disk.

#include "intake_test_support.h"

#include "core/file_size_limit.h"
#include "core/videzer_database.h"
#include "support/read_only_file.h"
#include "support/test_env.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace vztest {
namespace {

using namespace std::chrono_literals;

// A station on the file, as the program runs it: database, state and server.
struct Station {
    explicit Station(const QString &path)
        : db(std::make_unique<VidezerDatabase>(path)), state(std::make_unique<AppState>()),
          server(std::make_unique<TarnwickServer>())
    {
        db->open();
        state->load(db.get());
        EXPECT_FALSE(server->start(0, *state).has_value());
        port = static_cast<quint16>(server->boundPort());
    }
    ~Station()
    {
        server.reset();
        state.reset();
    }

    std::unique_ptr<VidezerDatabase> db;
    std::unique_ptr<AppState> state;
    std::unique_ptr<TarnwickServer> server;
    quint16 port = 0;
};

// What memory holds of the scans and devices, as one comparable text.
QString rowsOf(const AppState &state)
{
    QStringList lines;
    for (const BatchData &batch : state.batches()) {
        lines << QStringLiteral("batch ") + batch.name;
        for (const ScanEntry &scan : batch.scans) {
            lines << json::dumpString(scan.toJson());
        }
    }
    const QMap<QString, DeviceMetadata> devices = state.deviceMetadata();
    for (auto it = devices.begin(); it != devices.end(); ++it) {
        lines << QStringLiteral("device %1 %2/%3/%4").arg(it.key(), it->name, it->os, it->ip);
    }
    return lines.join(u'\n');
}

QByteArray scanRequest(const QString &value)
{
    Json body = Json::object();
    body["batchName"] = "Default";
    body["rawValue"] = value;
    body["symbology"] = "QR";
    body["deviceName"] = "Phone";
    body["deviceId"] = "phone-1";
    body["deviceOs"] = "android";
    body["id"] = "sent-1";
    return rawRequest("POST", "/api/scans", QByteArray::fromStdString(body.dump()));
}

HttpReply post(quint16 port, const QByteArray &request)
{
    RawHttpClient client(port);
    client.send(request);
    // A held write lock is waited for up to SQLite's busy time-out.
    if (!client.waitForReplies(1, 60s)) {
        return {};
    }
    return client.replies.first();
}

class WriteFailureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // A station has made the file, and it holds a scan already.
        Station first(m_path);
        first.state->addScan(QStringLiteral("Default"), QStringLiteral("Desk"),
                             QStringLiteral("kept"), ScanTime::currentLocal(),
                             QStringLiteral("QR"));
    }

    QTemporaryDir m_dir;
    QString m_path = m_dir.filePath(QStringLiteral("videzer.db"));
};

struct FailureCase {
    const char *name;
    // Brings the cause about; destroying what it returns lifts it.
    std::function<std::shared_ptr<void>(const QString &path)> cause;
    // SQLite decides when it opens the file whether it may write it: the station
    // starts on the read-only file and is restarted once the file is writable.
    bool atStart;
    const char *reason; // part of the answer's error text
};

class WriteFailure : public WriteFailureTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WriteFailure, IsAnsweredAsAServerErrorAndTheResendIsStoredOnce)
{
    const FailureCase &c = GetParam();
    std::shared_ptr<void> cause;
    if (c.atStart) {
        cause = c.cause(m_path);
        if (!cause) {
            GTEST_SKIP() << "this process cannot make the file read-only";
        }
    }
    auto station = std::make_unique<Station>(m_path);
    if (!c.atStart) {
        cause = c.cause(m_path);
    }
    const QString before = rowsOf(*station->state);
    // Large enough that the log has to grow.
    const QString value(30000, u'v');

    const HttpReply failed = post(station->port, scanRequest(value));
    EXPECT_EQ(failed.status, 500);
    const QString error = QString::fromStdString(failed.json().value("error", std::string()));
    EXPECT_TRUE(error.startsWith(u"Server error: ")) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    EXPECT_FALSE(error.contains(m_path)) << error.toStdString();
    // Memory holds nothing of it: not the scan, not its sender.
    EXPECT_EQ(rowsOf(*station->state), before);

    cause.reset();
    if (c.atStart) {
        station.reset();
        station = std::make_unique<Station>(m_path);
        EXPECT_EQ(rowsOf(*station->state), before);
    }
    const HttpReply resent = post(station->port, scanRequest(value));
    EXPECT_EQ(resent.status, 200) << resent.body.toStdString();
    const QString stored = rowsOf(*station->state);
    EXPECT_EQ(stored.count(value), 1);
    EXPECT_TRUE(stored.contains(u"device phone-1 Phone/android/"));

    // A restart shows what memory held.
    station.reset();
    station = std::make_unique<Station>(m_path);
    EXPECT_EQ(rowsOf(*station->state), stored);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, WriteFailure,
    ::testing::Values(FailureCase{"HeldWriteLock",
                                  [](const QString &path) -> std::shared_ptr<void> {
                                      // Another program's write transaction, held past the busy
                                      // time-out.
                                      auto other = std::make_shared<SQLite::Database>(
                                          path.toStdString(), SQLite::OPEN_READWRITE);
                                      other->exec("BEGIN IMMEDIATE");
                                      return other;
                                  },
                                  false, "database is locked"},
                      FailureCase{"FileSizeLimit",
                                  [](const QString &path) -> std::shared_ptr<void> {
                                      return std::make_shared<FileSizeLimit>(
                                          QFileInfo(path + QStringLiteral("-wal")).size());
                                  },
                                  false, ""},
                      FailureCase{"ReadOnlyFile",
                                  [](const QString &path) -> std::shared_ptr<void> {
                                      auto file = std::make_shared<ReadOnlyFile>(path);
                                      return file->holds() ? file : nullptr;
                                  },
                                  true, "readonly"}),
    [](const auto &info) { return std::string(info.param.name); });

// A commit that waits for another program's write lock does not hold up the
// event loop: a ping is answered meanwhile, and the scan once the lock is free.
TEST_F(WriteFailureTest, PingIsAnsweredWhileAScanWaitsForAWriteLock)
{
    Station station(m_path);
    SQLite::Database other(m_path.toStdString(), SQLite::OPEN_READWRITE);
    other.exec("BEGIN IMMEDIATE");
    RawHttpClient scan(station.port);
    scan.send(scanRequest(QStringLiteral("waits")));
    RawHttpClient ping(station.port);
    ping.send(rawRequest("GET", "/api/ping"));
    ASSERT_TRUE(ping.waitForReplies(1));
    EXPECT_EQ(ping.replies[0].status, 200);
    EXPECT_TRUE(scan.replies.isEmpty());
    other.exec("COMMIT");
    ASSERT_TRUE(scan.waitForReplies(1));
    EXPECT_EQ(scan.replies[0].status, 200);
}

} // namespace
} // namespace vztest
