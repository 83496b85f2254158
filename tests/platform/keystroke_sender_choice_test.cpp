/*
 * Checks which way of typing is chosen for a desktop session: the remote desktop portal or the
 * XTEST sender. The choice gets its environment, bus connection, credential store and X display
 * name from the test, so the session the tests run in has no say. It may need the portal's answer
 * first, so tests wait for isDecided() before they look at the route. Two further tests type a
 * letter: one before the answer has come, one where XTEST has no display to use.
 */
#include "platform/linux/keystroke_sender_choice.h"

#include "peers/portal_peer.h"
#include "support/portal_typing.h"
#include "support/private_bus.h"
#include "support/test_env.h"

#include <QDBusConnection>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace vztest {
namespace {

// No X server behind this name: the XTEST sender is chosen, not used.
const QByteArray kNoDisplay = QByteArrayLiteral(":4711");

// One desktop session, the portal running in it, and the route that must be chosen.
struct ChoiceCase {
    const char *name;
    // Entries of the form NAME=value, split by environment() below.
    QStringList environment;
    // The stand-in portal's options; none runs without them.
    std::optional<QStringList> portal;
    TypingRoute route;
};

// Prepares the bus, the portal and the connection. The choice itself is made in the test body, so
// it is gone before TearDown drops the connection it uses.
class KeystrokeSenderChoiceTest : public ::testing::TestWithParam<ChoiceCase> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        // An empty option list still starts a portal with its defaults; only a missing list means
        // that no portal runs.
        if (GetParam().portal) {
            peer = std::make_unique<vzpeers::PortalPeer>(
                sourcePath(u"tests/peers/fake_portal.py"_s), bus.address(), *GetParam().portal);
            ASSERT_TRUE(peer->isReady());
        }
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus.address(), u"choice-test"_s));
        ASSERT_TRUE(connection->isConnected());
    }

    void TearDown() override
    {
        // Dropping the name lets the next case connect to its own new bus under the same name.
        connection.reset();
        QDBusConnection::disconnectFromBus(u"choice-test"_s);
    }

    QProcessEnvironment environment() const
    {
        // Starts out empty instead of copying the process environment, so variables of the machine
        // running the tests cannot change the route.
        QProcessEnvironment env;
        for (const QString &pair : GetParam().environment) {
            // Splits at the first equals sign and keeps later ones in the value: "A=b=c" gives the
            // name "A" and the value "b=c".
            env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        }
        return env;
    }

    PrivateBus bus;
    std::unique_ptr<vzpeers::PortalPeer> peer;
    std::unique_ptr<QDBusConnection> connection;
    // The choice receives a plain pointer to this store, which therefore has to live longer than
    // the choice does.
    InMemoryCredentialStore credentials;
};

TEST_P(KeystrokeSenderChoiceTest, ChoosesBySessionAndPortal)
{
    KeystrokeSenderChoice choice(environment(), *connection, &credentials, kNoDisplay);
    ASSERT_TRUE(waitUntil([&] { return choice.isDecided(); }, std::chrono::seconds(15)));
    EXPECT_EQ(choice.route(), GetParam().route);
    if (GetParam().route == TypingRoute::remoteDesktop) {
        // On this route no process id is reported; the constant stands for whichever window has
        // the focus.
        EXPECT_EQ(choice.frontmostPid(), KeystrokeSender::focusedWindow);
        EXPECT_TRUE(choice.isTrusted()); // the desktop asks at the first typing
    } else {
        EXPECT_EQ(choice.frontmostPid(), std::nullopt);
        EXPECT_FALSE(choice.isTrusted()); // no X server here
    }
}

// The portal route needs both a Wayland session and a portal that offers a keyboard. An x11
// session type outweighs a set WAYLAND_DISPLAY, while WAYLAND_DISPLAY is enough when the type is
// missing. The other four cases end at XTEST, even the tty session, where a portal is running.
INSTANTIATE_TEST_SUITE_P(Sessions, KeystrokeSenderChoiceTest,
                         ::testing::Values(ChoiceCase{"x11_session",
                                                      {u"XDG_SESSION_TYPE=x11"_s,
                                                       u"WAYLAND_DISPLAY=wayland-0"_s},
                                                      QStringList(),
                                                      TypingRoute::xtest},
                                           ChoiceCase{"wayland_portal_with_keyboard",
                                                      {u"XDG_SESSION_TYPE=wayland"_s},
                                                      QStringList(),
                                                      TypingRoute::remoteDesktop},
                                           ChoiceCase{"wayland_display_without_session_type",
                                                      {u"WAYLAND_DISPLAY=wayland-0"_s},
                                                      QStringList(),
                                                      TypingRoute::remoteDesktop},
                                           ChoiceCase{"wayland_portal_without_keyboard",
                                                      {u"XDG_SESSION_TYPE=wayland"_s},
                                                      QStringList{u"--devices"_s, u"2"_s},
                                                      TypingRoute::xtest},
                                           ChoiceCase{"wayland_without_portal",
                                                      {u"XDG_SESSION_TYPE=wayland"_s},
                                                      std::nullopt,
                                                      TypingRoute::xtest},
                                           ChoiceCase{"no_desktop_session",
                                                      {u"XDG_SESSION_TYPE=tty"_s},
                                                      QStringList(),
                                                      TypingRoute::xtest}),
                         [](const auto &info) { return std::string(info.param.name); });

// A typing that comes before the portal has answered waits for the choice.
TEST(KeystrokeSenderChoice, TypingBeforeTheAnswerGoesThroughTheChosenPortal)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    vzpeers::PortalPeer peer(sourcePath(u"tests/peers/fake_portal.py"_s), bus.address());
    ASSERT_TRUE(peer.isReady());
    const QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), u"early"_s);
    QProcessEnvironment env;
    env.insert(u"XDG_SESSION_TYPE"_s, u"wayland"_s);
    InMemoryCredentialStore credentials;
    KeystrokeSenderChoice choice(env, connection, &credentials, kNoDisplay);
    // The test depends on this: if the route were already settled here, the typing below would not
    // have to wait for it.
    ASSERT_FALSE(choice.isDecided());

    Typing typing(choice, {u"a"_s});
    ASSERT_TRUE(typing.wait());
    EXPECT_EQ(typing.failure(), std::nullopt);
    // The letter "a" has the code 0x61. Exactly its key lines must have reached the portal, so the
    // early typing was neither lost nor sent twice.
    EXPECT_EQ(onlyKeys(peer.recorded()), keyLines({0x61}));
    EXPECT_EQ(choice.route(), TypingRoute::remoteDesktop);
    QDBusConnection::disconnectFromBus(u"early"_s);
}

TEST(KeystrokeSenderChoice, XtestWithoutADisplayFailsTheTypingWithTheReason)
{
    // An empty environment names no Wayland session, so the route is settled in the constructor,
    // without waiting. That is why an unconnected bus handle and no credential store are enough
    // here.
    KeystrokeSenderChoice choice(QProcessEnvironment(), QDBusConnection(u"none"_s), nullptr,
                                 kNoDisplay);
    ASSERT_TRUE(choice.isDecided());
    Typing typing(choice, {u"a"_s});
    ASSERT_TRUE(typing.wait());
    // Must be fatal, because the next line reads the text inside the optional.
    ASSERT_TRUE(typing.failure().has_value());
    EXPECT_TRUE(typing.failure()->contains(u"No X11 display"_s)) << typing.failure()->toStdString();
}

} // namespace
} // namespace vztest
