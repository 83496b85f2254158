// The intake over a real videzer.db: an answer leaves only once the change it
// reports is committed.

#include "intake_test_support.h"

#include "core/videzer_database.h"
#include "intake/ble_gatt_server.h"
#include "support/fake_station_parts.h"
#include "support/test_env.h"

#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>

namespace vztest {
namespace {

// The fixture creates no batch, so this scan relies on a state loaded from a new database already
// having one called Default.
const QByteArray kScan =
    R"({"batchName":"Default","rawValue":"v1","symbology":"QR","deviceName":"Phone"})";

// Runs the state and the HTTP server over a database file in a temporary directory. The members
// are destroyed in reverse order: the server goes first, then the state, then the database the
// state was loaded from, and the directory last, once nothing has a file open in it.
class StoredAnswerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_db = std::make_unique<VidezerDatabase>(m_dir.filePath(QStringLiteral("videzer.db")));
        m_db->open();
        m_state.load(m_db.get());
        // Port 0 lets the system pick a free port, so the number to connect to is known only after
        // the start.
        ASSERT_FALSE(m_server.start(0, m_state).has_value());
        m_port = static_cast<quint16>(m_server.boundPort());
    }

    // Scan values of the batch as a second connection reads them from the file.
    QStringList valuesInFile()
    {
        // SQLite shows a second connection only committed rows. A scan still inside an open
        // transaction of `m_db` is therefore missing here, which is what lets the tests tell
        // stored from merely accepted.
        SQLite::Database reader(m_db->filePath().toStdString(), SQLite::OPEN_READONLY);
        // Row order is insertion order here, and the pipelining test compares the list in that
        // order.
        SQLite::Statement query(reader, "SELECT raw_value FROM scans ORDER BY rowid");
        QStringList values;
        while (query.executeStep()) {
            values << QString::fromStdString(query.getColumn(0).getString());
        }
        return values;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<VidezerDatabase> m_db;
    AppState m_state;
    TarnwickServer m_server;
    quint16 m_port = 0;
};

TEST_F(StoredAnswerTest, AnswerLeavesOnlyAfterTheCommitHoldingItsChange)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    ASSERT_TRUE(socket.waitForConnected(5000));
    bool checked = false;
    // Registered while the request runs, so this waiter is released just
    // before the request's own answer.
    QObject::connect(&m_state, &AppState::changed, &m_state, [&] {
        m_state.whenStored(0, [&](const AppState::StoreOutcome &) {
            checked = true;
            EXPECT_EQ(valuesInFile(), QStringList{QStringLiteral("v1")});
            char byte = 0;
            // Asks the kernel directly. MSG_DONTWAIT returns -1 at once when nothing has arrived,
            // and MSG_PEEK leaves an early byte in place for the socket to read. One byte would
            // give 1 and a closed connection 0, so both fail the check.
            const auto peeked = ::recv(static_cast<int>(socket.socketDescriptor()), &byte, 1,
                                       MSG_PEEK | MSG_DONTWAIT);
            EXPECT_EQ(peeked, -1) << "the answer left before its scan was committed";
        });
    });
    socket.write(rawRequest("POST", "/api/scans", kScan));
    ASSERT_TRUE(waitUntil([&] { return socket.bytesAvailable() > 0; }));
    // Without this, a callback that never ran would let the test pass with none of its checks
    // made.
    EXPECT_TRUE(checked);
    EXPECT_TRUE(socket.readAll().startsWith("HTTP/1.1 200"));
}

TEST_F(StoredAnswerTest, PipelinedRequestsWaitBehindAHeldAnswer)
{
    RawHttpClient client(m_port);
    QByteArray second = kScan;
    second.replace("v1", "v2");
    // All three requests go out in one write, so the later ones can be there while the first
    // answer is held. The list must show both scans, which proves it was handled after them.
    client.send(rawRequest("POST", "/api/scans", kScan) + rawRequest("POST", "/api/scans", second) +
                rawRequest("GET", "/api/scans?batchName=Default"));
    ASSERT_TRUE(client.waitForReplies(3));
    EXPECT_EQ(client.replies[0].status, 200);
    EXPECT_EQ(client.replies[1].status, 200);
    EXPECT_EQ(client.replies[2].json()["scans"].size(), 2u);
    EXPECT_EQ(valuesInFile(), (QStringList{QStringLiteral("v1"), QStringLiteral("v2")}));
    EXPECT_FALSE(client.isClosed());
}

TEST_F(StoredAnswerTest, StopWhileAnswersWaitDropsTheirConnections)
{
    // The stop comes from a waiter released after the commit but before the answer is sent, the
    // narrow gap this test is about.
    QObject::connect(&m_state, &AppState::changed, &m_state,
                     [&] { m_state.whenStored(0, [&](const auto &) { m_server.stop(); }); });
    RawHttpClient client(m_port);
    client.send(rawRequest("POST", "/api/scans", kScan));
    EXPECT_TRUE(client.waitForClose());
    EXPECT_TRUE(client.replies.isEmpty());
    // The scan stays stored although its sender got no answer: a closed connection does not mean
    // that the change was lost.
    EXPECT_EQ(valuesInFile(), QStringList{QStringLiteral("v1")});
}

// A phone forgets a scan once told it is stored: the Bluetooth intake says so
// only when the scan is in the file.
TEST_F(StoredAnswerTest, BluetoothSaysStoredOnlyOnceTheScanIsCommitted)
{
    FakeBleChannel channel;
    BleGattServer bluetooth(channel);
    bluetooth.setOnScan(BleGattServer::storingIn(m_state));
    bluetooth.start();
    channel.push(QStringLiteral("__ready"));
    std::optional<QStringList> inFileWhenAnswered;
    channel.push(QStringLiteral(R"({"rawValue":"b1"})"), [&](const BleOutcome &outcome) {
        EXPECT_EQ(outcome, (BleOutcome{BleOutcome::stored, {}}));
        inFileWhenAnswered = valuesInFile();
    });
    // Still empty right after the push returns, so the answer did not come from within the call.
    // The wait below then lets the commit happen.
    EXPECT_FALSE(inFileWhenAnswered) << "answered before the commit";
    ASSERT_TRUE(waitUntil([&] { return inFileWhenAnswered.has_value(); }));
    EXPECT_EQ(*inFileWhenAnswered, QStringList{QStringLiteral("b1")});
}

} // namespace
} // namespace vztest
