/*
 * Checks how a station learns its own names and addresses and how it writes them into the
 * connection payload. Most tests are tables: interface facts go in through a fake,
 * discoverIdentity turns them into a NetworkIdentity, and connectionCodePayload turns such an
 * identity into JSON that is compared byte for byte. The reverse lookup is also tested against the
 * system's real resolver, for which the test starts its own program again under a script with a
 * prepared hosts file. No step depends on the names or network of the machine running it.
 */
#include "intake/network_identity.h"

#include "support/fake_station_parts.h"
#include "support/scoped_environment.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace vztest {
namespace {

// The loopback flag is given separately and not worked out from the addresses, so a case can put a
// 127.x address on an ordinary interface.
InterfaceFacts iface(const QString &name, const QStringList &addresses, bool loopback = false)
{
    InterfaceFacts facts;
    facts.name = name;
    facts.loopback = loopback;
    for (const QString &a : addresses) {
        facts.addresses.append(QHostAddress(a));
    }
    return facts;
}

TEST(NetworkIdentity, AddressesAreEveryReachableAddressInInterfaceOrder)
{
    const QList<InterfaceFacts> interfaces{
        iface(u"lo"_s, {u"127.0.0.1"_s, u"::1"_s}, true),
        iface(u"enp3s0"_s,
              {u"192.168.1.20"_s, u"fe80::1c2d:3eff:fe4f:5a6b"_s, u"2001:db8:4:12::20"_s}),
        iface(u"wlan-küche"_s, {u"169.254.10.2"_s, u"10.0.0.7"_s}),
        // A loopback-range address on an ordinary interface is still never listed.
        iface(u"veth0"_s, {u"127.0.1.1"_s}),
    };
    // Left out are both addresses of lo, the link-local fe80:: and 169.254. ones, and 127.0.1.1.
    // The rest keep their order without grouping by family: the IPv6 address of enp3s0 stands
    // before the IPv4 address of wlan-küche.
    EXPECT_EQ(stationAddresses(interfaces),
              (QStringList{u"192.168.1.20"_s, u"2001:db8:4:12::20"_s, u"10.0.0.7"_s}));
}

struct DiscoveryCase {
    const char *name;
    QList<InterfaceFacts> interfaces;
    QString host;
    // No value stands for a lookup that failed, as opposed to one that answered something of no
    // use.
    std::optional<QString> lookedUp;
    NetworkIdentity expected;
};

TEST(NetworkIdentity, DiscoveryFindsHostNameAndFqdnByReverseLookup)
{
    const QList<InterfaceFacts> lan{iface(u"eth0"_s, {u"192.168.1.20"_s})};
    // An answer becomes the FQDN only if it is a name with a domain; an address or a bare name
    // leaves fqdn empty. A missing host name is the part before the first dot, so
    // "dock-3.warehouse.example" gives "dock-3". In the last case a name is ready, but there is no
    // address to ask about, so it must not show up.
    const DiscoveryCase cases[] = {
        {"name found",
         lan,
         u"scanstation"_s,
         u"scanstation.lan"_s,
         {u"scanstation"_s, u"scanstation.lan"_s, {u"192.168.1.20"_s}, {}}},
        {"no host name: taken from the FQDN",
         lan,
         {},
         u"dock-3.warehouse.example"_s,
         {u"dock-3"_s, u"dock-3.warehouse.example"_s, {u"192.168.1.20"_s}, {}}},
        {"lookup answers the address",
         lan,
         u"scanstation"_s,
         u"192.168.1.20"_s,
         {u"scanstation"_s, {}, {u"192.168.1.20"_s}, {}}},
        {"lookup answers a bare name",
         lan,
         u"scanstation"_s,
         u"scanstation"_s,
         {u"scanstation"_s, {}, {u"192.168.1.20"_s}, {}}},
        {"lookup fails",
         lan,
         u"scanstation"_s,
         std::nullopt,
         {u"scanstation"_s, {}, {u"192.168.1.20"_s}, {}}},
        {"non-ASCII names",
         lan,
         u"kasse-süd"_s,
         u"kasse-süd.laden.example"_s,
         {u"kasse-süd"_s, u"kasse-süd.laden.example"_s, {u"192.168.1.20"_s}, {}}},
        {"no network",
         {iface(u"lo"_s, {u"127.0.0.1"_s}, true)},
         u"scanstation"_s,
         u"never.asked"_s,
         {u"scanstation"_s, {}, {}, {}}},
    };
    for (const DiscoveryCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake for each case, so the lookups checked below belong to this case alone.
        FakeNetworkFacts facts;
        facts.list = c.interfaces;
        facts.host = c.host;
        facts.lookedUp = c.lookedUp;
        // Runs the event loop until the coroutine has finished, so facts outlives its use there.
        const auto identity = QCoro::waitFor(discoverIdentity(facts));
        ASSERT_TRUE(identity.has_value());
        EXPECT_EQ(identity->hostName, c.expected.hostName);
        EXPECT_EQ(identity->fqdn, c.expected.fqdn);
        EXPECT_EQ(identity->addresses, c.expected.addresses);
        // mid(0, 1) is the first address or, without a network, an empty list: in that case no
        // lookup may be made at all.
        EXPECT_EQ(facts.lookups, c.expected.addresses.mid(0, 1)) << "only the first is looked up";
    }

    // An interface list that could not be had gives no identity, whereas a list with only loopback
    // above still gives one with the host name.
    FakeNetworkFacts broken;
    broken.list = std::nullopt;
    EXPECT_EQ(QCoro::waitFor(discoverIdentity(broken)), std::nullopt);
}

// The system's own resolver, asked in a namespace where the hosts file of the
// test answers and no name server is asked (tests/peers/fixed_hosts.sh): the
// lookup gives the file's name for the address, and its answer resumes the
// coroutine, which then ends and is freed. Under the sanitizers this fails
// when the resume runs inside Qt's callback. The test runs itself again in
// that namespace.
TEST(SystemReverseLookup, GivesTheNameOfTheHostsFileAndEndsCleanly)
{
    const QString expected = u"station.fixed.test"_s;
    // The variable marks the child. The parent takes this branch and returns; without the mark the
    // child would start yet another child instead of doing the lookup.
    if (!qEnvironmentVariableIsSet("VZ_IN_FIXED_HOSTS")) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QFile hosts(dir.filePath(u"hosts"_s));
        ASSERT_TRUE(hosts.open(QIODevice::WriteOnly));
        // In a hosts file the first name after the address is the canonical one and the others are
        // aliases, so the lookup must answer the full name and not "station".
        hosts.write("127.0.0.1 " + expected.toUtf8() + " station\n");
        // Closing writes out the buffered line, which the child must find when it starts.
        hosts.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"VZ_IN_FIXED_HOSTS"_s, u"1"_s);
        // The child runs this one test whatever shard its parent is.
        env.remove(u"GTEST_TOTAL_SHARDS"_s);
        env.remove(u"GTEST_SHARD_INDEX"_s);
        QProcess child;
        child.setProcessEnvironment(env);
        // Errors from unshare go to standard error; merged, they can be recognised at the start of
        // the output below.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(sourcePath(u"tests/peers/fixed_hosts.sh"_s),
                    {hosts.fileName(), QCoreApplication::applicationFilePath(),
                     u"--gtest_filter=SystemReverseLookup.*"_s});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString output = QString::fromUtf8(child.readAll());
        VZTEST_REQUIRE(!output.startsWith(u"unshare: "),
                       "no user namespaces here: " << output.toStdString());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // An exit code of 0 is not enough: a run whose filter matches nothing, or whose test is
        // skipped, ends with 0 too. This line shows that the test ran and passed.
        EXPECT_TRUE(output.contains(u"[  PASSED  ] 1 test"_s)) << output.toStdString();
        return;
    }
    // Declared before the facts are made, so it covers both making them and the lookups.
    const ScopedEnvironment lookups({{"VIDEZER_NO_REVERSE_LOOKUP", std::nullopt}});
    const std::unique_ptr<NetworkFacts> facts = NetworkFacts::system();
    // Repeated on the same object, so a lookup must also work after the coroutine of an earlier
    // one has ended.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(QCoro::waitFor(facts->reverseLookup(u"127.0.0.1"_s)), expected);
    }
}

struct PayloadCase {
    const char *name;
    NetworkIdentity identity;
    int port;
    bool bluetooth;
    QString nameOverride;
    QByteArray json;
};

TEST(NetworkIdentity, ConnectionPayloadKeepsKeyOrderAndLeavesOutWhatIsUnknown)
{
    const NetworkIdentity full{u"scanstation"_s,
                               u"scanstation.lan"_s,
                               {u"192.168.1.20"_s, u"2001:db8::20"_s},
                               u"5C:F3:70:8A:21:0E"_s};
    const PayloadCase cases[] = {
        {"everything",
         full,
         7400,
         true,
         {},
         R"({"app":"tarnwick","fqdn":"scanstation.lan","hostname":"scanstation",)"
         R"("addresses":["192.168.1.20","2001:db8::20"],"port":7400,)"
         R"("bluetoothAddress":"5C:F3:70:8A:21:0E"})"},
        {"Bluetooth off",
         full,
         7400,
         false,
         {},
         R"({"app":"tarnwick","fqdn":"scanstation.lan","hostname":"scanstation",)"
         R"("addresses":["192.168.1.20","2001:db8::20"],"port":7400})"},
        {"name override is the fqdn", full, 7500, false, u"kasse.laden.example"_s,
         R"({"app":"tarnwick","fqdn":"kasse.laden.example","hostname":"scanstation",)"
         R"("addresses":["192.168.1.20","2001:db8::20"],"port":7500})"},
        {"override without a found fqdn",
         {u"scanstation"_s, {}, {u"10.0.0.7"_s}, {}},
         7400,
         true,
         u"kasse"_s,
         R"({"app":"tarnwick","fqdn":"kasse","hostname":"scanstation",)"
         R"("addresses":["10.0.0.7"],"port":7400})"},
        {"no network",
         {u"scanstation"_s, {}, {}, {}},
         7400,
         true,
         {},
         R"({"app":"tarnwick","hostname":"scanstation","addresses":[],"port":7400})"},
        {"nothing known", {}, 7400, false, {}, R"({"app":"tarnwick","addresses":[],"port":7400})"},
        {"non-ASCII host",
         {u"kasse-süd"_s, {}, {}, {}},
         7400,
         false,
         {},
         "{\"app\":\"tarnwick\",\"hostname\":\"kasse-s\xC3\xBC"
         "d\",\"addresses\":[],\"port\":7400}"},
    };
    for (const PayloadCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing bytes pins key order, the lack of white space and plain UTF-8: ü must come out
        // as the two bytes C3 BC, not as an escape. The expected literal is split after \xBC
        // because the following "d" is a hex digit and would be read as part of the escape.
        EXPECT_EQ(connectionCodePayload(c.identity, c.port, c.bluetooth, c.nameOverride), c.json);
    }
}

} // namespace
} // namespace vztest
