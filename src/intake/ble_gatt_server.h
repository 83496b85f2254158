#pragma once

#include "core/base/json_util.h"
#include "intake/ble_channel.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AppState;

// The station's front end to the native Bluetooth LE component: starts and
// stops it, follows its state for the status panel and hands each scan it
// delivers to the station.
class BleGattServer {
public:
    enum class Status { off, starting, advertising, error };

    // Stores one scan and answers its outcome once: a refusal at once, "stored"
    // only once the scan is committed, "not stored" when its write failed.
    using ScanHandler = std::function<void(const Json &scan, BleChannel::Answer answer)>;

    // Adds each scan to `state` and answers once what it reports is in the
    // file: "stored", the refusal, or "not stored" with the reason the write
    // failed (the scan is then taken back out of memory).
    static ScanHandler storingIn(AppState &state);

    explicit BleGattServer(BleChannel &channel);
    ~BleGattServer();
    BleGattServer(const BleGattServer &) = delete;
    BleGattServer &operator=(const BleGattServer &) = delete;

    void setOnScan(ScanHandler handler) { m_onScan = std::move(handler); }
    void setOnError(std::function<void(const QString &)> handler)
    {
        m_onError = std::move(handler);
    }
    void setOnReady(std::function<void()> handler) { m_onReady = std::move(handler); }
    // Called when a start begins, before its outcome, which may follow at once.
    void setOnStarting(std::function<void()> handler) { m_onStarting = std::move(handler); }

    // Asynchronous; never fails to the caller. A failure shows in the status.
    QCoro::Task<> start();
    // Asynchronous; acts between a start and a stop, also after a failure, as
    // the native side keeps trying to recover until it is told to stop. The
    // last error is kept.
    QCoro::Task<> stop();
    // The adapter's Bluetooth address; nothing when unknown or on failure.
    QCoro::Task<std::optional<QString>> getAddress();
    // Drops the event subscription without telling the native side to stop.
    void dispose();

    bool isAdvertising() const { return m_advertising; }
    bool isStarting() const { return m_starting; }
    // Started and not stopped since, whatever the native side reported.
    bool isStarted() const { return m_subscribed; }
    std::optional<QString> lastError() const { return m_lastError; }
    Status status() const;

private:
    void handleEvent(const QVariant &event, const BleChannel::Answer &answer);
    void handleScanText(const QString &text, const BleChannel::Answer &answer);

    BleChannel &m_channel;
    bool m_subscribed = false;
    bool m_advertising = false;
    bool m_starting = false;
    std::optional<QString> m_lastError;
    ScanHandler m_onScan;
    std::function<void(const QString &)> m_onError;
    std::function<void()> m_onReady;
    std::function<void()> m_onStarting;
    // Outlives this object in the coroutines that wait on the channel.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
