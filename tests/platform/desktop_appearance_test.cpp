/*
 * Checks how the desktop's color scheme and animation switch are read from the settings portal and
 * followed afterwards. Each test gets its own D-Bus daemon, and a scripted portal process on it
 * answers the reads and announces changes on command. The portal has to be ready before start() is
 * called, and results are looked at once readEnded() is true, since replies arrive through the
 * event loop. The last test needs no bus: it feeds values straight into the conversion.
 */
#include "platform/linux/desktop_appearance.h"

#include "peers/portal_peer.h"
#include "support/private_bus.h"
#include "support/test_env.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Scheme = DesktopAppearance::Scheme;

namespace vztest {
namespace {

// One portal setup and what must come of it.
struct ReadCase {
    const char *name;
    // The stand-in portal's options; none runs without a portal.
    std::optional<QStringList> portal;
    // No value means that nothing could be read, which differs from Scheme::noPreference, the
    // portal's own answer 0.
    std::optional<Scheme> scheme;
    QString call; // the read the portal saw
};

// Builds bus, portal, connection and DesktopAppearance in that order and leaves SetUp once the
// first read has ended, so test bodies start from a settled state.
class DesktopAppearanceTest : public ::testing::TestWithParam<ReadCase> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        if (GetParam().portal) {
            peer = std::make_unique<vzpeers::PortalPeer>(
                sourcePath(u"tests/peers/fake_portal.py"_s), bus.address(), *GetParam().portal);
            ASSERT_TRUE(peer->isReady());
        }
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus.address(), u"scheme-test"_s));
        ASSERT_TRUE(connection->isConnected());
        scheme = std::make_unique<DesktopAppearance>(*connection);
        scheme->start();
        ASSERT_TRUE(waitUntil([&] { return scheme->readEnded(); }));
    }

    void TearDown() override
    {
        // The object using the connection goes first, then the handle, then the name. Qt keeps
        // connections by name for the whole process; if the name stayed, the next case would get
        // the old connection to a bus that has ended.
        scheme.reset();
        connection.reset();
        QDBusConnection::disconnectFromBus(u"scheme-test"_s);
    }

    // Declared first and so destroyed last: the portal process still has its bus while it is shut
    // down.
    PrivateBus bus;
    std::unique_ptr<vzpeers::PortalPeer> peer;
    std::unique_ptr<QDBusConnection> connection;
    std::unique_ptr<DesktopAppearance> scheme;
};

TEST_P(DesktopAppearanceTest, ReadsTheSchemeAtStartAndFollowsItsChanges)
{
    EXPECT_EQ(scheme->scheme(), GetParam().scheme);
    if (!peer) {
        return;
    }
    const QStringList reads = peer->recorded().filter(u"read "_s);
    ASSERT_EQ(reads.size(), 3); // the scheme, GNOME's and KDE's animation settings
    // In the "dark" case the line is "read ReadOne org.freedesktop.appearance color-scheme"; with
    // the older portal it begins with "read Read " instead.
    EXPECT_EQ(reads.first(), GetParam().call + u" org.freedesktop.appearance color-scheme"_s);
    EXPECT_TRUE(scheme->animationsEnabled());

    // The desktop switches while the station runs, once and back.
    for (const auto &change : {std::pair{1, Scheme::dark}, std::pair{2, Scheme::light},
                               std::pair{0, Scheme::noPreference}}) {
        // In the cases that start dark, the first step holds already, and the switch to light is
        // the first that depends on the announced change. The "key unknown" case goes from no
        // value to dark here.
        peer->command(u"color-scheme %1"_s.arg(change.first));
        EXPECT_TRUE(waitUntil([&] { return scheme->scheme() == change.second; })) << change.first;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Portals, DesktopAppearanceTest,
    ::testing::Values(
        ReadCase{"dark", QStringList{u"--color-scheme"_s, u"1"_s}, Scheme::dark, u"read ReadOne"_s},
        ReadCase{"light", QStringList{u"--color-scheme"_s, u"2"_s}, Scheme::light,
                 u"read ReadOne"_s},
        ReadCase{"no preference", QStringList{u"--color-scheme"_s, u"0"_s}, Scheme::noPreference,
                 u"read ReadOne"_s},
        // An older portal: ReadOne is unknown and Read wraps the value twice.
        ReadCase{"Read only",
                 QStringList{u"--settings-version"_s, u"1"_s, u"--color-scheme"_s, u"1"_s},
                 Scheme::dark, u"read Read"_s},
        // A portal without the appearance settings: nothing is known until it
        // announces a change.
        ReadCase{"key unknown", QStringList{u"--color-scheme"_s, u"none"_s}, std::nullopt,
                 u"read ReadOne"_s},
        ReadCase{"no portal", std::nullopt, std::nullopt, {}}),
    [](const auto &info) {
        // Test names in gtest may hold only letters, digits and underscores, so "no preference"
        // becomes "no_preference".
        QString name = QString::fromLatin1(info.param.name);
        name.replace(u' ', u'_');
        return name.toStdString();
    });

TEST(DesktopAppearanceAnimations, FollowsTheDesktopsAnimationSwitch)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    vzpeers::PortalPeer peer(sourcePath(u"tests/peers/fake_portal.py"_s), bus.address(),
                             {u"--animations"_s, u"off"_s});
    ASSERT_TRUE(peer.isReady());
    {
        // The inner scope ends the appearance and its connection handle before the name is dropped
        // below.
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), u"motion"_s);
        DesktopAppearance appearance(connection);
        appearance.start();
        ASSERT_TRUE(waitUntil([&] { return appearance.readEnded(); }));
        // Starting with the switch off shows that the value was really read, because the cases
        // above expect animations to be on when the portal gets no such option.
        EXPECT_FALSE(appearance.animationsEnabled());
        peer.command(u"animations on"_s);
        EXPECT_TRUE(waitUntil([&] { return appearance.animationsEnabled(); }));
        peer.command(u"animations off"_s);
        EXPECT_TRUE(waitUntil([&] { return !appearance.animationsEnabled(); }));
    }
    QDBusConnection::disconnectFromBus(u"motion"_s);
}

TEST(DesktopAppearanceValue, UnwrapsVariantsAndNamesTheSchemes)
{
    EXPECT_EQ(DesktopAppearance::schemeOf(QVariant(1u)), Scheme::dark);
    EXPECT_EQ(DesktopAppearance::schemeOf(QVariant(2u)), Scheme::light);
    EXPECT_EQ(DesktopAppearance::schemeOf(QVariant(0u)), Scheme::noPreference);
    // A number outside 0 to 2 counts as no preference, while a value of the wrong type, like the
    // string below, gives no result at all.
    EXPECT_EQ(DesktopAppearance::schemeOf(QVariant(7u)), Scheme::noPreference);
    // The double wrapping that the older Read call returns: a variant within a variant around 1,
    // which must still come out as dark.
    const QVariant twice = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(1u))));
    EXPECT_EQ(DesktopAppearance::schemeOf(twice), Scheme::dark);
    EXPECT_EQ(DesktopAppearance::schemeOf(QVariant(u"dark"_s)), std::nullopt);
}

} // namespace
} // namespace vztest
