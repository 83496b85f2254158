/*
 * Checks typing through the desktop's remote control portal, from the request for consent to the
 * single key events. Each test puts a scripted portal on a private bus, types through the sender,
 * and compares the lines the portal recorded with the calls and keys expected. The restore token
 * in the credential store links one session to the next and decides whether a later start shows
 * the dialog. Taking the recorded lines also clears them, so each comparison sees only what came
 * since the one before.
 */
#include "platform/linux/portal_keystroke_sender.h"

#include "peers/portal_peer.h"
#include "support/portal_typing.h"
#include "support/private_bus.h"
#include "support/test_env.h"

#include <QDBusConnection>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace vztest {
namespace {

// The sender against the stand-in portal of tests/peers on a private bus.
class PortalSenderTest : public ::testing::Test {
protected:
    // Goes from the bus to the peer, the connection and the sender, as each needs those before it.
    // The options shape the peer while the version is only told to the sender, so a test of an
    // older portal has to pass both.
    void start(const QStringList &options = {}, uint version = 2)
    {
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        peer = std::make_unique<vzpeers::PortalPeer>(sourcePath(u"tests/peers/fake_portal.py"_s),
                                                     bus.address(), options);
        ASSERT_TRUE(peer->isReady());
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus.address(), u"portal-test"_s));
        ASSERT_TRUE(connection->isConnected());
        sender = newSender(version);
    }

    // The sender goes before the connection it uses. The connection name is shared by the whole
    // process and must be free again, because the next test opens it on another bus.
    void TearDown() override
    {
        sender.reset();
        connection.reset();
        QDBusConnection::disconnectFromBus(u"portal-test"_s);
    }

    // Another sender shares the connection and the credential store, so it finds the token its
    // predecessor left.
    std::unique_ptr<PortalKeystrokeSender> newSender(uint version = 2)
    {
        return std::make_unique<PortalKeystrokeSender>(*connection, version, &credentials);
    }

    // Gives no value on success and the failure text otherwise. It waits for the end, so a test
    // that has to act while the dialog is open builds a Typing itself.
    std::optional<QString> type(QList<KeyInput> inputs)
    {
        Typing typing(*sender, std::move(inputs));
        EXPECT_TRUE(typing.wait()) << "the typing never ended";
        return typing.failure();
    }

    QString storedToken() { return credentials.read(PortalKeystrokeSender::restoreTokenKey); }

    // Members are destroyed from the last to the first: the sender before the store it points to,
    // and the peer before its bus.
    PrivateBus bus;
    std::unique_ptr<vzpeers::PortalPeer> peer;
    std::unique_ptr<QDBusConnection> connection;
    InMemoryCredentialStore credentials;
    std::unique_ptr<PortalKeystrokeSender> sender;
};

const QString kCreate = u"call CreateSession"_s;
// In the portal's interface persist_mode=2 keeps the consent until the user revokes it, and
// types=1 is the keyboard alone. No restore_token here means that no token was offered.
const QString kSelectKeepingConsent = u"call SelectDevices persist_mode=2 types=1"_s;
const QString kStart = u"call Start parent="_s;

// The session is opened by the first typing that has a key to send and is reused afterwards. An
// empty string and a lone control character yield no keys, so they succeed without a single portal
// call.
TEST_F(PortalSenderTest, FirstTypingAsksOnceThenTypesWithoutAsking)
{
    start();
    EXPECT_TRUE(sender->isTrusted()); // consent still to be asked
    // The portal does not tell which application is in front, so the sender answers with a fixed
    // marker instead of a process id.
    EXPECT_EQ(sender->frontmostPid(), KeystrokeSender::focusedWindow);
    EXPECT_EQ(type({QString(), u"\x01"_s}), std::nullopt);
    EXPECT_EQ(peer->recorded(), QStringList()) << "nothing to type asks nothing";

    EXPECT_EQ(type({u"a"_s}), std::nullopt);
    // keyLines gives a press and a release for each keysym, written in hex: 0x61 becomes "key 61
    // 1" and "key 61 0".
    EXPECT_EQ(peer->recorded(), (QStringList{kCreate, kSelectKeepingConsent, kStart, u"dialog"_s} +
                                 keyLines({0x61})));
    EXPECT_TRUE(sender->hasSession());
    EXPECT_EQ(storedToken(), u"token-1"_s);

    EXPECT_EQ(type({u"b"_s}), std::nullopt);
    EXPECT_EQ(peer->recorded(), keyLines({0x62}));
}

// The persist_mode option came with version 2 of the interface. An older portal must not be sent
// it and gives no token to store.
TEST_F(PortalSenderTest, PortalBeforeVersionTwoIsAskedWithoutKeepingConsent)
{
    start({u"--version"_s, u"1"_s}, 1);
    EXPECT_EQ(type({u"a"_s}), std::nullopt);
    EXPECT_EQ(peer->recorded(),
              (QStringList{kCreate, u"call SelectDevices types=1"_s, kStart, u"dialog"_s} +
               keyLines({0x61})));
    EXPECT_FALSE(credentials.contains(PortalKeystrokeSender::restoreTokenKey));
}

struct KeysymCase {
    const char *name;
    // Text and named keys can be mixed in one typing and must keep their order.
    QList<KeyInput> inputs;
    // Key events only; the calls that open the session are filtered out before the comparison.
    QStringList keys;
};

class PortalKeysymTest : public PortalSenderTest,
                         public ::testing::WithParamInterface<KeysymCase> {};

TEST_P(PortalKeysymTest, InputsGoOutAsTheirKeysymsInOrder)
{
    start();
    EXPECT_EQ(type(GetParam().inputs), std::nullopt);
    EXPECT_EQ(onlyKeys(peer->recorded()), GetParam().keys);
}

// Printable ASCII characters have keysyms equal to their codes, such as 0x48 for H. This does not
// hold for line breaks and tabs, which are tested with keysyms written out.
QStringList asciiKeys(const QString &text)
{
    QStringList keys;
    for (const QChar ch : text) {
        keys += keyLines({ch.unicode()});
    }
    return keys;
}

const QString kAscii = u"Hello, World! ~`@#$%^&*()_+{}|:\"<>? 0-9"_s;

// A Unicode keysym is the code point plus 0x1000000, so U+65E5 goes out as 0x10065e5, and the
// emoji, two UTF-16 units long, must become the single keysym 0x101f600. CR LF counts as one
// Enter. The four flags of a named key stand for Ctrl, Shift, Alt and Super.
INSTANTIATE_TEST_SUITE_P(
    Inputs, PortalKeysymTest,
    ::testing::Values(
        KeysymCase{"ascii", {kAscii}, asciiKeys(kAscii)},
        // Latin-1 letters and the euro sign have keysyms of their own.
        KeysymCase{
            "latin_and_euro",
            {u"Grüße ÆØÅ €5"_s},
            keyLines({0x47, 0x72, 0xfc, 0xdf, 0x65, 0x20, 0xc6, 0xd8, 0xc5, 0x20, 0x20ac, 0x35})},
        // The others go by their Unicode keysyms, also outside the basic plane.
        KeysymCase{"unicode_keysyms",
                   {u"日本語 Ω😀"_s},
                   keyLines({0x10065e5, 0x100672c, 0x1008a9e, 0x20, 0x10003a9, 0x101f600})},
        KeysymCase{"line_breaks_tabs_and_control_characters",
                   {u"A\nB\r\nC\rD\tE\x1d"_s},
                   keyLines({0x41, 0xff0d, 0x42, 0xff0d, 0x43, 0xff0d, 0x44, 0xff09, 0x45})},
        // Modifiers go down in the order Ctrl, Shift, Alt, Super around the
        // repeats, and come up in the reverse order.
        KeysymCase{"text_then_shift_tab_three_times_then_enter",
                   {u"x"_s, NamedKeyPress{NamedKey::tab, {false, true, false, false}, 3},
                    NamedKeyPress{NamedKey::enter, {}, 1}},
                   keyLines({0x78}) + QStringList{u"key ffe1 1"_s} +
                       keyLines({0xff09, 0xff09, 0xff09}) + QStringList{u"key ffe1 0"_s} +
                       keyLines({0xff0d})},
        KeysymCase{
            "every_modifier_on_enter",
            {NamedKeyPress{NamedKey::enter, {true, true, true, true}, 1}},
            QStringList{u"key ffe3 1"_s, u"key ffe1 1"_s, u"key ffe9 1"_s, u"key ffeb 1"_s} +
                keyLines({0xff0d}) +
                QStringList{u"key ffeb 0"_s, u"key ffe9 0"_s, u"key ffe1 0"_s, u"key ffe3 0"_s}},
        KeysymCase{"ctrl_f5_and_page_down",
                   {NamedKeyPress{NamedKey::f5, {true, false, false, false}, 1},
                    NamedKeyPress{NamedKey::pageDown, {}, 2}},
                   QStringList{u"key ffe3 1"_s} + keyLines({0xffc2}) +
                       QStringList{u"key ffe3 0"_s} + keyLines({0xff56, 0xff56})}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PortalSenderTest, RefusalFailsTheTypingAndTheNextTypingAsksAgain)
{
    start({u"--refuse"_s});
    const std::optional<QString> failure = type({u"ab"_s});
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->contains(u"did not allow remote control of the keyboard"_s))
        << failure->toStdString();
    // Not trusted describes the last answer only: the next typing below still asks again.
    EXPECT_FALSE(sender->isTrusted());
    EXPECT_FALSE(sender->hasSession());
    // The station closes the refused session without waiting for an answer.
    ASSERT_TRUE(peer->waitForLine(u"close-call"_s));
    // No key line may appear, as nothing of the text is typed without consent.
    EXPECT_EQ(peer->recorded(),
              (QStringList{kCreate, kSelectKeepingConsent, kStart, u"dialog"_s, u"close-call"_s}));
    EXPECT_FALSE(credentials.contains(PortalKeystrokeSender::restoreTokenKey));

    peer->command(u"consent allow"_s);
    EXPECT_EQ(type({u"ab"_s}), std::nullopt);
    EXPECT_EQ(peer->recorded(), (QStringList{kCreate, kSelectKeepingConsent, kStart, u"dialog"_s} +
                                 keyLines({0x61, 0x62})));
    EXPECT_TRUE(sender->isTrusted());
}

TEST_F(PortalSenderTest, SessionClosedMidTypingFailsItAndTheNextTypingStartsAnother)
{
    start();
    ASSERT_EQ(type({u"x"_s}), std::nullopt);
    // Drops the lines of the first typing, which only had to open the session and earn token-1.
    peer->recorded();

    peer->command(u"close-after 3"_s);
    const std::optional<QString> failure = type({u"0123456789"_s});
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->contains(u"ended remote control of the keyboard"_s))
        << failure->toStdString();
    // The keys after the third were refused by the closed session.
    const QStringList lines = peer->recorded();
    // Three events are the press and release of 0 and the press of 1, so the session ends in the
    // middle of a key.
    EXPECT_EQ(onlyKeys(lines), (QStringList{u"key 30 1"_s, u"key 30 0"_s, u"key 31 1"_s}));
    EXPECT_TRUE(lines.contains(u"closed"_s));
    EXPECT_FALSE(sender->isTrusted());
    EXPECT_FALSE(sender->hasSession());

    // The consent kept with the restore token starts the next session.
    EXPECT_EQ(type({u"ok"_s}), std::nullopt);
    QStringList next = peer->recorded();
    // The station closes the ended session when the refusal of its keys comes
    // before the Closed signal; that call travels apart from the peer's output.
    next.removeAll(u"close-call"_s);
    // "restored" in place of "dialog" shows that the portal took token-1 and did not ask the user.
    EXPECT_EQ(
        next,
        (QStringList{kCreate, u"call SelectDevices persist_mode=2 restore_token=token-1 types=1"_s,
                     kStart, u"restored"_s} +
         keyLines({0x6f, 0x6b})));
    EXPECT_TRUE(sender->isTrusted());
}

// Destroying the sender and building another on the same store plays a restart of the station. The
// portal hands out a new token at each start, and the new one has to replace the one just used.
TEST_F(PortalSenderTest, RestoreTokenOfTheLastRunStartsWithoutAsking)
{
    start();
    ASSERT_EQ(type({u"a"_s}), std::nullopt);
    sender.reset(); // the station ends, closing its session
    EXPECT_TRUE(peer->waitForLine(u"close-call"_s));
    peer->recorded();

    sender = newSender();
    EXPECT_EQ(type({u"b"_s}), std::nullopt);
    EXPECT_EQ(
        peer->recorded(),
        (QStringList{kCreate, u"call SelectDevices persist_mode=2 restore_token=token-1 types=1"_s,
                     kStart, u"restored"_s} +
         keyLines({0x62})));
    EXPECT_EQ(storedToken(), u"token-2"_s) << "a token is good for one start";
}

// A token the user revoked: one portal ignores it and asks, another fails the
// start; either way the user is asked and the new token kept.
class RevokedTokenTest : public PortalSenderTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RevokedTokenTest, FallsBackToAsking)
{
    const bool portalFails = GetParam();
    // Written before start() builds the sender, as if left by an earlier run.
    credentials.write(PortalKeystrokeSender::restoreTokenKey, u"token-revoked"_s);
    start(portalFails ? QStringList{u"--fail-unknown-token"_s} : QStringList());
    EXPECT_EQ(type({u"a"_s}), std::nullopt);
    const QString withToken =
        u"call SelectDevices persist_mode=2 restore_token=token-revoked types=1"_s;
    QStringList expected{kCreate, withToken, kStart};
    // When the start fails with the token, the sender closes that session and opens a second one
    // without it. The other portal shows its dialog within the first start, so no extra calls
    // appear.
    if (portalFails) {
        expected += QStringList{u"close-call"_s, kCreate, kSelectKeepingConsent, kStart};
    }
    expected += QStringList{u"dialog"_s} + keyLines({0x61});
    EXPECT_EQ(peer->recorded(), expected);
    EXPECT_EQ(storedToken(), u"token-1"_s);
}

INSTANTIATE_TEST_SUITE_P(Portals, RevokedTokenTest, ::testing::Bool(), [](const auto &info) {
    return std::string(info.param ? "portal_fails" : "portal_asks");
});

// Typings that come while the desktop asks wait for the answer without holding
// up the loop, share it, and type in the order they came.
class WaitingTypingsTest : public PortalSenderTest, public ::testing::WithParamInterface<bool> {};

// The portal holds its dialog open until told the answer, which lets all three typings queue
// behind the same request.
TEST_P(WaitingTypingsTest, ShareTheAnswerOfTheOneDialog)
{
    const bool allowed = GetParam();
    start({u"--hold"_s});
    std::vector<std::unique_ptr<Typing>> typings;
    for (const QString &text : {u"ab"_s, u"cd"_s, u"ef"_s}) {
        typings.push_back(std::make_unique<Typing>(*sender, QList<KeyInput>{text}));
    }
    ASSERT_TRUE(peer->waitForLine(u"dialog"_s));
    // A zero timer fires only when the event loop turns, so this proves that the open dialog does
    // not block it.
    bool loopRuns = false;
    QTimer::singleShot(0, [&] { loopRuns = true; });
    EXPECT_TRUE(waitUntil([&] { return loopRuns; }));
    for (const auto &typing : typings) {
        EXPECT_FALSE(typing->done());
    }

    // 0 allows and 1 refuses.
    peer->command(allowed ? u"answer 0"_s : u"answer 1"_s);
    for (const auto &typing : typings) {
        ASSERT_TRUE(typing->wait());
    }
    // Also clears the first dialog line, so the wait for a dialog further down can only be met by
    // a second one.
    const QStringList lines = peer->recorded();
    EXPECT_EQ(lines.count(u"dialog"_s), 1);
    if (allowed) {
        for (const auto &typing : typings) {
            EXPECT_EQ(typing->failure(), std::nullopt);
        }
        // The six letters come as a to f, so no typing overtakes or mixes with another.
        EXPECT_EQ(onlyKeys(lines), keyLines({0x61, 0x62, 0x63, 0x64, 0x65, 0x66}));
        return;
    }
    ASSERT_TRUE(typings[0]->failure().has_value());
    EXPECT_TRUE(typings[0]->failure()->contains(u"did not allow"_s));
    // One refusal settles all the waiting typings with the same text.
    EXPECT_EQ(typings[1]->failure(), typings[0]->failure());
    EXPECT_EQ(typings[2]->failure(), typings[0]->failure());
    EXPECT_EQ(onlyKeys(lines), QStringList());

    // A typing that comes after the refusal asks again.
    Typing later(*sender, {u"g"_s});
    EXPECT_TRUE(peer->waitForLine(u"dialog"_s));
    peer->command(u"answer 0"_s);
    ASSERT_TRUE(later.wait());
    EXPECT_EQ(later.failure(), std::nullopt);
    EXPECT_EQ(onlyKeys(peer->recorded()), keyLines({0x67}));
}

INSTANTIATE_TEST_SUITE_P(Answers, WaitingTypingsTest, ::testing::Bool(), [](const auto &info) {
    return std::string(info.param ? "allowed" : "refused");
});

TEST_F(PortalSenderTest, PortalLeavingTheBusFailsTheTypingThatWaitsForIt)
{
    start({u"--hold"_s});
    Typing typing(*sender, {u"a"_s});
    ASSERT_TRUE(peer->waitForLine(u"dialog"_s));
    // The answer to the open dialog can no longer come. The typing ends only because the sender
    // notices that the portal has gone.
    peer->stop();
    ASSERT_TRUE(typing.wait());
    ASSERT_TRUE(typing.failure().has_value());
    EXPECT_TRUE(typing.failure()->contains(u"left the session bus"_s))
        << typing.failure()->toStdString();
    EXPECT_FALSE(sender->isTrusted());
}

} // namespace
} // namespace vztest
