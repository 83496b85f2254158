#include "station/station_services.h"

#include "core/app_state.h"
#include "support/fake_station_parts.h"
#include "support/port_reservation.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <list>

using namespace Qt::Literals::StringLiterals;

namespace vztest {
namespace {

using Status = BleGattServer::Status;

class RecordingKeepAwake : public KeepAwake {
public:
    explicit RecordingKeepAwake(QList<bool> &switches) : m_switches(switches) {}
    void setEnabled(bool enabled) override
    {
        m_switches.append(enabled);
        m_holding = enabled;
    }
    bool isHolding() const override { return m_holding; }

private:
    QList<bool> &m_switches;
    bool m_holding = false;
};

class StationServicesTest : public ::testing::Test {
protected:
    // A port no other test takes, kept until this test ends.
    quint16 freePort() { return m_reserved.emplace_back().port(); }

    StationServices &services(std::unique_ptr<KeepAwake> keepAwake = nullptr)
    {
        StationServices::Parts taken = parts.take();
        taken.keepAwake = std::move(keepAwake);
        m_services = std::make_unique<StationServices>(state, std::move(taken));
        return *m_services;
    }

    std::list<vztest::PortReservation> m_reserved;
    FixedClock clock{ScanTime::fromMicroseconds(1'770'000'000'000'000, true)};
    AppState state{clock};
    FakeStationParts parts;
    std::unique_ptr<StationServices> m_services;
};

// A failed restart leaves nothing bound, so going back to the old port must
// start the server again rather than count it as still served.
TEST_F(StationServicesTest, AFailedRestartIsRetriedOnAnyPortIncludingTheOldOne)
{
    QTcpServer blocker;
    ASSERT_TRUE(blocker.listen(QHostAddress::AnyIPv4, 0));
    const int busy = blocker.serverPort();
    const int first = freePort();
    state.updatePort(first);
    StationServices &s = services();
    s.start();
    ASSERT_TRUE(s.serverRunning());
    EXPECT_EQ(s.boundPort(), first);

    state.updatePort(busy);
    EXPECT_FALSE(s.serverRunning());
    EXPECT_EQ(s.serverError(), u"Another program already listens on this port (IPv4)."_s);
    EXPECT_EQ(s.boundPort(), -1);
    EXPECT_EQ(s.server().boundPort(), -1);

    state.updatePort(first);
    EXPECT_TRUE(s.serverRunning());
    EXPECT_EQ(s.serverError(), std::nullopt);
    EXPECT_EQ(s.server().boundPort(), first);

    // Still listening: other changes do not restart it.
    QSignalSpy starts(&s, &StationServices::serverStartFinished);
    state.updateAllowDuplicateScans(true);
    EXPECT_EQ(starts.count(), 0);
}

TEST_F(StationServicesTest, NothingRunsBeforeStartAndAfterShutdown)
{
    state.updatePort(freePort());
    state.updateBluetoothEnabled(true);
    StationServices &s = services();
    state.updateAllowDuplicateScans(true);
    EXPECT_FALSE(s.serverRunning());
    EXPECT_TRUE(parts.bluetooth->calls.isEmpty());

    s.start();
    EXPECT_TRUE(s.serverRunning());
    EXPECT_TRUE(parts.bluetooth->calls.contains(u"start"_s));
    s.shutdown();
    EXPECT_FALSE(s.serverRunning());
    EXPECT_FALSE(parts.bluetooth->subscribed());
    EXPECT_FALSE(parts.bluetooth->calls.contains(u"stop"_s)) << "the native side is not told";
    state.updatePort(freePort());
    EXPECT_FALSE(s.serverRunning());
}

TEST_F(StationServicesTest, BluetoothFollowsItsSettingAndRetriesAfterAnError)
{
    state.updatePort(freePort());
    StationServices &s = services();
    s.start();
    FakeBleChannel &channel = *parts.bluetooth;
    EXPECT_FALSE(channel.calls.contains(u"start"_s));
    EXPECT_EQ(s.bluetoothStatus(), Status::off);

    state.updateBluetoothEnabled(true);
    EXPECT_EQ(s.bluetoothStatus(), Status::starting);
    QSignalSpy changes(&s, &StationServices::statusChanged);
    channel.push(u"__ready"_s);
    EXPECT_EQ(s.bluetoothStatus(), Status::advertising);
    EXPECT_EQ(changes.count(), 1);

    // Scans of the intake reach the station.
    EXPECT_EQ(channel.push(uR"({"batchName":"Dock","rawValue":"B1"})"_s),
              (BleOutcome{BleOutcome::stored, {}}));
    ASSERT_NE(state.getScans(u"Dock"_s), nullptr);

    channel.push(u"__error:Adapter removed"_s);
    EXPECT_EQ(s.bluetoothStatus(), Status::error);
    EXPECT_EQ(s.bluetoothError(), u"Adapter removed"_s);
    state.updateAllowDuplicateScans(true); // the next change retries
    EXPECT_EQ(s.bluetoothStatus(), Status::starting);
    channel.push(u"__ready"_s);

    state.updateBluetoothEnabled(false);
    ASSERT_TRUE(waitUntil([&] { return s.bluetoothStatus() == Status::off; }));
    EXPECT_EQ(channel.calls.count(u"start"_s), 2);
    EXPECT_EQ(channel.calls.last(), u"stop"_s);

    // Switched off while failing: the native side, which recovers by itself,
    // is told to stop as well, and a late "ready" shows nothing.
    state.updateBluetoothEnabled(true);
    channel.push(u"__error:Adapter removed"_s);
    state.updateBluetoothEnabled(false);
    ASSERT_TRUE(waitUntil([&] { return channel.calls.count(u"stop"_s) == 2; }));
    channel.push(u"__ready"_s);
    EXPECT_NE(s.bluetoothStatus(), Status::advertising);
    EXPECT_FALSE(s.serverError()) << "the HTTP intake is not affected";
    EXPECT_TRUE(s.serverRunning());
}

TEST_F(StationServicesTest, KeepAwakeFollowsTheSettingFromConstructionOn)
{
    QList<bool> switches;
    state.updateKeepAwake(true);
    StationServices &s = services(std::make_unique<RecordingKeepAwake>(switches));
    EXPECT_EQ(switches, QList<bool>{true}) << "applied before start";
    state.updateKeepAwake(false);
    EXPECT_EQ(switches.last(), false);
    state.updateKeepAwake(true);
    EXPECT_EQ(switches.last(), true);
    s.shutdown();
    EXPECT_EQ(switches.last(), false) << "released when the station ends";
}

TEST_F(StationServicesTest, DiscoversTheIdentityOnceWithTheBluetoothAddress)
{
    state.updatePort(freePort());
    StationServices &s = services();
    parts.network->list =
        QList<InterfaceFacts>{{u"eth0"_s, true, false, {QHostAddress(u"192.168.1.20"_s)}}};
    parts.network->host = u"scanstation"_s;
    parts.network->lookedUp = u"scanstation.lan"_s;
    parts.bluetooth->replies.insert(u"getAddress"_s, BleReply{u"5C:F3:70:8A:21:0E"_s, {}});
    QSignalSpy discovered(&s, &StationServices::identityDiscovered);
    EXPECT_EQ(s.identity(), std::nullopt);

    s.start();
    ASSERT_TRUE(waitUntil([&] { return discovered.count() == 1; }));
    const NetworkIdentity expected{
        u"scanstation"_s, u"scanstation.lan"_s, {u"192.168.1.20"_s}, u"5C:F3:70:8A:21:0E"_s};
    EXPECT_EQ(s.identity(), expected);
    EXPECT_EQ(parts.bluetooth->calls, QStringList{u"getAddress"_s}) << "asked with Bluetooth off";

    s.start();
    state.updatePort(freePort());
    EXPECT_EQ(discovered.count(), 1);
    EXPECT_EQ(parts.network->lookups.size(), 1);
}

} // namespace
} // namespace vztest
