// A scan answered 200 survives a crash: the station process is killed with
// SIGKILL while several connections are sending, then started again.

#include "core/base/json_util.h"
#include "core/videzer_database.h"
#include "support/test_env.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

const QString kStation = vztest::binaryPath(QStringLiteral("Tarnwick_Videzer"));

// One keep-alive connection that posts scans one after the other and remembers
// which of them were answered 200.
class Sender : public QObject {
public:
    Sender(quint16 port, int connection, QHash<QString, int> &acknowledged)
        : m_connection(connection), m_acknowledged(acknowledged)
    {
        QObject::connect(&m_socket, &QTcpSocket::connected, this, [this] { sendNext(); });
        QObject::connect(&m_socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }

    int sent() const { return m_sent; }
    // The value of the request that was sent but not answered, if any.
    QString pending() const { return m_waiting ? m_value : QString(); }

private:
    void sendNext()
    {
        // Few values per connection, so values repeat and counts grow.
        m_value = QStringLiteral("c%1-v%2").arg(m_connection).arg(m_sent % 7);
        ++m_sent;
        const QByteArray body =
            json::dump(Json{{"batchName", "default"},
                            {"rawValue", json::toStd(m_value)},
                            {"symbology", "QR"},
                            {"deviceName", "Phone " + std::to_string(m_connection)}});
        m_socket.write("POST /api/scans HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                       "Content-Type: application/json\r\nContent-Length: " +
                       QByteArray::number(body.size()) + "\r\n\r\n" + body);
        m_waiting = true;
    }

    void onReadyRead()
    {
        m_buffer += m_socket.readAll();
        const qsizetype headerEnd = m_buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            return;
        }
        const QByteArray head = m_buffer.left(headerEnd).toLower();
        const qsizetype at = head.indexOf("content-length:");
        const qsizetype length =
            at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        if (m_buffer.size() < headerEnd + 4 + length) {
            return;
        }
        if (head.startsWith("http/1.1 200")) {
            ++m_acknowledged[m_value];
        }
        m_buffer.remove(0, headerEnd + 4 + length);
        m_waiting = false;
        sendNext();
    }

    QTcpSocket m_socket;
    int m_connection;
    QHash<QString, int> &m_acknowledged;
    QByteArray m_buffer;
    QString m_value;
    int m_sent = 0;
    bool m_waiting = false;
};

class StationDurabilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VZTEST_REQUIRE(QFile::exists(kStation), "build the Tarnwick_Videzer target first");
        ASSERT_TRUE(m_home.isValid());
        VidezerDatabase db(m_home.filePath(QStringLiteral("data/videzer.db")));
        db.open();
        // The system chooses a free port at every start; the station says which.
        db.setSetting(QStringLiteral("port"), QStringLiteral("0"));
        db.setSetting(QStringLiteral("allowDuplicateScans"), QStringLiteral("true"));
    }

    std::unique_ptr<QProcess> startStation()
    {
        auto station = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VIDEZER_HOME"), m_home.path());
        env.insert(QStringLiteral("TEMP"), m_home.path());
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        station->setProcessEnvironment(env);
        station->setProcessChannelMode(QProcess::MergedChannels);
        station->start(kStation, {});
        EXPECT_TRUE(station->waitForStarted(10000));
        QString output;
        const std::optional<quint16> port = vztest::waitForListeningPort(*station, output);
        EXPECT_TRUE(port) << output.toStdString();
        m_port = port.value_or(0);
        return station;
    }

    // The scans of the batch as the restarted station reports them over HTTP.
    Json storedScans()
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        EXPECT_TRUE(socket.waitForConnected(5000));
        socket.write("GET /api/scans?batchName=Default HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     "Connection: close\r\n\r\n");
        QByteArray response;
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000)) {
            response += socket.readAll();
        }
        response += socket.readAll();
        EXPECT_TRUE(response.startsWith("HTTP/1.1 200")) << response.left(200).toStdString();
        return json::parse(response.mid(response.indexOf("\r\n\r\n") + 4))["scans"];
    }

    void killWhileSending(int connections, int answered);

    QTemporaryDir m_home;
    quint16 m_port = 0;
};

// Sends from `connections` keep-alive connections until `answered` scans were
// acknowledged, kills the station, and checks the restarted station's batch.
void StationDurabilityTest::killWhileSending(int connections, int answered)
{
    auto station = startStation();
    QHash<QString, int> acknowledged;
    std::vector<std::unique_ptr<Sender>> senders;
    for (int c = 0; c < connections; ++c) {
        senders.push_back(std::make_unique<Sender>(m_port, c, acknowledged));
    }
    const auto total = [&] {
        int sum = 0;
        for (int n : acknowledged) {
            sum += n;
        }
        return sum;
    };
    ASSERT_TRUE(vztest::waitUntil([&] { return total() >= answered; }, std::chrono::seconds(60)));
    ::kill(static_cast<pid_t>(station->processId()), SIGKILL);
    ASSERT_TRUE(station->waitForFinished(10000));
    QHash<QString, QString> inFlight; // value → sent but not answered before the kill
    for (const auto &sender : senders) {
        if (!sender->pending().isEmpty()) {
            inFlight.insert(sender->pending(), sender->pending());
        }
    }
    senders.clear();

    auto restarted = startStation();
    const Json scans = storedScans();
    QHash<QString, int> stored;
    for (const Json &scan : scans) {
        const QString value = json::stringOr(scan, "rawValue");
        EXPECT_FALSE(stored.contains(value)) << "stored twice: " << value.toStdString();
        stored.insert(value, static_cast<int>(json::intOr(scan, "scanCount", 0)));
    }
    for (auto it = acknowledged.begin(); it != acknowledged.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        // A request still in flight at the kill may or may not have been stored.
        const int extra = inFlight.contains(it.key()) ? 1 : 0;
        EXPECT_GE(stored.value(it.key()), it.value());
        EXPECT_LE(stored.value(it.key()), it.value() + extra);
    }
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        EXPECT_TRUE(acknowledged.contains(it.key()) || inFlight.contains(it.key()))
            << "never acknowledged: " << it.key().toStdString();
    }
    restarted->terminate();
    EXPECT_TRUE(restarted->waitForFinished(10000));
}

TEST_F(StationDurabilityTest, EveryAcknowledgedScanSurvivesSigkill)
{
    killWhileSending(4, 400);
}

// Many connections at once: answers wait for commits that hold many scans.
TEST_F(StationDurabilityTest, EveryAcknowledgedScanSurvivesSigkillUnderLoad)
{
    killWhileSending(50, 5000);
}

} // namespace
