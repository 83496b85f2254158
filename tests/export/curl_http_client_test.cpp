/*
 * Runs the curl-based HTTP client against a small scripted server in the same process and checks
 * what each side saw. A test starts the peer, sets its answer function, then sends through a
 * helper that runs the event loop until the client's coroutine ends; that loop also serves the
 * peer's sockets. The peer records whole requests before answering, so tests can compare the bytes
 * sent with the answer returned. Covered are answer framing, broken answers, connection reuse,
 * cancelling and certificate checks.
 */
#include "export/curl_http_client.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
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
// body) and lets each test answer them as it likes; over TLS when given the
// test certificates.
class ScriptedPeer : public QObject {
public:
    struct Request {
        QByteArray head;
        QByteArray body;
        int connection = 0;
    };

    // Must be set before the first request arrives: readFrom calls it without a check, and an
    // empty std::function throws.
    std::function<void(QTcpSocket *, const Request &)> answer;
    QList<Request> requests;
    int connections = 0;

    // Call once, before url(), as the port is known only after listening. Without a certificate
    // directory the peer speaks plain HTTP.
    bool start(const QHostAddress &address = QHostAddress::LocalHost,
               const QString &certificates = {})
    {
        if (certificates.isEmpty()) {
            m_server = std::make_unique<QTcpServer>();
        } else {
            const auto read = [&certificates](const QString &name) {
                QFile file(certificates + u'/' + name);
                return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            };
            auto tls = std::make_unique<QSslServer>();
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setLocalCertificate(QSslCertificate(read(u"server.pem"_s)));
            config.setPrivateKey(QSslKey(read(u"server.key"_s), QSsl::Rsa));
            tls->setSslConfiguration(config);
            m_server = std::move(tls);
        }
        // A TLS server offers its connections once their handshake is done.
        connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
            // One signal may stand for several waiting connections, so the queue is drained each
            // time.
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                // Numbers start at 1 and are captured by value, so each request carries the number
                // of the connection it came in on.
                const int number = ++connections;
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, this,
                        [this, socket, number] { readFrom(socket, number); });
            }
        });
        // Port 0 lets the system pick a free one, so tests running side by side do not collide.
        return m_server->listen(address, 0);
    }

    QUrl url(const QString &pathAndQuery, const QString &scheme = u"http"_s) const
    {
        // The path goes in last: the "%2" of an escaped "a%2Fb" would otherwise be taken for a
        // place marker by a later arg().
        return QUrl(u"%1://%2:%3%4"_s.arg(scheme, m_server->serverAddress().toString())
                        .arg(m_server->serverPort())
                        .arg(pathAndQuery));
    }

private:
    void readFrom(QTcpSocket *socket, int number)
    {
        // A reference into the hash, which adding another connection's entry may invalidate; an
        // answer function must therefore not run the event loop itself.
        QByteArray &pending = m_pending[socket];
        pending += socket->readAll();
        // One read may bring part of a request or several at once, so whole requests are taken off
        // the front until the rest is incomplete and waits for the next readyRead.
        while (true) {
            const qsizetype headEnd = pending.indexOf("\r\n\r\n");
            if (headEnd < 0) {
                return;
            }
            const QByteArray head = pending.left(headEnd);
            // Without a Content-Length line the body counts as empty.
            qsizetype length = 0;
            for (const QByteArray &line : head.split('\n')) {
                if (line.toLower().startsWith("content-length:")) {
                    // Skips the 15 characters of the header name and colon; trimmed() also drops
                    // the carriage return that splitting at the line feed leaves.
                    length = line.mid(15).trimmed().toLongLong();
                }
            }
            // The 4 is the blank line "\r\n\r\n" between head and body.
            if (pending.size() < headEnd + 4 + length) {
                return;
            }
            // Copied out before the buffer is cut, and recorded before it is answered, so an
            // answer function already finds this request in the list.
            Request request{head, pending.mid(headEnd + 4, length), number};
            pending.remove(0, headEnd + 4 + length);
            requests.append(request);
            answer(socket, request);
        }
    }

    std::unique_ptr<QTcpServer> m_server;
    QHash<QTcpSocket *, QByteArray> m_pending;
};

HttpAnswer sendAndWait(CurlHttpClient &client, const QByteArray &verb, const QUrl &url,
                       const QByteArray &body = {})
{
    std::optional<HttpAnswer> result;
    // The lambda object is gone once the coroutine first suspends, so the task and the target come
    // in as parameters rather than captures, which would dangle.
    [](QCoro::Task<HttpAnswer> task, std::optional<HttpAnswer> &into) -> QCoro::Task<> {
        into = co_await task;
    }(client.send(verb, url, {{"X-Test", "yes"}}, body), result);
    // Turns the event loop that both client and peer depend on; blocking here instead would leave
    // the request unserved.
    [[maybe_unused]] const bool ended =
        QTest::qWaitFor([&result] { return result.has_value(); }, 60'000);
    // Status -1 differs from the 0 of a failed transfer, so a call that hangs cannot pass for an
    // expected failure.
    return result.value_or(HttpAnswer{-1, {}, {}, false, u"(the call never ended)"_s});
}

// Writes the pieces a few milliseconds apart, so that the client reads them
// separately, then closes the connection if asked to.
void writeInPieces(QTcpSocket *socket, QList<QByteArray> pieces, bool closeAfter)
{
    // Becomes null when the socket is deleted, which happens after either side disconnects.
    QPointer<QTcpSocket> guarded(socket);
    int delay = 0;
    for (const QByteArray &piece : pieces) {
        // Three pieces go out at 0, 10 and 20 ms. With the socket as context, timers still waiting
        // are dropped when it is destroyed.
        QTimer::singleShot(delay, socket, [guarded, piece] {
            if (guarded) {
                guarded->write(piece);
            }
        });
        delay += 10;
    }
    // The delay now stands one step past the last piece, so the close follows all the data; with
    // no pieces it is 0 and the peer closes unanswered.
    if (closeAfter) {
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
    int status; // 0: no answer, the transport says why
    const char *reason;
    QByteArray body;
};

class CurlHttpAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(CurlHttpAnswers, AreReadAsTheyArrive)
{
    const AnswerCase &c = GetParam();
    ScriptedPeer peer;
    ASSERT_TRUE(peer.start());
    peer.answer = [&c](QTcpSocket *socket, const ScriptedPeer::Request &) {
        writeInPieces(socket, c.pieces, c.closeAfter);
    };
    CurlHttpClient client(10s);

    const HttpAnswer answer = sendAndWait(client, "PUT", peer.url(u"/v1/x"_s), "{}");

    // A failed transfer gives status 0 with empty reason and body, so the "hello" of a body cut
    // short is not handed on.
    EXPECT_EQ(answer.status, c.status) << answer.transportError.toStdString();
    EXPECT_EQ(answer.reason, QString::fromUtf8(c.reason));
    EXPECT_EQ(answer.body, c.body);
    EXPECT_FALSE(answer.timedOut);
    // Exactly one of the two holds: a status or a transport error.
    EXPECT_EQ(answer.transportError.isEmpty(), c.status != 0);
    EXPECT_EQ(peer.requests.size(), 1);
}

// The cases end a body in each of three ways: by length, by the zero chunk (5 + 6 bytes make
// "hello world") and by closing. Closing after 5 of 50 promised bytes is an error, while closing
// without a promised length is a normal end. The interim 100 answer must be skipped, not returned.
INSTANTIATE_TEST_SUITE_P(
    Peers, CurlHttpAnswers,
    ::testing::Values(AnswerCase{"length",
                                 {"HTTP/1.1 201 Created\r\nContent-Length: 5\r\n\r\nhello"},
                                 false,
                                 201,
                                 "Created",
                                 "hello"},
                      AnswerCase{"piecewise",
                                 {"HTTP/1.1 429 Too Many", " Requests\r\nContent-Le",
                                  "ngth: 11\r\n\r\n{\"a\":", "\"bcd\"}"},
                                 false,
                                 429,
                                 "Too Many Requests",
                                 R"({"a":"bcd"})"},
                      AnswerCase{
                          "chunked",
                          {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
                           "6\r\n world\r\n0\r\n\r\n"},
                          false,
                          200,
                          "OK",
                          "hello world"},
                      AnswerCase{"continueFirst",
                                 {"HTTP/1.1 100 Continue\r\n\r\n",
                                  "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n{\"a\":1}"},
                                 false,
                                 200,
                                 "OK",
                                 R"({"a":1})"},
                      AnswerCase{"untilClosed",
                                 {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nhel", "lo"},
                                 true,
                                 200,
                                 "OK",
                                 "hello"},
                      AnswerCase{"closedMidBody",
                                 {"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nhello"},
                                 true,
                                 0,
                                 "",
                                 ""},
                      AnswerCase{"closedUnanswered", {}, true, 0, "", ""},
                      AnswerCase{"notHttp", {"SSH-2.0-OpenSSH_9.2\r\n\r\n"}, true, 0, "", ""}),
    [](const ::testing::TestParamInfo<AnswerCase> &info) { return info.param.name; });

TEST(CurlHttpClient, SendsEveryBodyWholeOverOneKeptConnection)
{
    ScriptedPeer peer;
    ASSERT_TRUE(peer.start());
    // Answers with the size of the body received: for the large one "4194321", hence a
    // Content-Length of 7.
    peer.answer = [](QTcpSocket *socket, const ScriptedPeer::Request &request) {
        const QByteArray size = QByteArray::number(request.body.size());
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(size.size()) +
                      "\r\n\r\n" + size);
    };
    CurlHttpClient client(10s);
    QByteArray large(4 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i) {
        // The i / 4093 term keeps the pattern from lining up with blocks: bytes 4096 apart differ
        // by 1 or 2, so a block repeated or lost shows up.
        large[i] = static_cast<char>(i * 7 + i / 4093);
    }
    const QList<QByteArray> bodies{"{\"first\":1}", large, {}};

    for (const QByteArray &body : bodies) {
        const HttpAnswer answer = sendAndWait(
            client, "PUT", peer.url(u"/v4/spreadsheets/a%2Fb?valueInputOption=RAW"_s), body);
        ASSERT_EQ(answer.status, 200) << qPrintable(answer.transportError);
        EXPECT_EQ(answer.body, QByteArray::number(body.size()));
    }

    // Fatal on a mismatch, as the loop below indexes all three.
    ASSERT_EQ(peer.requests.size(), 3);
    EXPECT_EQ(peer.connections, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(peer.requests[i].body, bodies[i]);
        const QList<QByteArray> lines = peer.requests[i].head.split('\n');
        // The escaped slash must reach the peer as written; decoded, it would split one path
        // segment into two.
        EXPECT_EQ(lines.value(0), "PUT /v4/spreadsheets/a%2Fb?valueInputOption=RAW HTTP/1.1\r");
        EXPECT_TRUE(lines.contains("X-Test: yes\r"));
        // The body follows at once, without a wait for "100 Continue".
        EXPECT_FALSE(peer.requests[i].head.toLower().contains("expect:"));
    }
}

TEST(CurlHttpClient, CancelEndsARequestThatWaitsForAnAnswer)
{
    ScriptedPeer peer;
    ASSERT_TRUE(peer.start());
    CurlHttpClient client(60s);
    // Cancels once the whole request is in and never replies. The client's 60 s limit leaves
    // cancelling as the intended way out.
    peer.answer = [&client](QTcpSocket *, const ScriptedPeer::Request &) { client.cancel(); };

    const HttpAnswer answer = sendAndWait(client, "POST", peer.url(u"/token"_s), "code=1");

    EXPECT_EQ(answer.status, 0);
    EXPECT_FALSE(answer.timedOut);
    EXPECT_EQ(answer.transportError, u"The transfer was cancelled"_s);
    EXPECT_EQ(peer.requests.size(), 1);
}

struct TlsCase {
    const char *name;
    const char *address; // the peer's and the request's
    bool trustTestAuthority;
    bool reached;
};

class CurlHttpTls : public ::testing::TestWithParam<TlsCase> {};

// Only a peer whose certificate an authority the client trusts has signed for
// the host name asked for gets the request.
TEST_P(CurlHttpTls, SendsOnlyToAVerifiedPeer)
{
    const TlsCase &c = GetParam();
    ScriptedPeer peer;
    ASSERT_TRUE(
        peer.start(QHostAddress(QString::fromLatin1(c.address)), vztest::testCertificates()));
    peer.answer = [](QTcpSocket *socket, const ScriptedPeer::Request &request) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: " +
                      QByteArray::number(request.body.size()) + "\r\n\r\n" + request.body);
    };
    // The authority file is passed only in cases that trust it; the peer's certificate is the same
    // in all.
    CurlHttpClient client(10s, c.trustTestAuthority ? vztest::testCertificates() + u"/ca.pem"_s
                                                    : QString());

    const HttpAnswer answer =
        sendAndWait(client, "PUT", peer.url(u"/secure"_s, u"https"_s), "{\"values\":[]}");

    if (c.reached) {
        EXPECT_EQ(answer.status, 200) << qPrintable(answer.transportError);
        EXPECT_EQ(answer.body, "{\"values\":[]}");
        EXPECT_EQ(peer.requests.size(), 1);
    } else {
        EXPECT_EQ(answer.status, 0);
        EXPECT_FALSE(answer.timedOut);
        EXPECT_FALSE(answer.transportError.isEmpty());
        // The handshake fails before any HTTP is sent, so the peer has nothing to record.
        EXPECT_TRUE(peer.requests.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Authorities, CurlHttpTls,
                         ::testing::Values(TlsCase{"trusted", "127.0.0.1", true, true},
                                           TlsCase{"unknownAuthority", "127.0.0.1", false, false},
                                           // The certificate names 127.0.0.1 and localhost only.
                                           TlsCase{"otherHost", "127.0.0.2", true, false}),
                         [](const ::testing::TestParamInfo<TlsCase> &info) {
                             return info.param.name;
                         });

} // namespace
