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

constexpr int kCallTimeoutMs = 10000;
constexpr int kIdleSweepMs = 5000;
// An outcome notification fits one ATT value.
constexpr qsizetype kMaxOutcomeBytes = 512;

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

QString bluezFailure(const QDBusMessage &reply)
{
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        return QStringLiteral("BlueZ is not running (no org.bluez on the system bus).");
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

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString path = message.path();
        const QString interface = message.interface();
        const QString member = message.member();
        const QVariantList args = message.arguments();
        const auto reply = [&](const QVariantList &values = {}) {
            connection.send(message.createReply(values));
            return true;
        };
        const auto fail = [&](const QString &name, const QString &text) {
            connection.send(message.createErrorReply(name, text));
            return true;
        };

        if (interface == kObjectManager && member == QLatin1String("GetManagedObjects") &&
            path == kRoot) {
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
            if (options.value(QStringLiteral("offset")).toUInt() != 0) {
                return fail(QStringLiteral("org.bluez.Error.InvalidOffset"),
                            QStringLiteral("Each chunk is one write at offset 0."));
            }
            const QString device =
                options.value(QStringLiteral("device")).value<QDBusObjectPath>().path();
            reply();
            m_channel.written(device, args.at(0).toByteArray());
            return true;
        }
        if (path == kOutcomePath && member == QLatin1String("ReadValue")) {
            return reply({m_channel.m_lastOutcome});
        }
        if (path == kOutcomePath &&
            (member == QLatin1String("StartNotify") || member == QLatin1String("StopNotify"))) {
            return reply();
        }
        return fail(notPermitted, QStringLiteral("Not supported on this characteristic."));
    }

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

BluezBleChannel::BluezBleChannel(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_objects(std::make_unique<Objects>(*this))
{
    registerTypes();
    m_clock.start();
    m_idleSweep.setInterval(kIdleSweepMs);
    connect(&m_idleSweep, &QTimer::timeout, this, [this] {
        m_assembler.dropIdle(m_clock.elapsed());
        if (m_assembler.pendingCount() == 0) {
            m_idleSweep.stop();
        }
    });
    if (m_bus.isConnected()) {
        m_watcher = new QDBusServiceWatcher(kBluez, m_bus,
                                            QDBusServiceWatcher::WatchForUnregistration, this);
        connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
            if (m_registered) {
                m_registered = false;
                m_bus.unregisterObject(kRoot, QDBusConnection::UnregisterTree);
                emitEvent(QStringLiteral("__error:BlueZ stopped running."));
            }
        });
    }
}

BluezBleChannel::~BluezBleChannel()
{
    if (m_registered) {
        m_bus.unregisterObject(kRoot, QDBusConnection::UnregisterTree);
    }
}

QCoro::Task<BleReply> BluezBleChannel::invoke(QString method)
{
    if (method == QLatin1String("start")) {
        co_return co_await startAdvertising();
    }
    if (method == QLatin1String("stop")) {
        co_return co_await stopAdvertising();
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
    for (auto it = objects.constBegin(); it != objects.constEnd(); ++it) {
        const InterfaceProperties &interfaces = it.value();
        if (interfaces.contains(kAdapter) && interfaces.contains(kGattManager) &&
            interfaces.contains(kAdvertisingManager)) {
            const QVariantMap properties = interfaces.value(kAdapter);
            Adapter adapter;
            adapter.path = it.key().path();
            adapter.address = properties.value(QStringLiteral("Address")).toString();
            adapter.powered = properties.value(QStringLiteral("Powered")).toBool();
            co_return adapter;
        }
    }
    co_return QStringLiteral("No Bluetooth adapter that can advertise was found.");
}

QCoro::Task<BleReply> BluezBleChannel::startAdvertising()
{
    const QPointer<BluezBleChannel> self(this);
    const auto found = co_await findAdapter();
    if (!self) {
        co_return failedReply(QStringLiteral("Stopped."));
    }
    if (const auto *why = std::get_if<QString>(&found)) {
        co_return failedReply(*why);
    }
    const Adapter adapter = std::get<Adapter>(found);
    if (!adapter.powered) {
        co_return failedReply(
            QStringLiteral("The Bluetooth adapter %1 is switched off.").arg(adapter.address));
    }
    if (m_registered) {
        co_return doneReply();
    }
    if (!m_bus.registerVirtualObject(kRoot, m_objects.get(), QDBusConnection::SubPath)) {
        co_return failedReply(QStringLiteral("Cannot publish the Bluetooth service on D-Bus: %1")
                                  .arg(m_bus.lastError().message()));
    }
    const QDBusMessage registerApp =
        bluezCall(adapter.path, kGattManager, QStringLiteral("RegisterApplication"),
                  {QVariant::fromValue(QDBusObjectPath(kRoot)), QVariantMap()});
    const QDBusMessage app = co_await m_bus.asyncCall(registerApp, kCallTimeoutMs);
    if (!self) {
        co_return failedReply(QStringLiteral("Stopped."));
    }
    if (app.type() != QDBusMessage::ReplyMessage) {
        m_bus.unregisterObject(kRoot, QDBusConnection::UnregisterTree);
        co_return failedReply(
            QStringLiteral("BlueZ refused the scan service: %1").arg(bluezFailure(app)));
    }
    const QDBusMessage registerAdvertisement =
        bluezCall(adapter.path, kAdvertisingManager, QStringLiteral("RegisterAdvertisement"),
                  {QVariant::fromValue(QDBusObjectPath(kAdvertisementPath)), QVariantMap()});
    const QDBusMessage advertisement =
        co_await m_bus.asyncCall(registerAdvertisement, kCallTimeoutMs);
    if (!self) {
        co_return failedReply(QStringLiteral("Stopped."));
    }
    if (advertisement.type() != QDBusMessage::ReplyMessage) {
        m_bus.asyncCall(bluezCall(adapter.path, kGattManager,
                                  QStringLiteral("UnregisterApplication"),
                                  {QVariant::fromValue(QDBusObjectPath(kRoot))}));
        m_bus.unregisterObject(kRoot, QDBusConnection::UnregisterTree);
        co_return failedReply(
            QStringLiteral("BlueZ refused the advertisement: %1").arg(bluezFailure(advertisement)));
    }
    m_registered = true;
    m_adapterPath = adapter.path;
    emitEvent(QStringLiteral("__ready"));
    co_return doneReply();
}

QCoro::Task<BleReply> BluezBleChannel::stopAdvertising()
{
    if (!m_registered) {
        co_return doneReply();
    }
    m_registered = false;
    const QPointer<BluezBleChannel> self(this);
    // Failures are of no consequence: BlueZ forgets both when our objects go.
    const QDBusMessage dropAdvertisement =
        bluezCall(m_adapterPath, kAdvertisingManager, QStringLiteral("UnregisterAdvertisement"),
                  {QVariant::fromValue(QDBusObjectPath(kAdvertisementPath))});
    co_await m_bus.asyncCall(dropAdvertisement, kCallTimeoutMs);
    if (!self) {
        co_return doneReply();
    }
    const QDBusMessage dropApp =
        bluezCall(m_adapterPath, kGattManager, QStringLiteral("UnregisterApplication"),
                  {QVariant::fromValue(QDBusObjectPath(kRoot))});
    co_await m_bus.asyncCall(dropApp, kCallTimeoutMs);
    if (self && !m_registered) {
        m_bus.unregisterObject(kRoot, QDBusConnection::UnregisterTree);
    }
    co_return doneReply();
}

void BluezBleChannel::emitEvent(const QString &text)
{
    if (m_handler) {
        const EventHandler handler = m_handler;
        handler(text);
    }
}

void BluezBleChannel::released()
{
    if (m_registered) {
        emitEvent(QStringLiteral("__error:BlueZ withdrew the advertisement (the adapter went away "
                                 "or was switched off)."));
    }
}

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
        notifyOutcome(result.messageId, tooLarge);
        return;
    case BleMessageAssembler::Result::badChunk:
        notifyOutcome(result.messageId, malformed);
        return;
    case BleMessageAssembler::Result::complete:
        break;
    }
    // Handled on a later turn of the loop, outside the D-Bus call that brought it.
    QMetaObject::invokeMethod(
        this,
        [this, id = result.messageId, payload = std::move(result.payload)] {
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString text = decoder(payload);
            // Texts beginning "__" are this component's own events; a phone may
            // not send one, and no JSON object begins that way.
            if (decoder.hasError() || text.startsWith(QLatin1String("__"))) {
                notifyOutcome(id, malformed);
                return;
            }
            if (!m_handler) {
                notifyOutcome(id, refused, QStringLiteral("The station is not accepting scans."));
                return;
            }
            const QPointer<BluezBleChannel> self(this);
            const EventHandler handler = m_handler;
            const BleOutcome outcome = handler(text);
            if (!self) {
                return;
            }
            switch (outcome.kind) {
            case BleOutcome::stored:
                notifyOutcome(id, stored);
                break;
            case BleOutcome::refused:
                notifyOutcome(id, refused, outcome.error);
                break;
            case BleOutcome::malformed:
            case BleOutcome::ignored:
                notifyOutcome(id, malformed);
                break;
            }
        },
        Qt::QueuedConnection);
}

void BluezBleChannel::notifyOutcome(quint32 messageId, OutcomeCode code, const QString &text)
{
    QByteArray value(5, '\0');
    qToBigEndian(messageId, value.data());
    value[4] = static_cast<char>(code);
    QByteArray utf8 = text.toUtf8();
    if (value.size() + utf8.size() > kMaxOutcomeBytes) {
        // Cut at a character boundary: continuation bytes are 10xxxxxx.
        qsizetype cut = kMaxOutcomeBytes - value.size();
        while (cut > 0 && (static_cast<quint8>(utf8.at(cut)) & 0xC0) == 0x80) {
            --cut;
        }
        utf8.truncate(cut);
    }
    value.append(utf8);
    m_lastOutcome = value;
    if (!m_registered) {
        return;
    }
    QDBusMessage changed =
        QDBusMessage::createSignal(kOutcomePath, kProperties, QStringLiteral("PropertiesChanged"));
    changed.setArguments(
        {kGattCharacteristic, QVariantMap{{QStringLiteral("Value"), value}}, QStringList()});
    m_bus.send(changed);
}
