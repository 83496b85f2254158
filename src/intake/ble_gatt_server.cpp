#include "intake/ble_gatt_server.h"

#include "core/app_state.h"

#include <nlohmann/json.hpp>

#include <utility>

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

BleGattServer::ScanHandler BleGattServer::storingIn(AppState &state)
{
    return [&state](const Json &scan, const BleChannel::Answer &answer) {
        const quint64 mark = state.changeMark();
        const AppState::Result refusal = state.addScanFromBle(scan);
        // The phone forgets a scan it is told is stored, or refused as stored
        // already: that waits for the commit, and a failed one is said.
        state.whenStored(mark, [answer, refusal](const AppState::StoreOutcome &failure) {
            if (failure) {
                answer(BleOutcome{BleOutcome::notStored, *failure});
            } else if (refusal) {
                answer(BleOutcome{BleOutcome::refused, *refusal});
            } else {
                answer(BleOutcome{BleOutcome::stored, {}});
            }
        });
    };
}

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
        m_channel.listen([this](const QVariant &event, const BleChannel::Answer &answer) {
            handleEvent(event, answer);
        });
    }
    const std::shared_ptr<bool> alive = m_alive;
    notify(m_onStarting);
    if (!*alive) {
        co_return;
    }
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
    if (!m_subscribed) {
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

void BleGattServer::handleEvent(const QVariant &event, const BleChannel::Answer &answer)
{
    if (event.typeId() != QMetaType::QString) {
        notify(answer, BleOutcome{});
        return;
    }
    const QString text = event.toString();
    if (text == kReady) {
        m_starting = false;
        m_advertising = true;
        m_lastError.reset();
        notify(m_onReady);
        return;
    }
    if (text.startsWith(kErrorPrefix)) {
        m_starting = false;
        m_advertising = false;
        m_lastError = text.mid(kErrorPrefix.size());
        notify(m_onError, QString(*m_lastError));
        return;
    }
    handleScanText(text, answer);
}

void BleGattServer::handleScanText(const QString &text, const BleChannel::Answer &answer)
{
    Json scan;
    try {
        scan = json::parse(text.toUtf8());
    } catch (const Json::exception &) {
        notify(answer, BleOutcome{BleOutcome::malformed, {}});
        return;
    }
    if (!scan.is_object()) {
        notify(answer, BleOutcome{BleOutcome::malformed, {}});
        return;
    }
    if (!m_onScan) {
        notify(answer, BleOutcome{BleOutcome::notStored,
                                  QStringLiteral("The station is not accepting scans.")});
        return;
    }
    // The handler may stop or destroy this server (a listener of the state's
    // announcement): it runs from a copy, and nothing of the server is touched
    // afterwards. The phone hears exactly one outcome, whatever the handler does.
    const ScanHandler onScan = m_onScan;
    const auto answered = std::make_shared<bool>(false);
    const BleChannel::Answer once = [answered, answer](const BleOutcome &outcome) {
        if (!std::exchange(*answered, true)) {
            notify(answer, outcome);
        }
    };
    try {
        onScan(scan, once);
    } catch (const std::exception &e) {
        // Nothing says the scan is in the file: the phone keeps it and sends it again.
        once(BleOutcome{BleOutcome::notStored, QString::fromUtf8(e.what())});
    }
}
