#pragma once

#include "intake/ble_channel.h"
#include "intake/network_identity.h"
#include "station/station_services.h"

#include <QHash>
#include <QStringList>

#include <memory>

namespace vztest {

// Stands in for the native Bluetooth component: records the methods invoked,
// answers them from `replies` (success by default) and lets the test push events.
class FakeBleChannel : public BleChannel {
public:
    QStringList calls;
    QHash<QString, BleReply> replies;
    int cancels = 0;

    QCoro::Task<BleReply> invoke(QString method) override
    {
        calls.append(method);
        co_return replies.value(method, BleReply{true, std::nullopt});
    }
    void listen(EventHandler handler) override { m_handler = std::move(handler); }
    void cancel() override
    {
        ++cancels;
        m_handler = nullptr;
    }

    bool subscribed() const { return static_cast<bool>(m_handler); }
    // Delivers one event as the native side would; nothing happens unsubscribed.
    BleOutcome push(const QVariant &event)
    {
        if (!m_handler) {
            return {};
        }
        // A copy: the handler may cancel the subscription while it runs.
        const EventHandler handler = m_handler;
        return handler(event);
    }

private:
    EventHandler m_handler;
};

// A computer with pinned network facts.
class FakeNetworkFacts : public NetworkFacts {
public:
    std::optional<QList<InterfaceFacts>> list = QList<InterfaceFacts>();
    QString host;
    // The name the reverse lookup answers; nothing makes it fail.
    std::optional<QString> lookedUp;
    QStringList lookups;

    std::optional<QList<InterfaceFacts>> interfaces() override { return list; }
    QString hostName() override { return host; }
    QCoro::Task<std::optional<QString>> reverseLookup(QString address) override
    {
        lookups.append(address);
        co_return lookedUp;
    }
};

// Parts for station services that touch nothing outside the test: the fakes
// above and no keep-awake. The pointers stay valid while the services live.
struct FakeStationParts {
    FakeBleChannel *bluetooth = nullptr;
    FakeNetworkFacts *network = nullptr;

    StationServices::Parts take()
    {
        StationServices::Parts parts;
        auto channel = std::make_unique<FakeBleChannel>();
        auto facts = std::make_unique<FakeNetworkFacts>();
        bluetooth = channel.get();
        network = facts.get();
        parts.bluetooth = std::move(channel);
        parts.network = std::move(facts);
        return parts;
    }
};

} // namespace vztest
