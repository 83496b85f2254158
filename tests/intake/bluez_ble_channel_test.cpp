#include "intake/ble_gatt_server.h"
#include "intake/bluez_ble_channel.h"

#include "core/app_state.h"
#include "core/file_size_limit.h"
#include "core/videzer_database.h"
#include "core/workflow_runner.h"
#include "peers/bluez_peer.h"
#include "support/private_bus.h"
#include "support/test_env.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtEndian>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace vztest {
namespace {

// The first byte is 0x01, then come the message id and the length of the whole message, both as
// four big-endian bytes, then the first part of the payload.
QByteArray firstChunk(quint32 id, quint32 length, const QByteArray &payload)
{
    QByteArray chunk(9, '\0');
    chunk[0] = 0x01;
    qToBigEndian(id, chunk.data() + 1);
    qToBigEndian(length, chunk.data() + 5);
    return chunk + payload;
}

// A continuation carries 0x02 and the id only. The station finds the message by phone and id, so
// two phones may use the same id.
QByteArray nextChunk(quint32 id, const QByteArray &payload)
{
    QByteArray chunk(5, '\0');
    chunk[0] = 0x02;
    qToBigEndian(id, chunk.data() + 1);
    return chunk + payload;
}

// The notification a phone receives: message id, outcome code, refusal text.
QString outcome(quint32 id, quint8 code, const QString &text = QString())
{
    QByteArray value(4, '\0');
    qToBigEndian(id, value.data());
    value.append(static_cast<char>(code));
    return u"notify "_s + QString::fromLatin1((value + text.toUtf8()).toHex());
}

// Each test gets a bus of its own, so the station never meets the BlueZ of the machine and no
// names are left over from another test.
class BluezChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, but TearDown() still runs,
        // then with a null connection.
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus.address(), u"bluez-test"_s));
        ASSERT_TRUE(connection->isConnected());
    }
    void TearDown() override
    {
        // The handle has to go before the name is disconnected: Qt keeps a connection open as long
        // as a QDBusConnection still refers to it.
        connection.reset();
        QDBusConnection::disconnectFromBus(u"bluez-test"_s);
    }

    // Declared before the connection, so that the bus is still there when the connection goes.
    PrivateBus bus;
    std::unique_ptr<QDBusConnection> connection;
    FixedClock clock{ScanTime::fromMicroseconds(1'770'000'000'000'000, true)};
};

// This is one long session with one server. Later parts count on what earlier ones stored: Dock
// holds 2 scans after the first exchange and 3 after the write request.
TEST_F(BluezChannelTest, PhonesWriteScansInChunksAndLearnEachOutcome)
{
    BluezPeer peer(bus.address());
    ASSERT_TRUE(peer.isReady());
    AppState state(clock);
    // Needed for the row "a duplicate", which sends the first scan again under a new id.
    state.updateAllowDuplicateScans(false);
    BluezBleChannel channel(*connection);
    BleGattServer server(channel);
    server.setOnScan(BleGattServer::storingIn(state));

    server.start();
    // start() returns before BlueZ has answered. Fatal, because without the registration none of
    // the writes below would arrive.
    ASSERT_TRUE(waitUntil([&] { return server.isAdvertising(); }))
        << qPrintable(server.lastError().value_or(QString()));
    EXPECT_EQ(peer.waitForLine(u"registered"_s),
              u"registered %1 %2:write,write-without-response %3:read,notify"_s.arg(
                  BluezBleChannel::serviceUuid, BluezBleChannel::scanCharacteristicUuid,
                  BluezBleChannel::outcomeCharacteristicUuid));
    EXPECT_EQ(peer.waitForLine(u"advertising"_s),
              u"advertising peripheral %1 Tarnwick Videzer"_s.arg(BluezBleChannel::serviceUuid));
    EXPECT_EQ(QCoro::waitFor(server.getAddress()), u"5C:F3:70:8A:21:0E"_s);

    // One scan in three chunks, with two phones writing at the same time.
    const QByteArray scan = R"({"batchName":"Dock","rawValue":"ÄBC-1","deviceName":"Pixel"})";
    const QString phoneA = u"/org/bluez/hci0/dev_AA"_s;
    const QString phoneB = u"/org/bluez/hci0/dev_BB"_s;
    const QByteArray other = R"({"batchName":"Dock","rawValue":"B-2"})";
    // The length counts bytes, not characters: the Ä in this scan takes two in UTF-8.
    peer.write(phoneA, firstChunk(7, scan.size(), scan.left(20)));
    peer.write(phoneB, firstChunk(8, other.size(), other.left(5)));
    peer.write(phoneA, nextChunk(7, scan.mid(20, 20)));
    peer.write(phoneB, nextChunk(8, other.mid(5)));
    peer.write(phoneA, nextChunk(7, scan.mid(40)));
    // Phone B finishes with the fourth write and phone A with the fifth. Notifications and stored
    // scans follow the order of completion, not of the first chunks, so B-2 is at index 0.
    EXPECT_EQ(peer.waitForLine(u"notify"_s), outcome(8, BluezBleChannel::stored));
    EXPECT_EQ(peer.waitForLine(u"notify"_s), outcome(7, BluezBleChannel::stored));
    const auto *dock = state.getScans(u"Dock"_s);
    ASSERT_NE(dock, nullptr);
    ASSERT_EQ(dock->size(), 2);
    EXPECT_EQ(dock->at(0).rawValue, u"B-2"_s);
    EXPECT_EQ(dock->at(1).rawValue, u"ÄBC-1"_s);
    EXPECT_EQ(dock->at(1).deviceName, u"Pixel"_s);

    // Messages the station cannot take: each is answered and dropped, and the
    // intake keeps running.
    QTemporaryFile huge;
    ASSERT_TRUE(huge.open());
    // The header announces 64 bytes and 10 MiB follow. That breaks the framing, so the answer is
    // malformed; tooLarge is for what is announced over the limit.
    const QByteArray hugeHead = firstChunk(13, 64, QByteArray());
    huge.write(hugeHead + QByteArray(10 * 1024 * 1024, 'x'));
    huge.close();
    struct Case {
        const char *name;
        QByteArray write;
        QString notified;
    };
    const QByteArray list = "[1,2]";
    // The channel itself tells the server __ready when it is registered. Coming from a phone, the
    // same text has to be treated as a message that is not JSON.
    const QByteArray ready = "__ready";
    // The byte C4 is Ä in Latin-1. In UTF-8 it opens a two-byte sequence, which the quote after it
    // cannot complete.
    const QByteArray latin1 = "{\"rawValue\":\"\xC4\"}";
    // Each row has an id of its own, so no answer comes from the memory of earlier messages. Id 12
    // repeats the bytes of id 7, but as a new message it reaches the batch and is refused there.
    const Case cases[] = {
        {"not UTF-8", firstChunk(9, latin1.size(), latin1), outcome(9, BluezBleChannel::malformed)},
        {"a JSON list", firstChunk(10, list.size(), list), outcome(10, BluezBleChannel::malformed)},
        {"a control word", firstChunk(11, ready.size(), ready),
         outcome(11, BluezBleChannel::malformed)},
        {"a duplicate", firstChunk(12, scan.size(), scan),
         outcome(12, BluezBleChannel::refused,
                 u"Duplicate scan: barcode already exists in this batch."_s)},
        {"announced over 1 MiB", firstChunk(14, 2 * 1024 * 1024, "{"),
         outcome(14, BluezBleChannel::tooLarge)},
        {"a chunk of no message", nextChunk(15, "{}"), outcome(15, BluezBleChannel::malformed)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        peer.write(phoneA, c.write);
        // The expected text contains the id, so a late notification of an earlier row cannot pass
        // for this one.
        EXPECT_EQ(peer.waitForLine(u"notify"_s), c.notified);
    }
    peer.writeFile(phoneB, huge.fileName());
    EXPECT_EQ(peer.waitForLine(u"notify"_s, std::chrono::seconds(30)),
              outcome(13, BluezBleChannel::malformed));
    EXPECT_EQ(state.getScans(u"Dock"_s)->size(), 2);
    EXPECT_TRUE(server.isAdvertising());
    // Nothing of the refused messages is kept, not even of the 10 MiB write.
    EXPECT_EQ(channel.assembler().bufferedBytes(), 0);

    // A write request is acknowledged as a write, then answered like a command.
    const QByteArray last = R"({"batchName":"Dock","rawValue":"C-3"})";
    peer.request(phoneB, firstChunk(16, last.size(), last));
    EXPECT_TRUE(peer.waitForLine(u"wrote"_s).has_value());
    EXPECT_EQ(peer.waitForLine(u"notify"_s), outcome(16, BluezBleChannel::stored));
    EXPECT_EQ(state.getScans(u"Dock"_s)->size(), 3);

    // Each phone reads its own last outcome, in parts when it is long.
    const QByteArray typed = R"({"rawValue":7})";
    const QString typedRefusal = u"Every field of a scan message must be a string."_s;
    peer.write(phoneA, firstChunk(17, typed.size(), typed));
    EXPECT_EQ(peer.waitForLine(u"notify"_s), outcome(17, BluezBleChannel::refused, typedRefusal));
    peer.write(phoneB, firstChunk(18, list.size(), list));
    EXPECT_EQ(peer.waitForLine(u"notify"_s), outcome(18, BluezBleChannel::malformed));
    // Cuts off "notify " and leaves the hex digits of the value.
    const QString refusalValue = outcome(17, BluezBleChannel::refused, typedRefusal).mid(7);
    peer.send(u"read %1 0"_s.arg(phoneA));
    EXPECT_EQ(peer.waitForLine(u"read"_s), u"read "_s + refusalValue);
    peer.send(u"read %1 10"_s.arg(phoneA));
    // Offsets count bytes and the text shows two hex digits for each, so offset 10 begins at
    // character 20.
    EXPECT_EQ(peer.waitForLine(u"read"_s), u"read "_s + refusalValue.mid(20));
    // 999 lies beyond the end of the value, which is an error and not an empty read.
    peer.send(u"read %1 999"_s.arg(phoneA));
    EXPECT_EQ(peer.waitForLine(u"read"_s), u"read-error org.bluez.Error.InvalidOffset"_s);
    peer.send(u"read %1 0"_s.arg(phoneB));
    EXPECT_EQ(peer.waitForLine(u"read"_s),
              u"read "_s + outcome(18, BluezBleChannel::malformed).mid(7));

    // A phone that disconnects drops what it had half-written.
    peer.write(phoneA, firstChunk(19, scan.size(), scan.left(10)));
    // Waits until the chunk has arrived. Otherwise the wait for 0 below could succeed before there
    // was anything to drop.
    ASSERT_TRUE(waitUntil([&] { return channel.assembler().pendingCount() == 1; }));
    ASSERT_TRUE(peer.run(u"disconnect %1"_s.arg(phoneA), u"disconnected"_s));
    ASSERT_TRUE(waitUntil([&] { return channel.assembler().pendingCount() == 0; }));
    peer.write(phoneA, nextChunk(19, scan.mid(10)));
    // With its beginning gone, the rest is a continuation without a start.
    EXPECT_EQ(peer.waitForLine(u"notify"_s), outcome(19, BluezBleChannel::malformed));
    EXPECT_EQ(channel.assembler().bufferedBytes(), 0);
    EXPECT_EQ(peer.unrequested(), u"unrequested 0"_s) << "a reply went to a call that wanted none";

    QCoro::waitFor(server.stop());
    EXPECT_TRUE(peer.waitForLine(u"unregistered advertisement"_s).has_value());
    EXPECT_TRUE(peer.waitForLine(u"unregistered application"_s).has_value());
    EXPECT_EQ(server.status(), BleGattServer::Status::off);
}

// Counts the workflow runs the station starts, by scanned value.
class RunRecorder : public WorkflowRunner {
public:
    // Starts no workflow and calls neither recorder, so a test sees just which scans were handed
    // over and in what order.
    void evaluateAll(const QList<Workflow> &, const ScanEntry &scan, std::optional<qint64>,
                     TraceRecorder, OutputRecorder) override
    {
        runs.append(scan.rawValue);
    }
    QStringList runs;
};

// A phone that missed its notification sends the message again with the same
// id: it hears the first outcome, and nothing is stored or run twice.
TEST_F(BluezChannelTest, AResendIsAnsweredAsTheFirstCopyWithoutStoringItAgain)
{
    BluezPeer peer(bus.address());
    ASSERT_TRUE(peer.isReady());
    AppState state(clock);
    RunRecorder runner;
    state.setWorkflowRunner(&runner);
    BluezBleChannel channel(*connection);
    BleGattServer server(channel);
    server.setOnScan(BleGattServer::storingIn(state));
    server.start();
    ASSERT_TRUE(waitUntil([&] { return server.isAdvertising(); }));

    const QString phoneA = u"/org/bluez/hci0/dev_AA"_s;
    const QString phoneB = u"/org/bluez/hci0/dev_BB"_s;
    const QByteArray first = R"({"batchName":"Dock","rawValue":"R-1"})";
    const QByteArray typed = R"({"batchName":"Dock","rawValue":7})";
    const QByteArray list = "[1]";
    const QByteArray other = R"({"batchName":"Dock","rawValue":"R-2"})";
    const QString typedRefusal = u"Every field of a scan message must be a string."_s;
    struct Case {
        const char *name;
        bool allowDuplicates;
        QString phone;
        quint32 id;
        QByteArray payload;
        QString notified;
        // This tells a resend from a new scan: a repeat that got through to the batch would raise
        // it.
        int count; // scanCount of R-1 afterwards
    };
    // A resend gets the first outcome whatever the duplicate setting says by then. Without the
    // memory the second row would be refused, and the third would raise the count to 2. Phone, id
    // and bytes all have to match: R-1 from phone B is counted as a new scan, and id 1 with other
    // bytes stores R-2.
    const Case cases[] = {
        {"stored", false, phoneA, 1, first, outcome(1, BluezBleChannel::stored), 1},
        {"sent again where duplicates are refused", false, phoneA, 1, first,
         outcome(1, BluezBleChannel::stored), 1},
        {"sent again where duplicates count", true, phoneA, 1, first,
         outcome(1, BluezBleChannel::stored), 1},
        {"refused", true, phoneA, 2, typed, outcome(2, BluezBleChannel::refused, typedRefusal), 1},
        {"refused, sent again", true, phoneA, 2, typed,
         outcome(2, BluezBleChannel::refused, typedRefusal), 1},
        {"malformed", true, phoneA, 3, list, outcome(3, BluezBleChannel::malformed), 1},
        {"malformed, sent again", true, phoneA, 3, list, outcome(3, BluezBleChannel::malformed), 1},
        {"the same id from another phone", true, phoneB, 1, first,
         outcome(1, BluezBleChannel::stored), 2},
        {"the same id with other bytes", true, phoneA, 1, other,
         outcome(1, BluezBleChannel::stored), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.updateAllowDuplicateScans(c.allowDuplicates);
        peer.write(c.phone, firstChunk(c.id, c.payload.size(), c.payload));
        EXPECT_EQ(peer.waitForLine(u"notify"_s), c.notified);
        // R-1 stays at index 0 throughout, as R-2 is stored after it.
        const QList<ScanEntry> *dock = state.getScans(u"Dock"_s);
        ASSERT_NE(dock, nullptr);
        EXPECT_EQ(dock->at(0).scanCount, c.count);
    }
    EXPECT_EQ(state.getScans(u"Dock"_s)->size(), 2);
    // One run each for R-1 from phone A, R-1 from phone B and R-2. The resends and the refused
    // messages start none.
    EXPECT_EQ(runner.runs, (QStringList{u"R-1"_s, u"R-1"_s, u"R-2"_s}));
}

// A scan whose write fails is not stored, and the phone is told to send it
// again later; sent again once the cause is gone, it is stored once.
TEST_F(BluezChannelTest, AScanWhoseWriteFailsIsNotStoredAndItsResendIs)
{
    // Started before the limit below, which child processes would inherit.
    BluezPeer peer(bus.address());
    ASSERT_TRUE(peer.isReady());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    VidezerDatabase db(dir.filePath(u"videzer.db"_s));
    db.open();
    AppState state(clock);
    // From here on a scan also has to be written to the database, and the outcome sent to the
    // phone depends on that write.
    state.load(&db);
    RunRecorder runner;
    state.setWorkflowRunner(&runner);
    BluezBleChannel channel(*connection);
    BleGattServer server(channel);
    server.setOnScan(BleGattServer::storingIn(state));
    server.start();
    ASSERT_TRUE(waitUntil([&] { return server.isAdvertising(); }));

    const QString phone = u"/org/bluez/hci0/dev_AA"_s;
    // Large enough that the log has to grow.
    const QString value(30000, u'v');
    Json scan = Json::object();
    scan["batchName"] = "Dock";
    scan["rawValue"] = value.toStdString();
    // With a device id the scan also concerns the device metadata, so the check that this stays
    // empty has something to catch.
    scan["deviceId"] = "phone-1";
    const QByteArray payload = QByteArray::fromStdString(scan.dump());
    const QByteArray message = firstChunk(5, payload.size(), payload);
    // Taken before the failing write: the batch Dock, which the scan would create, must not remain
    // afterwards.
    const QStringList batchesBefore = state.batchNames();
    {
        // As a full disk would.
        const FileSizeLimit full(QFileInfo(db.filePath() + u"-wal"_s).size());
        // The limit is the size the write-ahead log has at this moment, so a write that makes it
        // grow fails. The limit ends with this block, before the resends.
        peer.write(phone, message);
        // If no line comes, the empty text fails the comparison below and nothing empty is
        // dereferenced.
        const QString notified = peer.waitForLine(u"notify"_s).value_or(QString());
        const QString notStored = outcome(5, BluezBleChannel::notStored);
        // Compares the beginning only, since the words of the reason come from the failed write.
        EXPECT_TRUE(notified.startsWith(notStored)) << qPrintable(notified);
        EXPECT_GT(notified.size(), notStored.size()) << "the reason goes with it";
    }
    EXPECT_EQ(state.getScans(u"Dock"_s), nullptr) << "nothing of it stays in memory";
    EXPECT_EQ(state.batchNames(), batchesBefore);
    EXPECT_TRUE(state.deviceMetadata().isEmpty());
    EXPECT_TRUE(runner.runs.isEmpty());

    // The failed write was forgotten, so the first attempt with the same id is stored and run. The
    // second is a real resend: it hears "stored" again, while the scans, the scan count and the
    // runs all stay at 1.
    for (const char *attempt : {"sent again", "sent once more"}) {
        SCOPED_TRACE(attempt);
        peer.write(phone, message);
        EXPECT_EQ(peer.waitForLine(u"notify"_s), outcome(5, BluezBleChannel::stored));
        const QList<ScanEntry> *dock = state.getScans(u"Dock"_s);
        ASSERT_NE(dock, nullptr);
        EXPECT_EQ(dock->size(), 1);
        EXPECT_EQ(dock->at(0).scanCount, 1);
        EXPECT_EQ(runner.runs.size(), 1);
    }
    // Reads through a connection of its own, so the count comes from what was committed to the
    // file and not from the memory of AppState.
    SQLite::Database reader(db.filePath().toStdString(), SQLite::OPEN_READONLY);
    EXPECT_EQ(reader.execAndGet("SELECT count(*) FROM scans WHERE batch_name = 'Dock'").getInt(),
              1);
}

// The stand-in BlueZ and the intake's front end as the station drives it.
class Rig {
public:
    Rig(QDBusConnection &bus, std::unique_ptr<BluezPeer> &peer) : m_peer(peer), channel(bus)
    {
        // Short, so that the test does not wait; the retry is driven by the
        // release, not by the clock.
        channel.setRetryDelay(std::chrono::milliseconds(50));
        // Counts each time the intake comes up. A test needs this where the status is the same
        // before and after an interruption.
        server.setOnReady([this] { ++readies; });
        server.setOnError([this](const QString &error) { errors.append(error); });
    }

    BluezPeer &peer() { return *m_peer; }
    void on() { server.start(); }
    // The stop is started but not awaited, so that a row can act while it is still under way.
    void off() { server.stop(); }
    // Sends a command and waits for the line that confirms it. A missing line is recorded as a
    // failure, but the row goes on.
    void run(const QString &command, const QString &done)
    {
        EXPECT_TRUE(peer().run(command, done)) << qPrintable(command);
    }
    // Waits for one exact state, including passing ones such as registering, which settle() does
    // not accept. The command hold makes such a state last until go.
    void reach(BluezBleChannel::Registration registration)
    {
        EXPECT_TRUE(waitUntil([&] { return channel.registration() == registration; }))
            << static_cast<int>(channel.registration());
    }
    // Waits until the intake shows `status` (with `error`) and nothing is in flight.
    void settle(BleGattServer::Status status, const QString &error = QString())
    {
        // The status alone does not tell whether a call to BlueZ is still open. Only none and
        // registered are states of rest, so counts read after this no longer move because of an
        // open call.
        const bool settled = waitUntil([&] {
            const auto registration = channel.registration();
            return server.status() == status && server.lastError().value_or(QString()) == error &&
                   (registration == BluezBleChannel::Registration::none ||
                    registration == BluezBleChannel::Registration::registered);
        });
        EXPECT_TRUE(settled) << "status " << static_cast<int>(server.status()) << ", error "
                             << qPrintable(server.lastError().value_or(QString()));
    }
    // For changes that begin and end with advertising, where settle() could succeed before the
    // interruption has even arrived. The count has to match exactly, so one ready too many fails
    // as well.
    void awaitReadies(int count)
    {
        EXPECT_TRUE(waitUntil([&] { return readies == count; })) << readies << " readies";
    }
    // Returns once the station has handled what the stand-in sent so far: a
    // reply comes after the signals sent before it.
    void sync() { QCoro::waitFor(channel.invoke(u"getAddress"_s)); }
    // bluetoothd ends without a word and another one starts.
    void restartBluez(const QString &busAddress)
    {
        // The old one has to go first: a name on the bus such as org.bluez has one owner at a
        // time.
        m_peer.reset();
        m_peer = std::make_unique<BluezPeer>(busAddress);
        EXPECT_TRUE(m_peer->isReady());
    }

private:
    std::unique_ptr<BluezPeer> &m_peer;

public:
    // Declared before server, which is built from it and therefore has to be destroyed first.
    BluezBleChannel channel;
    BleGattServer server{channel};
    int readies = 0;
    QStringList errors;
};

// Switching the intake on and off in each of its states, and BlueZ or its
// adapter going away and coming back: the intake ends where the setting and
// BlueZ say, and comes back by itself.
TEST_F(BluezChannelTest, TheRegistrationFollowsTheSettingAndBlueZ)
{
    using Status = BleGattServer::Status;
    using Registration = BluezBleChannel::Registration;
    const QString off = u"The Bluetooth adapter 5C:F3:70:8A:21:0E is switched off."_s;
    const QString noAdapter = u"No Bluetooth adapter that can advertise was found."_s;
    const QString noBluez = u"BlueZ is not running (no org.bluez on the system bus)."_s;
    const QString address = bus.address();
    // Brings a row to the usual starting point: registered, advertising and with no call open.
    const auto advertising = [](Rig &r) {
        r.on();
        r.settle(Status::advertising);
    };
    // The steps put the intake into a situation and may check things on the way. The members after
    // them describe where it has to end and are checked once it has settled.
    struct Row {
        const char *name;
        QStringList peerOptions;
        std::function<void(Rig &)> steps;
        Status status;      // where the intake settles
        QString error;      // the reason it shows
        QString registered; // what the stand-in holds then
        int readies;        // "__ready" events heard
        int registrations;  // applications registered with the stand-in
    };
    const Row rows[] = {
        {"off, switched on",
         {},
         [](Rig &r) { r.on(); },
         Status::advertising,
         {},
         u"state 1 1"_s,
         1,
         1},
        {"off, switched off", {}, [](Rig &r) { r.off(); }, Status::off, {}, u"state 0 0"_s, 0, 0},
        {"starting, switched off",
         {},
         [](Rig &r) {
             r.run(u"hold"_s, u"held"_s);
             r.on();
             r.reach(Registration::registering);
             r.off();
             r.peer().send(u"go"_s);
             r.reach(Registration::none);
         },
         Status::off,
         {},
         u"state 0 0"_s,
         0,
         1},
        {"starting, switched off and on again",
         {},
         [](Rig &r) {
             r.run(u"hold"_s, u"held"_s);
             r.on();
             r.reach(Registration::registering);
             r.off();
             // Off and on during one registration cancel each other out: the one under way is
             // kept, with one ready and no second registration.
             r.on();
             r.peer().send(u"go"_s);
         },
         Status::advertising,
         {},
         u"state 1 1"_s,
         1,
         1},
        {"advertising, switched off",
         {},
         [&](Rig &r) {
             advertising(r);
             r.off();
             r.reach(Registration::none);
         },
         Status::off,
         {},
         u"state 0 0"_s,
         1,
         1},
        {"advertising, switched on",
         {},
         [&](Rig &r) {
             advertising(r);
             // Switching on what is already on does nothing, so both counts stay at 1.
             r.on();
         },
         Status::advertising,
         {},
         u"state 1 1"_s,
         1,
         1},
        {"stopping, switched on",
         {},
         [&](Rig &r) {
             advertising(r);
             r.run(u"hold"_s, u"held"_s);
             r.off();
             r.reach(Registration::unregistering);
             // An unregistration under way is allowed to finish and a new registration follows it,
             // hence two readies and two registrations.
             r.on();
             r.peer().send(u"go"_s);
             r.settle(Status::advertising);
             // The table shows the final error only, so one that came and went during the change
             // has to be looked for here.
             EXPECT_TRUE(r.errors.isEmpty()) << qPrintable(r.errors.join(u'\n'));
         },
         Status::advertising,
         {},
         u"state 1 1"_s,
         2,
         2},
        {"stopping, switched off",
         {},
         [&](Rig &r) {
             advertising(r);
             r.run(u"hold"_s, u"held"_s);
             r.off();
             r.reach(Registration::unregistering);
             // Switching off twice must neither start a second unregistration that fails nor leave
             // the first one hanging.
             r.off();
             r.peer().send(u"go"_s);
             r.reach(Registration::none);
         },
         Status::off,
         {},
         u"state 0 0"_s,
         1,
         1},
        {"failed, switched on",
         {u"--powered-off"_s},
         [&](Rig &r) {
             r.on();
             r.settle(Status::error, off);
             // The second attempt meets the same adapter, still switched off, and ends with the
             // same error.
             r.on();
         },
         Status::error,
         off,
         u"state 0 0"_s,
         0,
         0},
        {"failed, switched off, adapter switched on",
         {u"--powered-off"_s},
         [&](Rig &r) {
             r.on();
             r.settle(Status::error, off);
             r.off();
             r.run(u"power on"_s, u"powered on"_s);
             // Without this the row could pass before the news about the adapter had arrived. Once
             // it has, the intake must stay down, because it was switched off; as after any failed
             // start, the error remains.
             r.sync();
         },
         Status::error,
         off,
         u"state 0 0"_s,
         0,
         0},
        {"advertisement released",
         {},
         [&](Rig &r) {
             advertising(r);
             r.run(u"release"_s, u"released"_s);
             // The intake registers again by itself after the release. Its status may read
             // advertising before that, so only the second ready tells that it is back.
             r.awaitReadies(2);
         },
         Status::advertising,
         {},
         u"state 1 1"_s,
         2,
         2},
        {"adapter removed and added",
         {},
         [&](Rig &r) {
             advertising(r);
             r.run(u"remove-adapter"_s, u"adapter-removed"_s);
             r.settle(Status::error, noAdapter);
             // The registration went together with the adapter, so the new adapter needs another
             // one and the count ends at 2.
             EXPECT_EQ(r.peer().state(), u"state 0 0"_s);
             r.run(u"add-adapter"_s, u"adapter-added"_s);
         },
         Status::advertising,
         {},
         u"state 1 1"_s,
         2,
         2},
        {"bluetoothd stopped and started",
         {},
         [&](Rig &r) {
             advertising(r);
             r.run(u"stop-daemon"_s, u"daemon-stopped"_s);
             r.settle(Status::error, noBluez);
             r.run(u"start-daemon"_s, u"daemon-started"_s);
         },
         Status::advertising,
         {},
         u"state 1 1"_s,
         2,
         2},
        {"bluetoothd killed and started",
         {},
         [&](Rig &r) {
             advertising(r);
             r.restartBluez(address);
             r.awaitReadies(2);
         },
         Status::advertising,
         {},
         u"state 1 1"_s,
         2,
         1},
        {"adapter switched off and on",
         {},
         [&](Rig &r) {
             advertising(r);
             r.run(u"power off"_s, u"powered off"_s);
             r.settle(Status::error, off);
             // This is the difference from a removed adapter: the registration outlasts the power
             // switch, so the intake becomes ready a second time without registering again.
             EXPECT_EQ(r.peer().state(), u"state 1 1"_s) << "BlueZ keeps it";
             r.run(u"power on"_s, u"powered on"_s);
         },
         Status::advertising,
         {},
         u"state 1 1"_s,
         2,
         1},
        {"started with the adapter off, switched on",
         {u"--powered-off"_s},
         [&](Rig &r) {
             r.on();
             r.settle(Status::error, off);
             // Nobody calls on() again: the intake was left switched on and has to come up by
             // itself as soon as the reason for its error is gone.
             r.run(u"power on"_s, u"powered on"_s);
         },
         Status::advertising,
         {},
         u"state 1 1"_s,
         1,
         1},
        {"started without an adapter, added",
         {u"--no-adapter"_s},
         [&](Rig &r) {
             r.on();
             r.settle(Status::error, noAdapter);
             r.run(u"add-adapter"_s, u"adapter-added"_s);
         },
         Status::advertising,
         {},
         u"state 1 1"_s,
         1,
         1},
        {"started without BlueZ, BlueZ started",
         {},
         [&](Rig &r) {
             r.run(u"stop-daemon"_s, u"daemon-stopped"_s);
             r.on();
             r.settle(Status::error, noBluez);
             r.run(u"start-daemon"_s, u"daemon-started"_s);
         },
         Status::advertising,
         {},
         u"state 1 1"_s,
         1,
         1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto peer = std::make_unique<BluezPeer>(bus.address(), row.peerOptions);
        ASSERT_TRUE(peer->isReady());
        {
            Rig rig(*connection, peer);
            row.steps(rig);
            // Comes before the counts are read, as the steps may return while the intake is still
            // on its way.
            rig.settle(row.status, row.error);
            EXPECT_EQ(rig.peer().state(), row.registered);
            EXPECT_EQ(rig.readies, row.readies);
            EXPECT_EQ(rig.peer().seen(u"registered "_s), row.registrations);
            EXPECT_EQ(rig.peer().unrequested(), u"unrequested 0"_s);
        }
    }
}

TEST_F(BluezChannelTest, WhatStopsTheIntakeIsReportedAsItsError)
{
    struct Case {
        const char *name;
        std::optional<QStringList> peerOptions; // nothing: no BlueZ at all
        QString error;
    };
    const Case cases[] = {
        {"no BlueZ", std::nullopt, u"BlueZ is not running (no org.bluez on the system bus)."_s},
        {"no adapter", QStringList{u"--no-adapter"_s},
         u"No Bluetooth adapter that can advertise was found."_s},
        {"adapter off", QStringList{u"--powered-off"_s},
         u"The Bluetooth adapter 5C:F3:70:8A:21:0E is switched off."_s},
        {"application refused", QStringList{u"--refuse-app"_s},
         u"BlueZ refused the scan service: Application registration refused"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<BluezPeer> peer;
        if (c.peerOptions) {
            peer = std::make_unique<BluezPeer>(bus.address(), *c.peerOptions);
            ASSERT_TRUE(peer->isReady());
        }
        BluezBleChannel channel(*connection);
        BleGattServer server(channel);
        QString reported;
        server.setOnError([&](const QString &error) { reported = error; });
        server.start();
        // Waits for the end of the start, not for the error itself, so that a wrong result shows
        // in the checks below and not as a time-out.
        ASSERT_TRUE(waitUntil([&] { return !server.isStarting(); }));
        EXPECT_EQ(server.status(), BleGattServer::Status::error);
        EXPECT_EQ(server.lastError(), c.error);
        // The handler and lastError() have to give the same text.
        EXPECT_EQ(reported, c.error);
    }
}

// Uses no fixture, since the connection is meant to fail: there is no socket at this path. The
// failure has to end up in the status of the server and must not stop the program.
TEST(BluezChannel, NoBusIsAnErrorOfTheIntakeOnly)
{
    const QDBusConnection none =
        QDBusConnection::connectToBus(u"unix:path=/nonexistent/bus"_s, u"no-bus"_s);
    BluezBleChannel channel(none);
    BleGattServer server(channel);
    server.start();
    ASSERT_TRUE(waitUntil([&] { return !server.isStarting(); }));
    EXPECT_EQ(server.status(), BleGattServer::Status::error);
    // Only the beginning is fixed; the rest describes why the connection failed and is left open.
    EXPECT_TRUE(server.lastError()->startsWith(u"The D-Bus system bus is not available: "_s))
        << qPrintable(*server.lastError());
    // Asking for the address without a bus gives nothing, and the wait comes to an end.
    EXPECT_EQ(QCoro::waitFor(server.getAddress()), std::nullopt);
    QDBusConnection::disconnectFromBus(u"no-bus"_s);
}

} // namespace
} // namespace vztest
