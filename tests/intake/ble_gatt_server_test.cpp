/*
 * Drives the server side of the Bluetooth intake through a fake channel, without BlueZ or a bus.
 * What the server asks for is recorded in channel.calls and answered from channel.replies; push()
 * plays the native side and hands back the outcome the server gives. The events __ready and
 * __error: steer the status, while a scan goes to the handler set with setOnScan(). A test has to
 * start the server before it pushes, because events without a subscription are ignored.
 */
#include "intake/ble_gatt_server.h"

#include "core/app_state.h"
#include "support/fake_station_parts.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace vztest {
namespace {

using Status = BleGattServer::Status;

class BleGattServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Scans end up in state, where a test can look at the batches. Tests of the handler itself
        // replace this one.
        server.setOnScan(BleGattServer::storingIn(state));
        server.setOnReady([this] { ++readies; });
        server.setOnError([this](const QString &error) { errors.append(error); });
    }

    // state is built from clock and server from channel, so the declarations have to stay in this
    // order.
    FixedClock clock{ScanTime::fromMicroseconds(1'770'000'000'000'000, true)};
    AppState state{clock};
    FakeBleChannel channel;
    BleGattServer server{channel};
    int readies = 0;
    QStringList errors;
};

// Takes one server through off, starting, advertising, error and starting again. start() is called
// four times but reaches the channel twice: only from off and from error.
TEST_F(BleGattServerTest, StartsOnceAndAdvertisesOnlyWhenTheNativeSideIsReady)
{
    EXPECT_EQ(server.status(), Status::off);
    server.start();
    EXPECT_EQ(server.status(), Status::starting);
    EXPECT_TRUE(channel.subscribed());
    server.start(); // while starting: nothing
    EXPECT_EQ(channel.calls, QStringList{u"start"_s});

    // The start call itself went well, yet the status waits for this event before it says
    // advertising.
    channel.push(u"__ready"_s);
    EXPECT_EQ(server.status(), Status::advertising);
    EXPECT_EQ(readies, 1);
    server.start(); // while advertising: nothing
    EXPECT_EQ(channel.calls, QStringList{u"start"_s});

    // Everything after the prefix is the error, including its own colon.
    channel.push(u"__error:Adapter removed: hci0"_s);
    EXPECT_EQ(server.status(), Status::error);
    EXPECT_EQ(server.lastError(), u"Adapter removed: hci0"_s);
    EXPECT_EQ(errors, QStringList{u"Adapter removed: hci0"_s});

    // A new start clears the error and keeps the one subscription.
    server.start();
    EXPECT_EQ(server.status(), Status::starting);
    EXPECT_EQ(server.lastError(), std::nullopt);
    EXPECT_EQ(channel.calls, (QStringList{u"start"_s, u"start"_s}));
    // No cancel means that the subscription made by the first start is still the one in use.
    EXPECT_EQ(channel.cancels, 0);
}

TEST_F(BleGattServerTest, AFailedStartIsAnErrorOfTheIntake)
{
    // The second member of a reply is its error. With one set, the start fails without an event
    // from the native side.
    channel.replies.insert(u"start"_s, BleReply{{}, u"No Bluetooth adapter was found."_s});
    // The start is announced before its outcome, even one that comes at once.
    QStringList seen;
    server.setOnStarting([&] { seen.append(u"starting"_s); });
    // This replaces the handler from SetUp(), so it has to fill errors itself for the last check.
    server.setOnError([&](const QString &error) {
        seen.append(u"error"_s);
        errors.append(error);
    });
    server.start();
    EXPECT_EQ(seen, (QStringList{u"starting"_s, u"error"_s}));
    EXPECT_EQ(server.status(), Status::error);
    EXPECT_FALSE(server.isStarting());
    EXPECT_EQ(server.lastError(), u"No Bluetooth adapter was found."_s);
    EXPECT_EQ(errors, QStringList{u"No Bluetooth adapter was found."_s});
}

TEST_F(BleGattServerTest, StopTellsTheNativeSideOnlyWhenItRuns)
{
    QCoro::waitFor(server.stop());
    EXPECT_TRUE(channel.calls.isEmpty());

    // Nothing has subscribed yet, so the event must leave the status alone.
    channel.push(u"__error:ignored, not subscribed"_s);
    EXPECT_EQ(server.status(), Status::off);

    server.start();
    channel.push(u"__ready"_s);
    QCoro::waitFor(server.stop());
    EXPECT_EQ(channel.calls, (QStringList{u"start"_s, u"stop"_s}));
    EXPECT_FALSE(channel.subscribed());
    EXPECT_EQ(server.status(), Status::off);

    // Off after a failure: the native side would go on recovering by itself,
    // so it is told to stop; the error stays.
    channel.replies.insert(u"start"_s, BleReply{{}, u"refused"_s});
    // The start is refused now, so the server goes to error without ever advertising.
    server.start();
    QCoro::waitFor(server.stop());
    EXPECT_EQ(server.status(), Status::error);
    EXPECT_EQ(server.lastError(), u"refused"_s);
    EXPECT_FALSE(channel.subscribed());
    EXPECT_EQ(channel.calls, (QStringList{u"start"_s, u"stop"_s, u"start"_s, u"stop"_s}));
    // Stopping twice in a row adds no call: the four are two pairs of start and stop.
    QCoro::waitFor(server.stop());
    EXPECT_EQ(channel.calls.size(), 4) << "stopped already";
}

// Unlike stop(), dispose() sends nothing to the native side, so the start remains the only call.
TEST_F(BleGattServerTest, DisposeDropsTheSubscriptionWithoutStopping)
{
    server.start();
    channel.push(u"__ready"_s);
    server.dispose();
    EXPECT_FALSE(channel.subscribed());
    EXPECT_EQ(channel.calls, QStringList{u"start"_s});
}

// One server takes all events in turn, so the rows build on each other: "the same again" is a
// duplicate only because the row before it stored A1. A bad message is a matter between station
// and phone, so the status stays advertising and the error handler hears nothing.
TEST_F(BleGattServerTest, EachEventIsReadyAnErrorOrOneScan)
{
    // With duplicates allowed, the second A1 would not be refused.
    state.updateAllowDuplicateScans(false);
    server.start();
    channel.push(u"__ready"_s);
    struct Case {
        const char *name;
        QVariant event;
        BleOutcome::Kind kind;
        QString error;
    };
    const Case cases[] = {
        {"not a text", QVariant(42), BleOutcome::ignored, {}},
        {"an empty batch name", uR"({"batchName":"","rawValue":"E1"})"_s, BleOutcome::stored, {}},
        {"not JSON", u"rawValue=A"_s, BleOutcome::malformed, {}},
        {"a JSON list", uR"(["A"])"_s, BleOutcome::malformed, {}},
        {"a JSON string", uR"("A")"_s, BleOutcome::malformed, {}},
        {"a scan without batch",
         uR"({"rawValue":"A1","deviceName":"Pixel"})"_s,
         BleOutcome::stored,
         {}},
        {"the same again", uR"({"rawValue":"A1"})"_s, BleOutcome::refused,
         u"Duplicate scan: barcode already exists in this batch."_s},
        {"a field of another type", uR"({"rawValue":"A2","scanCount":1,"deviceName":3})"_s,
         BleOutcome::refused, u"Every field of a scan message must be a string."_s},
        {"into a named batch",
         uR"({"batchName":"Cold","rawValue":"C1"})"_s,
         BleOutcome::stored,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = channel.push(c.event);
        // Fatal, because the next line dereferences the outcome, which is empty if nothing
        // answered during the push.
        ASSERT_TRUE(outcome) << "answered at once without a database";
        EXPECT_EQ(*outcome, (BleOutcome{c.kind, c.error}));
        EXPECT_EQ(server.status(), Status::advertising);
    }
    const auto *defaults = state.getScans(u"Default"_s);
    ASSERT_NE(defaults, nullptr) << "created for the scan without batch";
    // E1 has an empty batch name and A1 has none, and both land in Default. The second A1 and the
    // mistyped A2 add nothing.
    ASSERT_EQ(defaults->size(), 2);
    EXPECT_EQ(defaults->at(0).rawValue, u"E1"_s);
    EXPECT_EQ(defaults->at(1).rawValue, u"A1"_s);
    EXPECT_EQ(defaults->at(1).deviceName, u"Pixel"_s);
    EXPECT_EQ(state.batchNames(), (QStringList{u"Default"_s, u"Cold"_s}))
        << "no batch without a name";
    ASSERT_NE(state.getScans(u"Cold"_s), nullptr);
    EXPECT_EQ(state.getScans(u"Cold"_s)->size(), 1);
    EXPECT_TRUE(errors.isEmpty());
}

// The handler destroys the server that is calling it and answers afterwards. The server must
// therefore touch none of its members once the handler returns, and the answer has to work without
// the server.
TEST_F(BleGattServerTest, AScanHandlerMayEndTheServer)
{
    auto owned = std::make_unique<BleGattServer>(channel);
    owned->setOnScan([&](const Json &, const BleChannel::Answer &answer) {
        // After this line only answer is used. It is a parameter; the captures may have gone
        // together with the server that held the handler.
        owned.reset();
        answer(BleOutcome{BleOutcome::stored, {}});
    });
    owned->start();
    EXPECT_EQ(channel.push(uR"({"rawValue":"X"})"_s), (BleOutcome{BleOutcome::stored, {}}));
    EXPECT_EQ(owned, nullptr);
}

// Whatever the handler does, the phone hears one outcome, and a failure keeps
// the scan with the phone.
TEST_F(BleGattServerTest, AFailingHandlerAnswersOnceThatNothingWasStored)
{
    // Answers twice; only the first outcome may reach the phone.
    server.setOnScan([](const Json &, const BleChannel::Answer &answer) {
        answer(BleOutcome{BleOutcome::stored, {}});
        answer(BleOutcome{BleOutcome::refused, u"twice"_s});
    });
    server.start();
    channel.push(uR"({"rawValue":"X"})"_s);
    // The text of the exception travels to the phone as the reason, under notStored.
    server.setOnScan([](const Json &, const BleChannel::Answer &) {
        throw std::runtime_error("the batch index could not be built");
    });
    channel.push(uR"({"rawValue":"Y"})"_s);
    // Without a handler the server answers by itself, so the phone is not left waiting.
    server.setOnScan(nullptr);
    channel.push(uR"({"rawValue":"Z"})"_s);
    // Three messages give three answers; the one marked "twice" is missing.
    EXPECT_EQ(channel.answers(),
              (QList<BleOutcome>{
                  {BleOutcome::stored, {}},
                  {BleOutcome::notStored, u"the batch index could not be built"_s},
                  {BleOutcome::notStored, u"The station is not accepting scans."_s},
              }));
}

// Only a non-empty text that came without an error counts as an address. A failed call gives
// nothing and does not throw. The server is never started here, so asking does not depend on its
// status.
TEST_F(BleGattServerTest, AddressIsATextOrNothing)
{
    struct Case {
        const char *name;
        BleReply reply;
        std::optional<QString> address;
    };
    const Case cases[] = {
        {"an address", {u"5C:F3:70:8A:21:0E"_s, std::nullopt}, u"5C:F3:70:8A:21:0E"_s},
        {"empty", {QString(), std::nullopt}, std::nullopt},
        {"missing", {QVariant(), std::nullopt}, std::nullopt},
        {"not a text", {QVariant(true), std::nullopt}, std::nullopt},
        {"failed", {{}, u"no adapter"_s}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // insert() replaces the reply of the row before, as the same server is asked each time.
        channel.replies.insert(u"getAddress"_s, c.reply);
        EXPECT_EQ(QCoro::waitFor(server.getAddress()), c.address);
    }
}

} // namespace
} // namespace vztest
