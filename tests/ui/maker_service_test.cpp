/*
 * Checks the client for the maker's web service from its pure helpers up to real requests. The
 * helpers cut the log, build the JSON body and turn a status and body into a SupportAnswer; they
 * are tested with tables of inputs. The client is then run against a local HTTP peer that records
 * requests and returns a prepared response, or against a proxy. Help addresses pass through a
 * credential store, which carries them from one client to the next together with their locale.
 */
#include "platform/credential_store.h"
#include "ui/settings/maker_service.h"

#include "core/base/json_util.h"
#include "peers/connect_proxy.h"
#include "support/captured_log.h"
#include "support/scoped_environment.h"
#include "workflow/http_peer.h"

#include <QCoreApplication>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace MakerService;

namespace {

const QString kGeneric = u"Couldn't send your request."_s;
const QString kServer = u"The server couldn't handle your request."_s;
// The first text is for when no usable answer came, the second for when the server refused without
// giving a readable reason. Swapping them would still compile.
const SupportErrorTexts kTexts{kGeneric, kServer};

TEST(MakerServiceLog, CutsAtALineBoundary)
{
    struct Case {
        const char *name;
        QString log;
        QString expected;
    };
    // 300,000 bytes in lines of 99 characters and a line feed.
    QString lines;
    for (int i = 0; i < 3000; ++i) {
        lines += QString::number(i).rightJustified(99, u'x') + u'\n';
    }
    const QByteArray utf8 = lines.toUtf8();
    // Finds the first line feed in the last maxLogBytes bytes; the kept part begins just after it.
    // The search runs on UTF-8 because the limit counts bytes, not QString characters.
    const qsizetype feed = utf8.indexOf('\n', utf8.size() - maxLogBytes);
    const QString fromLineFeed = QString::fromUtf8(utf8.mid(feed + 1));
    // Two-byte characters: the cut still lands on a whole character.
    const QString wide = u"é"_s.repeated(140000);
    // With no line feed in the kept part there is no whole line to keep, so the result is empty.
    // In the wide case the 140,000 letters take 280,000 bytes as one line; that line is cut as a
    // whole and only "tail" is left.
    const QList<Case> cases{
        {"short log unchanged", u"a\nb\n"_s, u"a\nb\n"_s},
        {"exactly the limit unchanged", u"x"_s.repeated(maxLogBytes), u"x"_s.repeated(maxLogBytes)},
        {"long log cut after a line feed", lines, fromLineFeed},
        {"no line feed in the kept part", u"\n"_s + u"y"_s.repeated(300000), QString()},
        {"wide characters", u"head\n"_s + wide + u"\ntail"_s, u"tail"_s},
    };
    for (const Case &c : cases) {
        const QString cut = cutLog(c.log);
        EXPECT_EQ(cut, c.expected) << c.name;
        EXPECT_LE(cut.toUtf8().size(), maxLogBytes) << c.name;
    }
    // Each line has 100 bytes, so a remainder of 0 confirms that the expected text itself consists
    // of whole lines.
    EXPECT_EQ(fromLineFeed.toUtf8().size() % 100, 0);
}

TEST(MakerServiceBody, KeepsTheKeysInOrder)
{
    // The fields are given by position: subject, description, log, system version, locale, app
    // version. The comparison covers the exact text because a plain nlohmann::json object would
    // sort its keys, which a comparison of parsed values would not notice.
    const QByteArray full =
        supportRequestBody({u"Printer"_s, u"It jams"_s, u"line 1\n"_s, u"Debian GNU/Linux 12"_s,
                            u"de_DE"_s, u"1.0.0+1"_s});
    EXPECT_EQ(full, R"({"app":"videzer","appVersion":"1.0.0+1","osName":"linux",)"
                    R"("osVersion":"Debian GNU/Linux 12","locale":"de_DE","subject":"Printer",)"
                    R"("description":"It jams","plaintextLog":"line 1\n"})");
    // A null subject and a missing log stay in the body as JSON null; their keys are not dropped.
    const QByteArray bare =
        supportRequestBody({QString(), u"d"_s, std::nullopt, u"os"_s, u"en_US"_s, u"v"_s});
    EXPECT_TRUE(bare.contains(R"("subject":null)"));
    EXPECT_TRUE(bare.endsWith(R"("plaintextLog":null})"));
}

TEST(MakerServiceAnswer, ReadsStatusAndBody)
{
    struct Case {
        // 0 stands for a request that got no HTTP answer.
        int status;
        QByteArray body;
        bool sent;
        std::optional<qint64> ticket;
        QString error;
    };
    const QString server = kServer;
    // The status alone decides whether the request counts as sent: a 200 with HTML or with a
    // ticket number given as a string is still a success, just without a ticket. For failures the
    // first usable text wins, so a null "message" is passed over and "detail" is taken before
    // "title". Markup and JSON that is not an object give the server text.
    const QList<Case> cases{
        {200, R"({"ticketId":4711})", true, 4711, {}},
        {201, "", true, std::nullopt, {}},
        {200, R"({"ticketId":"4711"})", true, std::nullopt, {}},
        {200, "<html>ok</html>", true, std::nullopt, {}},
        {500, R"({"error":"Database down"})", false, std::nullopt, u"Database down"_s},
        {422, R"({"message":null,"detail":"Too long","title":"Bad"})", false, std::nullopt,
         u"Too long"_s},
        {500, "<html><body>Internal Server Error</body></html>", false, std::nullopt, server},
        {404, R"(["error"])", false, std::nullopt, server},
        {0, {}, false, std::nullopt, kGeneric},
    };
    for (const Case &c : cases) {
        const SupportAnswer answer = readSupportAnswer(c.status, c.body, kTexts);
        EXPECT_EQ(answer.sent, c.sent) << c.body.constData();
        EXPECT_EQ(answer.ticketId, c.ticket) << c.body.constData();
        EXPECT_EQ(answer.error, c.error) << c.body.constData();
    }
}

TEST(MakerServiceClient, SendsTheSupportRequestAndReadsTheAnswer)
{
    HttpPeer peer;
    peer.response = {200, "application/json", R"({"ticketId":12})", 0};
    // The base address has a path of its own, and the request must extend it: "/base/" becomes
    // "/base/api/support".
    MakerServiceClient client(QUrl(peer.url(u"/base/"_s)), nullptr);
    const QByteArray body = R"({"app":"videzer"})";
    // waitFor() runs an event loop until the coroutine ends, so network events are still handled
    // while the test waits here.
    const SupportAnswer answer = QCoro::waitFor(client.sendSupportRequest(body, kTexts));
    EXPECT_TRUE(answer.sent);
    EXPECT_EQ(answer.ticketId, 12);
    ASSERT_EQ(peer.requests.size(), 1);
    EXPECT_EQ(peer.requests[0].method, "POST");
    EXPECT_EQ(peer.requests[0].target, "/base/api/support");
    EXPECT_EQ(peer.requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(peer.requests[0].body, body);
}

TEST(MakerServiceClient, GivesUpOnSlowAndHugeAnswers)
{
    struct Case {
        const char *name;
        HttpPeer::Response response;
    };
    // Both answers are chosen so that reading them would show. The first would count as sent with
    // ticket 1; the second, a 500 without a readable reason, would give the server text. The
    // generic text therefore proves that the client gave up.
    const QList<Case> cases{
        {"never answers in time", {200, "application/json", R"({"ticketId":1})", 5000}},
        {"answer too long", {500, "text/plain", QByteArray(3 * 1024 * 1024, 'x'), 0}},
    };
    for (const Case &c : cases) {
        HttpPeer peer;
        peer.response = c.response;
        MakerServiceClient client(QUrl(peer.url(QString())), nullptr);
        // Far shorter than the 5000 by which the first answer is delayed, so the timeout comes
        // first and the test stays quick.
        client.setTimeoutMs(400);
        const SupportAnswer answer = QCoro::waitFor(client.sendSupportRequest("{}", kTexts));
        EXPECT_FALSE(answer.sent) << c.name;
        EXPECT_EQ(answer.error, kGeneric) << c.name;
    }
}

TEST(MakerServiceClient, WithoutAnAddressNothingIsSent)
{
    // An empty address must end in an ordinary failed answer, the same as a network that can't be
    // reached.
    const SupportAnswer answer =
        QCoro::waitFor(MakerServiceClient(QUrl(), nullptr).sendSupportRequest("{}", kTexts));
    EXPECT_FALSE(answer.sent);
    EXPECT_EQ(answer.error, kGeneric);
}

// A company network reaches the service only through its proxy. Qt never
// sends a loopback address through one, so the service has a name here, which
// the proxy refuses to reach: only the route matters.
TEST(MakerServiceClient, GoesThroughTheProxyTheEnvironmentNames)
{
    ConnectProxy proxy;
    ASSERT_TRUE(proxy.start());
    // Names both spellings of each variable, so settings of the machine running the test can
    // neither replace this proxy nor exempt the host from it. It is in place before the client is
    // built.
    const vztest::ScopedEnvironment environment({{"https_proxy", proxy.address()},
                                                 {"HTTPS_PROXY", std::nullopt},
                                                 {"no_proxy", std::nullopt},
                                                 {"NO_PROXY", std::nullopt}});
    MakerServiceClient client(QUrl(u"https://maker.example.test/"_s), nullptr);

    const SupportAnswer answer = QCoro::waitFor(client.sendSupportRequest("{}", kTexts));

    EXPECT_FALSE(answer.sent);
    // The one CONNECT line is the proof of the route. The refused tunnel then makes the request
    // fail, which is why the answer above is not sent.
    ASSERT_EQ(proxy.tunnels.size(), 1);
    EXPECT_EQ(proxy.tunnels[0].requestLine, "CONNECT maker.example.test:443 HTTP/1.1");
    EXPECT_FALSE(proxy.tunnels[0].opened);
}

TEST(MakerServiceClient, FetchesAndStoresTheHelpAddressPerLocale)
{
    HttpPeer peer;
    peer.response = {200, "application/json", R"({"url":"https://help.example/de"})", 0};
    InMemoryCredentialStore store;
    MakerServiceClient client(QUrl(peer.url(QString())), &store);
    // The first argument is the force flag; false lets a stored address for the same locale stand
    // in for a request.
    QCoro::waitFor(client.fetchHelpUrl(false, u"de-DE"_s));
    ASSERT_EQ(peer.requests.size(), 1);
    EXPECT_EQ(peer.requests[0].method, "GET");
    EXPECT_EQ(peer.requests[0].target, "/api/help-url");
    EXPECT_EQ(peer.requests[0].header("Accept-Language"), "de-DE");
    EXPECT_EQ(peer.requests[0].header("X-TW-App"), "videzer");
    EXPECT_EQ(peer.requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(store.read(u"tw_help_url"_s), u"https://help.example/de"_s);
    // The locale is stored beside the address, since it decides later whether that address can be
    // used again.
    EXPECT_EQ(store.read(u"tw_help_url_locale"_s), u"de-DE"_s);

    // Known for this locale: no request unless forced; a new client reads the store.
    MakerServiceClient again(QUrl(peer.url(QString())), &store);
    EXPECT_EQ(again.helpAddress(), QUrl(u"https://help.example/de"_s));
    QCoro::waitFor(again.fetchHelpUrl(false, u"de-DE"_s));
    EXPECT_EQ(peer.requests.size(), 1);
    // Another locale makes the stored address stale, so the request count rises to 2 and the
    // stored locale becomes fr-FR.
    QCoro::waitFor(again.fetchHelpUrl(false, u"fr-FR"_s));
    EXPECT_EQ(peer.requests.size(), 2);

    // An empty address, an error or a non-object answer changes nothing.
    for (const HttpPeer::Response &r :
         {HttpPeer::Response{200, "application/json", R"({"url":""})", 0},
          HttpPeer::Response{500, "application/json", R"({"url":"https://x.example"})", 0},
          HttpPeer::Response{200, "text/html", "<html></html>", 0}}) {
        peer.response = r;
        // Forced, so that the answer is really fetched. The locale differs from the stored one on
        // purpose: if a bad answer were accepted, en-US would replace fr-FR in the store.
        QCoro::waitFor(again.fetchHelpUrl(true, u"en-US"_s));
        EXPECT_EQ(again.helpAddress(), QUrl(u"https://help.example/de"_s));
        EXPECT_EQ(store.read(u"tw_help_url_locale"_s), u"fr-FR"_s);
    }
}

// The Help Center opens whatever the service names, so only web addresses pass.
TEST(MakerServiceClient, RefusesAndLogsHelpAddressesThatAreNotWebAddresses)
{
    HttpPeer peer;
    InMemoryCredentialStore store;
    MakerServiceClient client(QUrl(peer.url(QString())), &store);
    peer.response = {200, "application/json", R"({"url":"https://help.example/en"})", 0};
    QCoro::waitFor(client.fetchHelpUrl(true, u"en-US"_s));
    // Sets a good address first, so the loop can tell keeping the old one from having none.
    ASSERT_EQ(client.helpAddress(), QUrl(u"https://help.example/en"_s));

    // Besides foreign schemes the list has an address without a scheme and one with https but no
    // host, so a check of the scheme alone would not be enough.
    for (const char *refused : {"file:///etc/passwd", "javascript:alert(1)", "ftp://help.example/",
                                "smb://share/help", "help.example/en", "https:///no-host"}) {
        // A new log for each address, so the count of 1 belongs to this refusal only.
        CapturedLog log;
        peer.response = {200, "application/json", QByteArray(R"({"url":")") + refused + R"("})", 0};
        QCoro::waitFor(client.fetchHelpUrl(true, u"de-DE"_s));
        EXPECT_EQ(client.helpAddress(), QUrl(u"https://help.example/en"_s)) << refused;
        EXPECT_EQ(store.read(u"tw_help_url"_s), u"https://help.example/en"_s) << refused;
        EXPECT_EQ(log.count(u"refused an address that is not http or https"_s), 1) << refused;
    }

    // An address stored by an older version is not taken either.
    store.write(u"tw_help_url"_s, u"file:///etc/passwd"_s);
    // The value was put into the store directly, past the check made when fetching, so the client
    // must check again when it reads.
    EXPECT_FALSE(MakerServiceClient(QUrl(), &store).helpAddress().isValid());
    // The scheme is compared without regard to case, as QUrl turns it into lower case.
    EXPECT_TRUE(isHelpAddress(QUrl(u"HTTP://help.example"_s)));
}

} // namespace
