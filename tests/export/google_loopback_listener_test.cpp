/*
 * Drives a GoogleLoopbackListener through TCP connections on the loopback interface and checks
 * which request ends a sign-in, what the peer gets back and when the port closes. The tests write
 * raw HTTP bytes, wait for the listener to react and then read its code, error and redirect URI. A
 * request with the expected state decides the sign-in, but its connection stays unanswered until
 * finish() reports the result. Requests without that state are answered at once and leave the
 * listener waiting. A test therefore waits for decided before it reads the code or calls finish().
 */
#include "export/google_loopback_listener.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// These characters need no percent-encoding in a query, so the tests can paste the state into a
// request line as it is.
const QString kState = u"St4te-of_this-sign-in"_s;

quint16 portOf(const GoogleLoopbackListener &listener)
{
    // QUrl answers port -1 for a URI that names none, and the cast would turn that into 65535, so
    // the listener must already be listening.
    return static_cast<quint16>(QUrl(listener.redirectUri()).port());
}

// A connection to the listener over IPv4 loopback.
std::unique_ptr<QTcpSocket> connectTo(const GoogleLoopbackListener &listener)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, portOf(listener));
    return socket;
}

// Sends `request` and answers all that came back until the listener closed.
QByteArray visit(const GoogleLoopbackListener &listener, const QByteArray &request)
{
    const auto socket = connectTo(listener);
    // The connection may still be under way here; the socket buffers the bytes and sends them once
    // it is connected.
    socket->write(request);
    // The result is not checked: if the listener never closes, the caller gets what has arrived so
    // far and its check of the status line decides.
    vztest::waitUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState; });
    return socket->readAll();
}

// The code is percent-encoded as a browser would send it: "4%2F0Ab%2Bc" must come out as
// "4/0Ab+c", with the plus sign not turned into a space.
QByteArray browserRequest()
{
    return "GET /?code=4%2F0Ab%2Bc&state=" + kState.toLatin1() +
           "&scope=x HTTP/1.1\r\nHost: localhost\r\n\r\n";
}

// The browser's request decides the sign-in; its answer waits for finish().
void expectTheBrowserDecides(GoogleLoopbackListener &listener)
{
    QSignalSpy decided(&listener, &GoogleLoopbackListener::decided);
    const auto browser = connectTo(listener);
    browser->write(browserRequest());
    // A fatal assertion leaves only this helper, not the test that called it.
    ASSERT_TRUE(vztest::waitUntil([&] { return decided.count() == 1; }));
    EXPECT_TRUE(listener.error().isEmpty()) << listener.error().toStdString();
    EXPECT_EQ(listener.code(), u"4/0Ab+c"_s);
    listener.finish(true);
    vztest::waitUntil([&] { return browser->state() == QAbstractSocket::UnconnectedState; });
    // What was received before the disconnect stays in the socket's buffer, so the whole answer
    // can be read after the close.
    const QByteArray answer = browser->readAll();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.constData();
    EXPECT_TRUE(answer.contains("<title>Authorization successful.</title>"));
    EXPECT_FALSE(listener.isListening());
}

struct StrayCase {
    const char *name;
    QByteArray request;
    const char *statusLine;
};

class GoogleLoopbackStrays : public ::testing::TestWithParam<StrayCase> {};

// Another program on this computer reaches the port first: it is refused and
// the sign-in still waits for the browser.
TEST_P(GoogleLoopbackStrays, AreRefusedWhileTheSignInWaitsForTheBrowser)
{
    GoogleLoopbackListener listener(kState);
    ASSERT_TRUE(listener.listen());

    // visit() returns once the stray's connection is closed, so the checks below see the listener
    // after it has dealt with the request.
    const QByteArray answer = visit(listener, GetParam().request);

    EXPECT_TRUE(answer.startsWith(GetParam().statusLine)) << answer.constData();
    EXPECT_FALSE(listener.isDecided());
    EXPECT_TRUE(listener.isListening());
    // The same listener must still accept the right state, which shows that the stray used up
    // neither the port nor the sign-in.
    expectTheBrowserDecides(listener);
}

// An error without the state must not cancel the sign-in either. The endless head does carry the
// right state, but it has no closing blank line and its filler alone is maxHeadBytes long, so the
// request line pushes it past the limit and it is refused for its size.
INSTANTIATE_TEST_SUITE_P(
    Requests, GoogleLoopbackStrays,
    ::testing::Values(
        StrayCase{"forgedState", "GET /?code=x&state=forged HTTP/1.1\r\n\r\n",
                  "HTTP/1.1 400 Bad Request\r\n"},
        StrayCase{"noState", "GET /?code=x HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        StrayCase{"strangersError", "GET /?error=access_denied HTTP/1.1\r\n\r\n",
                  "HTTP/1.1 400 Bad Request\r\n"},
        StrayCase{"notHttp", "HELLO THERE\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        StrayCase{"endlessHead",
                  "GET /?code=x&state=" + kState.toLatin1() + " HTTP/1.1\r\nX-Fill: " +
                      QByteArray(GoogleLoopbackListener::maxHeadBytes, 'a'),
                  "HTTP/1.1 431 Request Header Fields Too Large\r\n"}),
    [](const ::testing::TestParamInfo<StrayCase> &info) { return info.param.name; });

TEST(GoogleLoopbackListener, ServesAFewConnectionsAtOnceAndClosesTheRest)
{
    GoogleLoopbackListener listener(kState);
    ASSERT_TRUE(listener.listen());
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // The "<=" opens maxConnections + 1 sockets, one more than the listener serves; none of them
    // sends anything yet.
    for (int i = 0; i <= GoogleLoopbackListener::maxConnections; ++i) {
        idle.push_back(connectTo(listener));
    }
    const auto closed = [&idle] {
        return std::count_if(idle.begin(), idle.end(), [](const auto &socket) {
            return socket->state() == QAbstractSocket::UnconnectedState;
        });
    };
    // Exactly one socket is expected to close. Which one is not assumed, hence the search for a
    // connected one below.
    ASSERT_TRUE(vztest::waitUntil([&] { return closed() == 1; }));

    // An accepted connection still brings the browser's answer.
    const auto served = std::find_if(idle.begin(), idle.end(), [](const auto &socket) {
        return socket->state() == QAbstractSocket::ConnectedState;
    });
    ASSERT_NE(served, idle.end());
    QSignalSpy decided(&listener, &GoogleLoopbackListener::decided);
    (*served)->write(browserRequest());
    ASSERT_TRUE(vztest::waitUntil([&] { return decided.count() == 1; }));
    EXPECT_EQ(listener.code(), u"4/0Ab+c"_s);
}

TEST(GoogleLoopbackListener, ARightStateWithAnErrorOrAnotherMethodEndsTheSignIn)
{
    const QList<std::pair<QByteArray, QString>> cases = {
        {"GET /?error=access_denied&state=" + kState.toLatin1() + " HTTP/1.1\r\n\r\n",
         u"Error occurred while obtaining access credentials: access_denied"_s},
        {"POST /?code=x&state=" + kState.toLatin1() + " HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
         u"The browser returned from the consent page with a request other than GET."_s},
        {"GET /?state=" + kState.toLatin1() + " HTTP/1.1\r\n\r\n",
         u"The answer from the consent page carries no authorization code."_s}};
    for (const auto &[request, error] : cases) {
        GoogleLoopbackListener listener(kState);
        ASSERT_TRUE(listener.listen());
        QSignalSpy decided(&listener, &GoogleLoopbackListener::decided);
        const auto browser = connectTo(listener);
        browser->write(request);
        ASSERT_TRUE(vztest::waitUntil([&] { return decided.count() == 1; }));
        // The error is readable and the port already closed when the sign-in is decided, before
        // finish() is called; only the browser's own connection is still open.
        EXPECT_EQ(listener.error(), error);
        EXPECT_FALSE(listener.isListening());
        listener.finish(false);
        vztest::waitUntil([&] { return browser->state() == QAbstractSocket::UnconnectedState; });
        EXPECT_TRUE(browser->readAll().startsWith("HTTP/1.1 500 "));
    }
}

TEST(GoogleLoopbackListener, NamesTheIpv4LoopbackWhenTheIpv6OneCannotBeBound)
{
    // An address of the documentation range, on no interface of this computer.
    GoogleLoopbackListener withoutIpv6(kState, QHostAddress(u"2001:db8::1"_s));
    ASSERT_TRUE(withoutIpv6.listen());
    // The numeric address matters: "localhost" may resolve to the IPv6 loopback first, where this
    // listener is not reachable.
    EXPECT_EQ(withoutIpv6.redirectUri(), u"http://127.0.0.1:%1"_s.arg(portOf(withoutIpv6)));
    expectTheBrowserDecides(withoutIpv6);

    // The expected host depends on the computer, so a probe first finds out whether the IPv6
    // loopback can be bound at all, and is closed again before the listener starts.
    QTcpServer probe;
    const bool ipv6 = probe.listen(QHostAddress::LocalHostIPv6);
    probe.close();
    GoogleLoopbackListener usual(kState);
    ASSERT_TRUE(usual.listen());
    EXPECT_EQ(QUrl(usual.redirectUri()).host(), ipv6 ? u"localhost"_s : u"127.0.0.1"_s);
}

} // namespace
