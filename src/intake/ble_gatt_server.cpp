#include "intake/ble_gatt_server.h"
#include <nlohmann/json.hpp>

namespace {

const QString kReady = QStringLiteral("__ready");
const QString kErrorPrefix = QStringLiteral("__error:");

// Calls a handler from a copy, so that it may replace or destroy its owner.
template <typename Handler, typename... Args> void notify(const Handler &handler, Args &&...args)
{
    if (handler) {
        const Handler copy = handler;
        copy(std::forward<Args>(args)...);
    }
}

} // namespace

BleGattServer::BleGattServer(BleChannel &channel) : m_channel(channel) {}

BleGattServer::~BleGattServer()
{
    *m_alive = false;
    dispose();
}

BleGattServer::Status BleGattServer::status() const
{
    if (m_advertising) {
        return Status::advertising;
    }
    if (m_starting) {
        return Status::starting;
    }
    return m_lastError ? Status::error : Status::off;
}

QCoro::Task<> BleGattServer::start()
{
    if (m_advertising || m_starting) {
        co_return;
    }
    m_starting = true;
    m_lastError.reset();
    if (!m_subscribed) {
        m_subscribed = true;
        m_channel.listen([this](const QVariant &event) { return handleEvent(event); });
    }
    const std::shared_ptr<bool> alive = m_alive;
    const BleReply reply = co_await m_channel.invoke(QStringLiteral("start"));
    if (!*alive || !reply.error) {
        co_return;
    }
    m_starting = false;
    m_lastError = *reply.error;
    notify(m_onError, *reply.error);
}

QCoro::Task<> BleGattServer::stop()
{
    if (!m_advertising && !m_starting) {
        co_return;
    }
    m_advertising = false;
    m_starting = false;
    dispose();
    // The answer is not inspected: the station is off either way.
    co_await m_channel.invoke(QStringLiteral("stop"));
}

QCoro::Task<std::optional<QString>> BleGattServer::getAddress()
{
    const BleReply reply = co_await m_channel.invoke(QStringLiteral("getAddress"));
    if (reply.error || reply.value.typeId() != QMetaType::QString) {
        co_return std::nullopt;
    }
    const QString address = reply.value.toString();
    co_return address.isEmpty() ? std::nullopt : std::optional<QString>(address);
}

void BleGattServer::dispose()
{
    if (m_subscribed) {
        m_subscribed = false;
        m_channel.cancel();
    }
}

BleOutcome BleGattServer::handleEvent(const QVariant &event)
{
    if (event.typeId() != QMetaType::QString) {
        return {};
    }
    const QString text = event.toString();
    if (text == kReady) {
        m_starting = false;
        m_advertising = true;
        m_lastError.reset();
        notify(m_onReady);
        return {};
    }
    if (text.startsWith(kErrorPrefix)) {
        m_starting = false;
        m_advertising = false;
        m_lastError = text.mid(kErrorPrefix.size());
        notify(m_onError, QString(*m_lastError));
        return {};
    }
    return handleScanText(text);
}

BleOutcome BleGattServer::handleScanText(const QString &text)
{
    Json scan;
    try {
        scan = json::parse(text.toUtf8());
    } catch (const Json::exception &) {
        return {BleOutcome::malformed, {}};
    }
    if (!scan.is_object()) {
        return {BleOutcome::malformed, {}};
    }
    if (!m_onScan) {
        return {};
    }
    // The handler may stop or destroy this server (a listener of the state's
    // announcement): it runs from a copy, and nothing of the server is touched
    // afterwards.
    const ScanHandler onScan = m_onScan;
    try {
        if (const auto refusal = onScan(scan)) {
            return {BleOutcome::refused, *refusal};
        }
    } catch (const std::exception &e) {
        return {BleOutcome::refused, QString::fromUtf8(e.what())};
    }
    return {BleOutcome::stored, {}};
}
