/*
 * Offers a GATT service through BlueZ over D-Bus and turns phones' writes into messages for the
 * handler. m_wanted holds the wish and m_registration the state: start, stop and bus signals
 * change the wish or mark an attempt as due, and reconcile() starts the operation that closes the
 * gap. Chunks go from Objects to written(), through the assembler to handleMessage() and on to the
 * handler, whose answer returns through answerMessage() and notify(). Status events share that
 * handler. The registration coroutines may resume after the channel is destroyed, so they check a
 * QPointer before touching members.
 */
#include "intake/bluez_ble_channel.h"

#include <QCoro/QCoroDBus>
#include <QCoro/QCoroTimer>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QPointer>
#include <QStringDecoder>
#include <QtEndian>

#include <optional>

using InterfaceProperties = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceProperties>;

const QString BluezBleChannel::serviceUuid = QStringLiteral("7d3a5e10-4b1c-4f6e-9a53-2c0e8b1d7a40");
const QString BluezBleChannel::scanCharacteristicUuid =
    QStringLiteral("7d3a5e11-4b1c-4f6e-9a53-2c0e8b1d7a40");
const QString BluezBleChannel::outcomeCharacteristicUuid =
    QStringLiteral("7d3a5e12-4b1c-4f6e-9a53-2c0e8b1d7a40");

namespace {

const QString kBluez = QStringLiteral("org.bluez");
const QString kAdapter = QStringLiteral("org.bluez.Adapter1");
const QString kDevice = QStringLiteral("org.bluez.Device1");
const QString kGattManager = QStringLiteral("org.bluez.GattManager1");
const QString kAdvertisingManager = QStringLiteral("org.bluez.LEAdvertisingManager1");
const QString kGattService = QStringLiteral("org.bluez.GattService1");
const QString kGattCharacteristic = QStringLiteral("org.bluez.GattCharacteristic1");
const QString kAdvertisement = QStringLiteral("org.bluez.LEAdvertisement1");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");

const QString kRoot = QStringLiteral("/org/tarnwick/videzer");
const QString kServicePath = kRoot + QStringLiteral("/service0");
const QString kScanPath = kServicePath + QStringLiteral("/char0");
const QString kOutcomePath = kServicePath + QStringLiteral("/char1");
const QString kAdvertisementPath = kRoot + QStringLiteral("/advertisement0");

// Both travel as plain text through the same handler argument as the messages from phones; the
// leading underscores tell them apart.
const QString kReadyEvent = QStringLiteral("__ready");
const QString kErrorEvent = QStringLiteral("__error:");

// The reasons are states rather than events, so that however BlueZ's signals
// and a registration's replies interleave, the last one reported is the same.
const QString kBluezNotRunning =
    QStringLiteral("BlueZ is not running (no org.bluez on the system bus).");
const QString kNoAdapter = QStringLiteral("No Bluetooth adapter that can advertise was found.");

QString switchedOff(const QString &address)
{
    return QStringLiteral("The Bluetooth adapter %1 is switched off.").arg(address);
}

// Applies to one call. A registration waits for up to three in a row, so a slow BlueZ can stretch
// it to nearly 30 seconds.
constexpr int kCallTimeoutMs = 10000;
constexpr std::chrono::milliseconds kRetryDelay = std::chrono::seconds(2);
// Far above the phones connected at once.
constexpr qsizetype kMaxDeviceOutcomes = 256;
// An unfinished message can outlast the assembler's idle time-out by up to about this long.
constexpr int kIdleSweepMs = 5000;
// An outcome notification fits one ATT value.
constexpr qsizetype kMaxOutcomeBytes = 512;

// Qt D-Bus can neither send nor unpack the two nested map types before they are registered. The
// static initialiser runs once, so further channels cost nothing.
void registerTypes()
{
    static const bool done = [] {
        qDBusRegisterMetaType<InterfaceProperties>();
        qDBusRegisterMetaType<ManagedObjects>();
        return true;
    }();
    Q_UNUSED(done);
}

QDBusMessage bluezCall(const QString &path, const QString &interface, const QString &method,
                       const QVariantList &arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(kBluez, path, interface, method);
    call.setArguments(arguments);
    return call;
}

QDBusMessage unregisterAdvertisementCall(const QString &adapter)
{
    return bluezCall(adapter, kAdvertisingManager, QStringLiteral("UnregisterAdvertisement"),
                     {QVariant::fromValue(QDBusObjectPath(kAdvertisementPath))});
}

QDBusMessage unregisterApplicationCall(const QString &adapter)
{
    return bluezCall(adapter, kGattManager, QStringLiteral("UnregisterApplication"),
                     {QVariant::fromValue(QDBusObjectPath(kRoot))});
}

// Gives the two bus errors for an absent BlueZ the text that bluezOwnerChanged() reports too, so
// one state has one wording. Other errors keep BlueZ's message, or the error name when the message
// is empty.
QString bluezFailure(const QDBusMessage &reply)
{
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        return kBluezNotRunning;
    }
    return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
}

BleReply failedReply(const QString &why)
{
    return BleReply{{}, why};
}

BleReply doneReply(const QVariant &value = true)
{
    return BleReply{value, std::nullopt};
}

} // namespace

// The objects that BlueZ reads and calls: the application (an object manager
// over the service and its two characteristics) and the advertisement.
class BluezBleChannel::Objects : public QDBusVirtualObject {
public:
    explicit Objects(BluezBleChannel &channel) : m_channel(channel) {}

    QString introspect(const QString &) const override { return {}; }

    // Returns true for a call that was dealt with, also when the answer was an error; on false Qt
    // sends the caller an error of its own.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString path = message.path();
        const QString interface = message.interface();
        const QString member = message.member();
        const QVariantList args = message.arguments();
        // BlueZ sends Release and write commands (writes without response)
        // asking for no reply, and a system bus refuses a reply nobody asked for.
        const bool wantsReply = message.isReplyRequired();
        const auto reply = [&](const QVariantList &values = {}) {
            if (wantsReply) {
                connection.send(message.createReply(values));
            }
            return true;
        };
        const auto fail = [&](const QString &name, const QString &text) {
            if (wantsReply) {
                connection.send(message.createErrorReply(name, text));
            }
            return true;
        };

        if (interface == kObjectManager && member == QLatin1String("GetManagedObjects") &&
            path == kRoot) {
            // The advertisement is left out: it is not part of the application and is registered
            // by its own path.
            ManagedObjects objects;
            for (const QString &p : {kServicePath, kScanPath, kOutcomePath}) {
                objects.insert(QDBusObjectPath(p), properties(p));
            }
            return reply({QVariant::fromValue(objects)});
        }
        if (interface == kProperties && member == QLatin1String("GetAll") && args.size() == 1) {
            return reply({properties(path).value(args.at(0).toString())});
        }
        if (interface == kProperties && member == QLatin1String("Get") && args.size() == 2) {
            const QVariantMap all = properties(path).value(args.at(0).toString());
            const auto it = all.constFind(args.at(1).toString());
            if (it == all.constEnd()) {
                return fail(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                            QStringLiteral("No such property."));
            }
            return reply({QVariant::fromValue(QDBusVariant(*it))});
        }
        if (interface == kGattCharacteristic) {
            return characteristicCall(path, member, args, reply, fail);
        }
        if (interface == kAdvertisement && member == QLatin1String("Release") &&
            path == kAdvertisementPath) {
            // Answered first, because released() sends calls to BlueZ and may report to the
            // handler.
            reply();
            m_channel.released();
            return true;
        }
        return false;
    }

private:
    template <typename Reply, typename Fail>
    bool characteristicCall(const QString &path, const QString &member, const QVariantList &args,
                            const Reply &reply, const Fail &fail)
    {
        const QString notPermitted = QStringLiteral("org.bluez.Error.NotPermitted");
        if (path == kScanPath && member == QLatin1String("WriteValue") && args.size() == 2) {
            const QVariantMap options = qdbus_cast<QVariantMap>(args.at(1));
            // A missing offset reads as 0. Writes at other offsets are refused since the assembler
            // takes each write as one chunk with a header.
            if (options.value(QStringLiteral("offset")).toUInt() != 0) {
                return fail(QStringLiteral("org.bluez.Error.InvalidOffset"),
                            QStringLiteral("Each chunk is one write at offset 0."));
            }
            const QString device =
                options.value(QStringLiteral("device")).value<QDBusObjectPath>().path();
            // Confirms the arrival of the chunk and says nothing about the scan; its fate follows
            // as a notification on the outcome characteristic.
            reply();
            m_channel.written(device, args.at(0).toByteArray());
            return true;
        }
        if (path == kOutcomePath && member == QLatin1String("ReadValue") && args.size() == 1) {
            // A value longer than one ATT packet is read in parts, each at its offset.
            const QVariantMap options = qdbus_cast<QVariantMap>(args.at(0));
            const QString device =
                options.value(QStringLiteral("device")).value<QDBusObjectPath>().path();
            const QByteArray value = m_channel.lastOutcome(device);
            // For a value of 30 bytes, offset 22 returns the last 8, offset 30 an empty array and
            // offset 31 the error.
            const qsizetype offset = options.value(QStringLiteral("offset")).toUInt();
            if (offset > value.size()) {
                return fail(QStringLiteral("org.bluez.Error.InvalidOffset"),
                            QStringLiteral("The offset is past the end of the value."));
            }
            return reply({value.mid(offset)});
        }
        if (path == kOutcomePath &&
            (member == QLatin1String("StartNotify") || member == QLatin1String("StopNotify"))) {
            // No subscription is tracked: notify() emits its signal either way, and BlueZ passes
            // it on to subscribed phones.
            return reply();
        }
        return fail(notPermitted, QStringLiteral("Not supported on this characteristic."));
    }

    // The one description of the exported objects, from which GetManagedObjects, GetAll and Get
    // are answered. No change signal is sent for these properties, so they have to stay constant
    // while exported.
    InterfaceProperties properties(const QString &path) const
    {
        if (path == kServicePath) {
            return {{kGattService,
                     {{QStringLiteral("UUID"), serviceUuid}, {QStringLiteral("Primary"), true}}}};
        }
        if (path == kScanPath) {
            return {
                {kGattCharacteristic,
                 {{QStringLiteral("UUID"), scanCharacteristicUuid},
                  {QStringLiteral("Service"), QVariant::fromValue(QDBusObjectPath(kServicePath))},
                  {QStringLiteral("Flags"),
                   QStringList{QStringLiteral("write"),
                               QStringLiteral("write-without-response")}}}}};
        }
        if (path == kOutcomePath) {
            return {
                {kGattCharacteristic,
                 {{QStringLiteral("UUID"), outcomeCharacteristicUuid},
                  {QStringLiteral("Service"), QVariant::fromValue(QDBusObjectPath(kServicePath))},
                  {QStringLiteral("Flags"),
                   QStringList{QStringLiteral("read"), QStringLiteral("notify")}}}}};
        }
        if (path == kAdvertisementPath) {
            return {{kAdvertisement,
                     {{QStringLiteral("Type"), QStringLiteral("peripheral")},
                      {QStringLiteral("ServiceUUIDs"), QStringList{serviceUuid}},
                      {QStringLiteral("LocalName"), QStringLiteral("Tarnwick Videzer")}}}};
        }
        return {};
    }

    BluezBleChannel &m_channel;
};

// Without a bus connection the constructor stops before it sets up the watcher and the signals; a
// later start then reports the missing bus through findAdapter().
BluezBleChannel::BluezBleChannel(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_objects(std::make_unique<Objects>(*this))
{
    registerTypes();
    m_clock.start();
    m_idleSweep.setInterval(kIdleSweepMs);
    connect(&m_idleSweep, &QTimer::timeout, this, [this] {
        m_assembler.dropIdle(m_clock.elapsed());
        // Stops itself once nothing is pending; written() starts it again with the next partial
        // message.
        if (m_assembler.pendingCount() == 0) {
            m_idleSweep.stop();
        }
    });
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryDelay);
    connect(&m_retry, &QTimer::timeout, this, &BluezBleChannel::retryNow);
    if (!m_bus.isConnected()) {
        return;
    }
    m_watcher =
        new QDBusServiceWatcher(kBluez, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &oldOwner, const QString &newOwner) {
                bluezOwnerChanged(oldOwner, newOwner);
            });
    const auto follow = [this](const QString &interface, const QString &name,
                               const QStringList &argumentMatch) {
        // An empty path matches signals from any object, as the adapter and device paths are not
        // known ahead. The match on the first argument, the interface name, keeps out property
        // changes of other interfaces. The slot is found by its text at run time, so renaming
        // busSignal() would not fail to compile.
        m_bus.connect(kBluez, QString(), interface, name, argumentMatch, QString(), this,
                      SLOT(busSignal(QDBusMessage)));
    };
    follow(kObjectManager, QStringLiteral("InterfacesAdded"), {});
    follow(kObjectManager, QStringLiteral("InterfacesRemoved"), {});
    follow(kProperties, QStringLiteral("PropertiesChanged"), {kAdapter});
    follow(kProperties, QStringLiteral("PropertiesChanged"), {kDevice});
}

BluezBleChannel::~BluezBleChannel()
{
    // BlueZ drops what this process registered when its objects or its
    // connection go.
    unexportObjects();
}

// Replies to start and stop without waiting for BlueZ; how a registration went follows as a ready
// or error event. getAddress does wait, and passes on the reason when no adapter is found.
QCoro::Task<BleReply> BluezBleChannel::invoke(QString method)
{
    if (method == QLatin1String("start")) {
        m_wanted = true;
        switch (m_registration) {
        case Registration::registered:
            // The front end lost track (it stopped listening, or starts again
            // after an error): tell it again where the registration stands.
            if (m_adapterPowered) {
                emitEvent(kReadyEvent);
            } else {
                reportError(switchedOff(m_adapterAddress));
            }
            break;
        case Registration::registering:
            break; // its outcome follows
        case Registration::none:
        case Registration::unregistering:
            // While an old registration is being withdrawn the attempt stays due, and reconcile()
            // runs it at the end of that withdrawal.
            m_attemptDue = true;
            reconcile();
            break;
        }
        co_return doneReply();
    }
    if (method == QLatin1String("stop")) {
        m_wanted = false;
        m_attemptDue = false;
        m_retry.stop();
        // A registration under way is not interrupted; its end sees that m_wanted is false and
        // withdraws it.
        reconcile();
        co_return doneReply();
    }
    if (method == QLatin1String("getAddress")) {
        const auto adapter = co_await findAdapter();
        if (const auto *found = std::get_if<Adapter>(&adapter)) {
            co_return doneReply(found->address);
        }
        co_return failedReply(std::get<QString>(adapter));
    }
    co_return failedReply(QStringLiteral("Unknown method %1.").arg(method));
}

void BluezBleChannel::listen(EventHandler handler)
{
    m_handler = std::move(handler);
}

void BluezBleChannel::cancel()
{
    m_handler = nullptr;
}

// Yields the adapter to use or the reason there is none. After its waits it works on locals alone,
// so it needs no check that the channel still exists.
QCoro::Task<std::variant<BluezBleChannel::Adapter, QString>> BluezBleChannel::findAdapter()
{
    if (!m_bus.isConnected()) {
        const QString why = QStringLiteral("The D-Bus system bus is not available: %1")
                                .arg(m_bus.lastError().message());
        // Answered on a later turn of the loop like any bus reply, so callers
        // see the intake starting before it fails.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        co_return why;
    }
    const QDBusMessage call =
        bluezCall(QStringLiteral("/"), kObjectManager, QStringLiteral("GetManagedObjects"));
    const QDBusMessage reply = co_await m_bus.asyncCall(call, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        co_return bluezFailure(reply);
    }
    const auto objects = qdbus_cast<ManagedObjects>(reply.arguments().at(0));
    std::optional<Adapter> found;
    for (auto it = objects.constBegin(); it != objects.constEnd(); ++it) {
        const InterfaceProperties &interfaces = it.value();
        if (interfaces.contains(kAdapter) && interfaces.contains(kGattManager) &&
            interfaces.contains(kAdvertisingManager)) {
            const QVariantMap properties = interfaces.value(kAdapter);
            Adapter adapter;
            adapter.path = it.key().path();
            adapter.address = properties.value(QStringLiteral("Address")).toString();
            adapter.powered = properties.value(QStringLiteral("Powered")).toBool();
            // A powered adapter replaces one that is off, otherwise the first in path order stays:
            // with hci0 off and hci1 on the result is hci1, with both on it is hci0. One that is
            // off is still returned, so that the caller can report it by address.
            if (!found || (adapter.powered && !found->powered)) {
                found = adapter;
            }
        }
    }
    if (!found) {
        co_return kNoAdapter;
    }
    co_return *found;
}

// Moves the registration one step towards m_wanted. It is called after a change to the wish, the
// state or m_attemptDue; with a single operation under way at a time, registering and
// unregistering cannot overlap.
void BluezBleChannel::reconcile()
{
    switch (m_registration) {
    case Registration::registering:
    case Registration::unregistering:
        return; // the end of that operation reconciles again
    case Registration::none:
        // m_attemptDue keeps a failed attempt from being repeated at once: unless something was
        // lost meanwhile, the next try waits for a start, a bus signal or the retry timer.
        if (m_wanted && m_attemptDue) {
            // Not awaited: the coroutine runs up to its first wait, by which time m_registration
            // has changed, and continues from the event loop.
            registerWithBluez();
        }
        return;
    case Registration::registered:
        if (!m_wanted) {
            unregisterFromBluez();
        }
        return;
    }
}

// One attempt: find an adapter, export the objects, register the application and then the
// advertisement. A failure at any of these steps ends in fail(), which returns the state to none.
// A stop meanwhile does not cut the attempt short; the closing reconcile() deals with it.
QCoro::Task<> BluezBleChannel::registerWithBluez()
{
    m_registration = Registration::registering;
    m_attemptDue = false;
    // A changed count at the end shows that something was lost during the attempt: with 3 here and
    // 4 at the end, neither a failure nor a success can be taken at face value.
    const quint64 losses = m_losses;
    const QPointer<BluezBleChannel> self(this);
    const auto fail = [this, losses](const QString &why) {
        unexportObjects();
        // Settled before the report, because the handler may call start or stop from within it.
        m_registration = Registration::none;
        if (m_losses != losses) {
            // BlueZ or an adapter went away meanwhile: what this attempt met is
            // out of date, and a new attempt finds out where things stand.
            m_attemptDue = true;
        } else {
            reportError(why);
        }
        reconcile();
    };
    const auto found = co_await findAdapter();
    if (!self) {
        co_return;
    }
    if (const auto *why = std::get_if<QString>(&found)) {
        fail(*why);
        co_return;
    }
    const Adapter adapter = std::get<Adapter>(found);
    // Kept even if the attempt fails below, so that busSignal() recognises this adapter's later
    // power and removal signals.
    m_adapterPath = adapter.path;
    m_adapterAddress = adapter.address;
    m_adapterPowered = adapter.powered;
    if (!adapter.powered) {
        fail(switchedOff(adapter.address));
        co_return;
    }
    // Has to come ahead of the calls: BlueZ reads these objects back while it handles the
    // registrations.
    if (!exportObjects()) {
        fail(QStringLiteral("Cannot publish the Bluetooth service on D-Bus: %1")
                 .arg(m_bus.lastError().message()));
        co_return;
    }
    // Built ahead of co_await: GCC 12 cannot keep a braced list alive across it.
    const QDBusMessage registerApp =
        bluezCall(adapter.path, kGattManager, QStringLiteral("RegisterApplication"),
                  {QVariant::fromValue(QDBusObjectPath(kRoot)), QVariantMap()});
    const QDBusMessage registerAdvertisement =
        bluezCall(adapter.path, kAdvertisingManager, QStringLiteral("RegisterAdvertisement"),
                  {QVariant::fromValue(QDBusObjectPath(kAdvertisementPath)), QVariantMap()});
    const QDBusMessage app = co_await m_bus.asyncCall(registerApp, kCallTimeoutMs);
    if (!self) {
        co_return;
    }
    if (app.type() != QDBusMessage::ReplyMessage) {
        fail(QStringLiteral("BlueZ refused the scan service: %1").arg(bluezFailure(app)));
        co_return;
    }
    const QDBusMessage advertisement =
        co_await m_bus.asyncCall(registerAdvertisement, kCallTimeoutMs);
    if (!self) {
        co_return;
    }
    if (advertisement.type() != QDBusMessage::ReplyMessage) {
        // The application was accepted already and would make BlueZ refuse the next attempt as
        // existing. This has to be sent before fail(), which may start that attempt at once.
        m_bus.call(unregisterApplicationCall(adapter.path), QDBus::NoBlock);
        fail(
            QStringLiteral("BlueZ refused the advertisement: %1").arg(bluezFailure(advertisement)));
        co_return;
    }
    m_registration = Registration::registered;
    if (m_losses != losses) {
        // Registered with a BlueZ or an adapter that went away meanwhile.
        lose(QString(), true);
        m_attemptDue = true;
        reconcile();
        co_return;
    }
    // A retry asked for while this attempt ran is met by its success; left set, the flag would
    // count as an attempt due after the registration ends.
    m_attemptDue = false;
    // After a stop in the meantime nothing is announced, and reconcile() withdraws the
    // registration.
    if (m_wanted) {
        emitEvent(kReadyEvent);
    }
    reconcile();
}

// The state stays at unregistering until both calls have come back, so a start meanwhile waits its
// turn instead of registering paths that BlueZ may still hold. The objects remain exported until
// then.
QCoro::Task<> BluezBleChannel::unregisterFromBluez()
{
    m_registration = Registration::unregistering;
    const QPointer<BluezBleChannel> self(this);
    const QDBusMessage dropAdvertisement = unregisterAdvertisementCall(m_adapterPath);
    const QDBusMessage dropApp = unregisterApplicationCall(m_adapterPath);
    // Failures are of no consequence: BlueZ forgets both when our objects go.
    co_await m_bus.asyncCall(dropAdvertisement, kCallTimeoutMs);
    if (!self) {
        co_return;
    }
    co_await m_bus.asyncCall(dropApp, kCallTimeoutMs);
    if (!self) {
        co_return;
    }
    unexportObjects();
    m_registration = Registration::none;
    reconcile();
}

bool BluezBleChannel::exportObjects()
{
    if (!m_exported) {
        // SubPath routes calls for kRoot and the paths below it to the one object.
        m_exported = m_bus.registerVirtualObject(kRoot, m_objects.get(), QDBusConnection::SubPath);
    }
    return m_exported;
}

void BluezBleChannel::unexportObjects()
{
    if (m_exported) {
        m_exported = false;
        m_bus.unregisterObject(kRoot, QDBusConnection::UnregisterTree);
    }
}

// Ends a registration from this side without waiting for BlueZ; in other states it does nothing.
// `bluezHoldsIt` is false when BlueZ or the adapter is gone and there is nothing to withdraw. An
// empty `why` ends it without a report. Whether and when to try again is left to the caller.
void BluezBleChannel::lose(const QString &why, bool bluezHoldsIt)
{
    if (m_registration != Registration::registered) {
        return;
    }
    if (bluezHoldsIt) {
        // Whatever BlueZ still holds would refuse the next registration as
        // existing. Sent ahead of that registration on the same connection,
        // these arrive first.
        m_bus.call(unregisterAdvertisementCall(m_adapterPath), QDBus::NoBlock);
        m_bus.call(unregisterApplicationCall(m_adapterPath), QDBus::NoBlock);
    }
    unexportObjects();
    m_registration = Registration::none;
    if (!why.isEmpty()) {
        reportError(why);
    }
}

void BluezBleChannel::released()
{
    if (m_registration == Registration::registered) {
        lose(QStringLiteral("BlueZ withdrew the advertisement."), true);
        // Nothing else may follow to say when it can come back (a removed
        // adapter or a stopping BlueZ would): try again after a while.
        if (m_wanted) {
            m_retry.start();
        }
    }
}

// An empty old owner means that BlueZ appeared, an empty new one that it went; with both set one
// instance replaced another, and the loss is handled before the new attempt.
void BluezBleChannel::bluezOwnerChanged(const QString &oldOwner, const QString &newOwner)
{
    if (!oldOwner.isEmpty()) {
        ++m_losses;
        m_retry.stop();
        if (m_registration == Registration::registered) {
            lose(kBluezNotRunning, false);
        } else if (m_registration == Registration::none) {
            reportError(kBluezNotRunning);
        }
    }
    if (!newOwner.isEmpty()) {
        retryNow();
    }
}

void BluezBleChannel::busSignal(const QDBusMessage &message)
{
    const QString member = message.member();
    const QVariantList args = message.arguments();
    if (member == QLatin1String("PropertiesChanged") && args.size() >= 2) {
        const QString interface = args.at(0).toString();
        const QVariantMap changed = qdbus_cast<QVariantMap>(args.at(1));
        const QString path = message.path();
        // An absent Connected counts as true, so that other property changes of a device do not
        // discard its message.
        if (interface == kDevice &&
            changed.value(QStringLiteral("Connected"), true).toBool() == false) {
            // What the phone had half-written is of no use any more.
            m_assembler.dropDevice(path);
            m_deviceOutcomes.remove(path);
        }
        if (interface != kAdapter || !changed.contains(QStringLiteral("Powered"))) {
            return;
        }
        const bool powered = changed.value(QStringLiteral("Powered")).toBool();
        if (path == m_adapterPath && m_registration == Registration::registered) {
            // BlueZ keeps the registration while the adapter is off and
            // advertises again when it is switched on.
            m_adapterPowered = powered;
            if (powered) {
                emitEvent(kReadyEvent);
            } else {
                reportError(switchedOff(m_adapterAddress));
            }
        } else if (!powered && path == m_adapterPath) {
            // An attempt that found the adapter on is out of date now; the count makes it start
            // over.
            ++m_losses;
        } else if (powered) {
            retryNow();
        }
        return;
    }
    if (member == QLatin1String("InterfacesAdded") && args.size() >= 2) {
        const auto interfaces = qdbus_cast<InterfaceProperties>(args.at(1));
        // One of the three is enough for a try, since findAdapter() checks that they are there
        // together.
        if (interfaces.contains(kAdapter) || interfaces.contains(kGattManager) ||
            interfaces.contains(kAdvertisingManager)) {
            retryNow();
        }
        return;
    }
    if (member == QLatin1String("InterfacesRemoved") && args.size() >= 2) {
        const QString path = qdbus_cast<QDBusObjectPath>(args.at(0)).path();
        const QStringList interfaces = qdbus_cast<QStringList>(args.at(1));
        if (path != m_adapterPath ||
            !(interfaces.contains(kAdapter) || interfaces.contains(kGattManager) ||
              interfaces.contains(kAdvertisingManager))) {
            return;
        }
        ++m_losses;
        m_retry.stop();
        if (m_registration == Registration::registered) {
            lose(kNoAdapter, false);
        } else if (m_registration == Registration::none) {
            reportError(kNoAdapter);
        }
    }
}

// Marks an attempt as due and cancels the timer so that it does not bring a second one. During a
// registration or its withdrawal the mark waits for the end of that operation.
void BluezBleChannel::retryNow()
{
    if (!m_wanted || m_registration == Registration::registered) {
        return;
    }
    m_retry.stop();
    m_attemptDue = true;
    reconcile();
}

void BluezBleChannel::reportError(const QString &why)
{
    if (m_wanted) {
        emitEvent(kErrorEvent + why);
    }
}

void BluezBleChannel::emitEvent(const QString &text)
{
    if (m_handler) {
        // A copy, because the handler may call cancel() or listen() and so replace m_handler while
        // it runs. The null answer marks an event, which expects no reply.
        const EventHandler handler = m_handler;
        handler(text, nullptr);
    }
}

// Takes one chunk. Chunks that cannot be used are answered right here, under the message id their
// header gave, or 0 when they are too short to hold one.
void BluezBleChannel::written(const QString &device, const QByteArray &chunk)
{
    auto result = m_assembler.write(device, chunk, m_clock.elapsed());
    switch (result.kind) {
    case BleMessageAssembler::Result::partial:
        if (!m_idleSweep.isActive()) {
            m_idleSweep.start();
        }
        return;
    case BleMessageAssembler::Result::tooLarge:
        notify(device, outcomeValue(result.messageId, tooLarge));
        return;
    case BleMessageAssembler::Result::badChunk:
        notify(device, outcomeValue(result.messageId, malformed));
        return;
    case BleMessageAssembler::Result::complete:
        break;
    }
    // Handled on a later turn of the loop, outside the D-Bus call that brought it.
    QMetaObject::invokeMethod(
        this,
        [this, device, id = result.messageId, payload = std::move(result.payload)] {
            handleMessage(device, id, payload);
        },
        Qt::QueuedConnection);
}

// Decides what becomes of a whole message: a resend gets the remembered answer, a text that cannot
// be a scan is refused here, and the rest goes to the handler with a callback for its answer.
void BluezBleChannel::handleMessage(const QString &device, quint32 id, const QByteArray &payload)
{
    const qint64 now = m_clock.elapsed();
    if (const auto seen = m_outcomes.find(device, id, payload, now)) {
        // Sent again: the phone missed the first answer. A copy still being
        // stored gets the answer of the first when it comes.
        if (seen->answered) {
            notify(device, seen->notification);
        }
        return;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(payload);
    // Texts beginning "__" are this component's own events; a phone may not
    // send one, and no JSON object begins that way.
    if (decoder.hasError() || text.startsWith(QLatin1String("__"))) {
        m_outcomes.begin(device, id, payload, now);
        answerMessage(device, id, BleOutcome{BleOutcome::malformed, {}});
        return;
    }
    // Not remembered, so the same message sent again once a handler listens is taken as new.
    if (!m_handler) {
        notify(device,
               outcomeValue(id, notStored, QStringLiteral("The station is not accepting scans.")));
        return;
    }
    // Recorded before the handler runs, which may answer at once; the entry also lets a resend be
    // recognised while the first copy is being stored.
    m_outcomes.begin(device, id, payload, now);
    const EventHandler handler = m_handler;
    // The answer may come after this channel is destroyed; it is dropped then.
    handler(text, [self = QPointer<BluezBleChannel>(this), device, id](const BleOutcome &outcome) {
        if (self) {
            self->answerMessage(device, id, outcome);
        }
    });
}

// Turns the handler's outcome into a notification, sends it and records it for a resend. An
// ignored message is reported to the phone as malformed.
void BluezBleChannel::answerMessage(const QString &device, quint32 id, const BleOutcome &outcome)
{
    OutcomeCode code = malformed;
    switch (outcome.kind) {
    case BleOutcome::stored:
        code = stored;
        break;
    case BleOutcome::refused:
        code = refused;
        break;
    case BleOutcome::notStored:
        code = notStored;
        break;
    case BleOutcome::malformed:
    case BleOutcome::ignored:
        break;
    }
    const QByteArray notification = outcomeValue(id, code, outcome.error);
    notify(device, notification);
    if (code == notStored) {
        // Sent again once the cause is gone, it must be stored then.
        m_outcomes.forget(device, id);
    } else {
        m_outcomes.settle(device, id, notification);
    }
}

// A device without an entry of its own gets the value notified last.
QByteArray BluezBleChannel::lastOutcome(const QString &device) const
{
    return m_deviceOutcomes.value(device, m_lastOutcome);
}

// Stores the value before the signal goes out, so that a phone that reads on notification finds
// it. Without a registration the signal is skipped, and the value is kept for a later read.
void BluezBleChannel::notify(const QString &device, const QByteArray &value)
{
    m_lastOutcome = value;
    if (!device.isEmpty()) {
        // Bounded by the devices that are connected: a disconnect drops its entry.
        if (m_deviceOutcomes.size() >= kMaxDeviceOutcomes && !m_deviceOutcomes.contains(device)) {
            m_deviceOutcomes.clear();
        }
        m_deviceOutcomes.insert(device, value);
    }
    if (m_registration == Registration::registered) {
        QDBusMessage changed = QDBusMessage::createSignal(kOutcomePath, kProperties,
                                                          QStringLiteral("PropertiesChanged"));
        changed.setArguments(
            {kGattCharacteristic, QVariantMap{{QStringLiteral("Value"), value}}, QStringList()});
        m_bus.send(changed);
    }
}

// Layout: the message id in 4 bytes, big-endian, one byte for the code, then the text in UTF-8.
QByteArray BluezBleChannel::outcomeValue(quint32 messageId, OutcomeCode code, const QString &text)
{
    QByteArray value(5, '\0');
    qToBigEndian(messageId, value.data());
    value[4] = static_cast<char>(code);
    QByteArray utf8 = text.toUtf8();
    if (value.size() + utf8.size() > kMaxOutcomeBytes) {
        // Cut at a character boundary: continuation bytes are 10xxxxxx.
        qsizetype cut = kMaxOutcomeBytes - value.size();
        // At most 507 bytes of text fit. If the byte at index 507 is the second of a two-byte
        // character, the cut moves back to 506 and drops the character whole. The index is in
        // range, as the text is longer than the cut here.
        while (cut > 0 && (static_cast<quint8>(utf8.at(cut)) & 0xC0) == 0x80) {
            --cut;
        }
        utf8.truncate(cut);
    }
    return value + utf8;
}
