/*
 * Runs the direct HTTP client against a scripted server in the same process, plain or over TLS,
 * and checks both the answer returned and the requests the peer recorded. Each exchange needs the
 * peer started and its answer function set first; the sending helper then runs the event loop that
 * client and peer share. Beyond answer framing and connection reuse, the tests fix when a request
 * may be repeated, how timeouts and refusals are reported, and that an unverified TLS peer gets
 * nothing. The TLS tests change the process-wide Qt configuration and must put it back.
 */
#include "export/direct_http_client.h"
#include "support/port_reservation.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// An HTTP peer on loopback that reads whole requests (head and Content-Length
// body) and lets each test answer them as it likes.
class ScriptedPeer : public QObject {
public:
    struct Request {
        QByteArray head;
        QByteArray body;
        int connection = 0;
    };

    // Set this before any request arrives, since readFrom calls it unchecked and an empty function
    // would throw.
    std::function<void(QTcpSocket *, const Request &)> answer;
    QList<Request> requests;
    int connections = 0;

    // Plain HTTP by default; a QSslServer makes it an HTTPS peer.
    explicit ScriptedPeer(std::unique_ptr<QTcpServer> server = std::make_unique<QTcpServer>())
        : m_server(std::move(server))
    {
    }

    // Has to run before url() or port(), which read the port the system assigns here.
    bool start()
    {
        // A TLS server offers its connections once their handshake is done.
        connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
            // Takes every waiting connection, as a single signal can cover more than one.
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                // Counts from 1; the retry test relies on this to tell the kept connection from a
                // new one.
                const int number = ++connections;
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, this,
                        [this, socket, number] { readFrom(socket, number); });
            }
        });
        return m_server->listen(QHostAddress::LocalHost, 0);
    }

    QUrl url(const QString &pathAndQuery, const QString &scheme = u"http"_s) const
    {
        // The path is filled in last so that escapes in it, such as "%2F", are not mistaken for
        // place markers.
        return QUrl(u"%1://127.0.0.1:%2%3"_s.arg(scheme).arg(port()).arg(pathAndQuery));
    }

    quint16 port() const { return m_server->serverPort(); }

private:
    void readFrom(QTcpSocket *socket, int number)
    {
        // Bytes left over from earlier reads of this connection. The reference can be invalidated
        // when another connection is added to the hash, so answer functions must not run the event
        // loop.
        QByteArray &pending = m_pending[socket];
        pending += socket->readAll();
        // Handles as many complete requests as have arrived; an incomplete one stays buffered
        // until more data comes.
        while (true) {
            const qsizetype headEnd = pending.indexOf("\r\n\r\n");
            if (headEnd < 0) {
                return;
            }
            const QByteArray head = pending.left(headEnd);
            qsizetype length = 0;
            for (const QByteArray &line : head.split('\n')) {
                if (line.toLower().startsWith("content-length:")) {
                    // The name and colon take 15 characters; trimming also removes the carriage
                    // return at the line's end.
                    length = line.mid(15).trimmed().toLongLong();
                }
            }
            // Counts the 4 bytes of the blank line too: a 30-byte head with a 5-byte body is
            // complete at 39 bytes.
            if (pending.size() < headEnd + 4 + length) {
                return;
            }
            Request request{head, pending.mid(headEnd + 4, length), number};
            pending.remove(0, headEnd + 4 + length);
            // Recorded before answering, so inside the answer function requests.size() already
            // counts the current request.
            requests.append(request);
            answer(socket, request);
        }
    }

    std::unique_ptr<QTcpServer> m_server;
    QHash<QTcpSocket *, QByteArray> m_pending;
};

HttpAnswer sendAndWait(DirectHttpClient &client, const QByteArray &verb, const QUrl &url,
                       const QByteArray &body = {})
{
    std::optional<HttpAnswer> result;
    // Captures nothing, because the coroutine outlives the lambda object; its parameters are kept
    // in the coroutine's own frame.
    [](QCoro::Task<HttpAnswer> task, std::optional<HttpAnswer> &into) -> QCoro::Task<> {
        into = co_await task;
    }(client.send(verb, url, {{"X-Test", "yes"}}, body), result);
    // The 30 s limit guards against a call that never ends. The outcome is not tested here, as a
    // missing result turns into status -1 below.
    [[maybe_unused]] const bool ended =
        QTest::qWaitFor([&result] { return result.has_value(); }, 30'000);
    return result.value_or(HttpAnswer{-1, {}, {}, false, u"(the call never ended)"_s});
}

// Writes the pieces a few milliseconds apart, so that the client reads them
// separately, then closes the connection if asked to.
void writeInPieces(QTcpSocket *socket, QList<QByteArray> pieces, bool closeAfter)
{
    // Guards the delayed writes, since the socket deletes itself after disconnecting.
    QPointer<QTcpSocket> guarded(socket);
    int delay = 0;
    for (const QByteArray &piece : pieces) {
        QTimer::singleShot(delay, socket, [guarded, piece] {
            if (guarded) {
                guarded->write(piece);
            }
        });
        delay += 10;
    }
    if (closeAfter) {
        // Runs 10 ms after the last piece, or at once when there are none; disconnectFromHost()
        // still sends what is buffered before closing.
        QTimer::singleShot(delay, socket, [guarded] {
            if (guarded) {
                guarded->disconnectFromHost();
            }
        });
    }
}

struct AnswerCase {
    const char *name;
    QList<QByteArray> pieces;
    bool closeAfter;
    int status;
    const char *reason;
    QByteArray body;
    // Only the beginning is compared, so a message may go on with further detail.
    const char *errorStart; // of the transport error, when no answer is expected
};

class DirectHttpAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(DirectHttpAnswers, AreReadAsTheyArrive)
{
    const AnswerCase &c = GetParam();
    ScriptedPeer peer;
    ASSERT_TRUE(peer.start());
    peer.answer = [&c](QTcpSocket *socket, const ScriptedPeer::Request &) {
        writeInPieces(socket, c.pieces, c.closeAfter);
    };
    DirectHttpClient client(5s);

    const HttpAnswer answer = sendAndWait(client, "PUT", peer.url(u"/v1/x"_s), "{}");

    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.reason, QString::fromUtf8(c.reason));
    EXPECT_EQ(answer.body, c.body);
    EXPECT_FALSE(answer.timedOut);
    // Cuts the error to the length of the expected start. An empty start compares zero characters,
    // so in those cases status, reason and body decide.
    EXPECT_EQ(answer.transportError.left(qstrlen(c.errorStart)), QString::fromUtf8(c.errorStart));
}

// The pieces break inside the status line, a header name and the body, so the reader must not
// count on whole lines per read. A close ends a body of unstated length but is an error when 50
// bytes were promised and 5 came. In the last case the peer keeps the connection open, so the
// client must reject the answer from its bytes alone.
INSTANTIATE_TEST_SUITE_P(
    Peers, DirectHttpAnswers,
    ::testing::Values(
        AnswerCase{"length",
                   {"HTTP/1.1 201 Created\r\nContent-Length: 5\r\n\r\nhello"},
                   false,
                   201,
                   "Created",
                   "hello",
                   ""},
        AnswerCase{"piecewise",
                   {"HTTP/1.1 429 Too Many", " Requests\r\nContent-Le",
                    "ngth: 11\r\n\r\n{\"a\":", "\"bcd\"}"},
                   false,
                   429,
                   "Too Many Requests",
                   R"({"a":"bcd"})",
                   ""},
        AnswerCase{"chunked",
                   {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
                    "6\r\n world\r\n0\r\n\r\n"},
                   false,
                   200,
                   "OK",
                   "hello world",
                   ""},
        AnswerCase{"untilClosed",
                   {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nhel", "lo"},
                   true,
                   200,
                   "OK",
                   "hello",
                   ""},
        AnswerCase{"closedMidBody",
                   {"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nhello"},
                   true,
                   0,
                   "",
                   "",
                   "The remote host closed the connection"},
        AnswerCase{
            "closedUnanswered", {}, true, 0, "", "", "The remote host closed the connection"},
        AnswerCase{"notHttp",
                   {"SSH-2.0-OpenSSH_9.2\r\n\r\n"},
                   false,
                   0,
                   "",
                   "",
                   "The answer is not HTTP"}),
    [](const ::testing::TestParamInfo<AnswerCase> &info) { return info.param.name; });

TEST(DirectHttpClient, SendsEveryBodyWholeOverOneKeptConnection)
{
    ScriptedPeer peer;
    ASSERT_TRUE(peer.start());
    // The body's size is the answer's text, so the client's answer shows how much arrived: 4194321
    // bytes give a 7-character body.
    peer.answer = [](QTcpSocket *socket, const ScriptedPeer::Request &request) {
        const QByteArray size = QByteArray::number(request.body.size());
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(size.size()) +
                      "\r\n\r\n" + size);
    };
    DirectHttpClient client(10s);
    // Left uninitialized because the loop below writes every byte. At just over 4 MiB it is meant
    // to need many socket writes.
    QByteArray large(4 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i) {
        // Adding i / 4093 shifts the pattern against power-of-two blocks, so swapped or repeated
        // blocks do not compare equal by chance.
        large[i] = static_cast<char>(i * 7 + i / 4093);
    }
    // The empty body comes last, over the connection that has just carried the large one; leftover
    // bytes would spoil its request line.
    const QList<QByteArray> bodies{"{\"first\":1}", large, {}};

    for (const QByteArray &body : bodies) {
        const HttpAnswer answer = sendAndWait(
            client, "PUT", peer.url(u"/v4/spreadsheets/a%2Fb?valueInputOption=RAW"_s), body);
        ASSERT_EQ(answer.status, 200) << qPrintable(answer.transportError);
        EXPECT_EQ(answer.body, QByteArray::number(body.size()));
    }

    ASSERT_EQ(peer.requests.size(), 3);
    // Three requests over one connection: each answer must be read to its exact end before the
    // next request goes out.
    EXPECT_EQ(peer.connections, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(peer.requests[i].body, bodies[i]);
        const QList<QByteArray> lines = peer.requests[i].head.split('\n');
        EXPECT_EQ(lines.value(0), "PUT /v4/spreadsheets/a%2Fb?valueInputOption=RAW HTTP/1.1\r");
        // The port belongs in the Host line because it is not the scheme's default.
        EXPECT_TRUE(lines.contains("Host: 127.0.0.1:" + QByteArray::number(peer.port()) + '\r'));
        EXPECT_TRUE(lines.contains("X-Test: yes\r"));
        // The head ends with this line, without its line break.
        EXPECT_EQ(lines.last(), "Content-Length: " + QByteArray::number(bodies[i].size()));
    }
}

struct ClosedConnectionCase {
    const char *verb;
    int status;       // of the second request
    // Counts the first request, the one closed unanswered and a repeat, if there is one.
    int requestsSeen; // by the peer
};

class DirectHttpClosedConnections : public ::testing::TestWithParam<ClosedConnectionCase> {};

// The peer takes the second request on the kept connection and closes it
// unanswered, as a server does whose idle limit ran out meanwhile.
TEST_P(DirectHttpClosedConnections, AreRetriedOnceOnlyForRepeatableRequests)
{
    ScriptedPeer peer;
    ASSERT_TRUE(peer.start());
    peer.answer = [&peer](QTcpSocket *socket, const ScriptedPeer::Request &request) {
        // Closes only on the second request over the first connection. A repeat comes as the third
        // request on a new connection and is answered normally.
        if (peer.requests.size() == 2 && request.connection == 1) {
            socket->disconnectFromHost();
            return;
        }
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    };
    DirectHttpClient client(10s);
    // Sets up the kept connection; without this success the second request would not meet a reused
    // one.
    ASSERT_EQ(sendAndWait(client, "PUT", peer.url(u"/first"_s), "1").status, 200);

    const HttpAnswer answer = sendAndWait(client, GetParam().verb, peer.url(u"/second"_s), "2");

    EXPECT_EQ(answer.status, GetParam().status);
    EXPECT_EQ(peer.requests.size(), GetParam().requestsSeen);
    if (answer.status == 0) {
        EXPECT_FALSE(answer.transportError.isEmpty());
    }
}

// PUT can be repeated with the same effect, so the client sends it again: three requests and a
// 200. A POST may already have been acted on, so it fails after two.
INSTANTIATE_TEST_SUITE_P(Verbs, DirectHttpClosedConnections,
                         ::testing::Values(ClosedConnectionCase{"PUT", 200, 3},
                                           ClosedConnectionCase{"POST", 0, 2}));

TEST(DirectHttpClient, ASilentPeerTimesOut)
{
    ScriptedPeer peer;
    ASSERT_TRUE(peer.start());
    peer.answer = [](QTcpSocket *, const ScriptedPeer::Request &) {};
    DirectHttpClient client(300ms);
    QElapsedTimer timer;
    timer.start();

    const HttpAnswer answer = sendAndWait(client, "PUT", peer.url(u"/x"_s), "body");

    EXPECT_EQ(answer.status, 0);
    EXPECT_TRUE(answer.timedOut);
    // Allows 50 ms less than the limit, as timers may fire slightly early.
    EXPECT_GE(timer.elapsed(), 250);
    // A timeout is not followed by a repeat, even for PUT, unlike a kept connection that closes.
    EXPECT_EQ(peer.requests.size(), 1);
}

TEST(DirectHttpClient, ARefusedConnectionFailsAtOnce)
{
    const vztest::PortReservation reserved;
    DirectHttpClient client(30s);
    QElapsedTimer timer;
    timer.start();

    const HttpAnswer answer =
        sendAndWait(client, "POST", QUrl(u"http://127.0.0.1:%1/x"_s.arg(reserved.port())), "body");

    EXPECT_EQ(answer.status, 0);
    EXPECT_FALSE(answer.timedOut);
    EXPECT_EQ(answer.transportError, u"Connection refused"_s);
    // Far below the client's 30 s limit, so a refusal that was merely waited out would fail here.
    EXPECT_LT(timer.elapsed(), 10'000);
}

TEST(DirectHttpClient, AnUnknownSchemeFailsWithoutConnecting)
{
    DirectHttpClient client(1s);
    const HttpAnswer answer = sendAndWait(client, "PUT", QUrl(u"ftp://127.0.0.1/x"_s));
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.transportError, u"Protocol \"ftp\" is unknown"_s);
}

// The parameter says whether the client is to trust the test authority. The certificates are made
// once for the suite and shared by its tests.
class DirectHttpTls : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite()
    {
        certs = new QTemporaryDir();
        // Waits for the script to end, so the files are there before the first test reads them.
        QProcess::execute(vztest::sourcePath(u"tests/peers/make_test_ca.sh"_s), {certs->path()});
    }
    static void TearDownTestSuite()
    {
        // Deleting the object also removes the directory with the keys.
        delete certs;
        certs = nullptr;
    }
    // The default configuration belongs to the whole process; left changed, it would make the
    // "unknown" case, which runs after "trusted", trust the authority too.
    void TearDown() override { QSslConfiguration::setDefaultConfiguration(m_systemDefault); }

    static QByteArray read(const QString &name)
    {
        QFile file(certs->filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static inline QTemporaryDir *certs = nullptr;
    // Taken when the fixture is constructed, before the test body can change the default.
    const QSslConfiguration m_systemDefault = QSslConfiguration::defaultConfiguration();
};

// The certificate is checked against the trusted authorities: a peer signed by
// an authority the client does not know gets no request.
TEST_P(DirectHttpTls, SendsOnlyToAVerifiedPeer)
{
    const bool trusted = GetParam();
    auto server = std::make_unique<QSslServer>();
    QSslConfiguration serverConfig = QSslConfiguration::defaultConfiguration();
    serverConfig.setLocalCertificate(QSslCertificate(read(u"server.pem"_s)));
    serverConfig.setPrivateKey(QSslKey(read(u"server.key"_s), QSsl::Rsa));
    // Set before the peer starts listening, so that the first handshake already has the
    // certificate.
    server->setSslConfiguration(serverConfig);
    ScriptedPeer peer(std::move(server));
    ASSERT_TRUE(peer.start());
    peer.answer = [](QTcpSocket *socket, const ScriptedPeer::Request &request) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: " +
                      QByteArray::number(request.body.size()) + "\r\n\r\n" + request.body);
    };
    // The client is given no authority of its own, so trust goes through Qt's default
    // configuration, changed before the client is constructed. addCaCertificates() adds to the
    // known authorities rather than replacing them.
    if (trusted) {
        QSslConfiguration clientConfig = QSslConfiguration::defaultConfiguration();
        clientConfig.addCaCertificates(QSslCertificate::fromData(read(u"ca.pem"_s)));
        QSslConfiguration::setDefaultConfiguration(clientConfig);
    }
    DirectHttpClient client(10s);

    const HttpAnswer answer =
        sendAndWait(client, "PUT", peer.url(u"/secure"_s, u"https"_s), "{\"values\":[]}");

    if (trusted) {
        EXPECT_EQ(answer.status, 200) << qPrintable(answer.transportError);
        EXPECT_EQ(answer.body, "{\"values\":[]}");
        EXPECT_EQ(peer.requests.size(), 1);
    } else {
        EXPECT_EQ(answer.status, 0);
        EXPECT_FALSE(answer.timedOut);
        EXPECT_FALSE(answer.transportError.isEmpty());
        // The request must be held back until the certificate is verified; an error reported after
        // sending would not be enough.
        EXPECT_TRUE(peer.requests.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Authorities, DirectHttpTls, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "trusted" : "unknown";
                         });

} // namespace
