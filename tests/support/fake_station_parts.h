#pragma once

#include "app/station_services.h"
#include "intake/ble_channel.h"
#include "intake/network_identity.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <optional>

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
    // Answers the outcome of a scan when it was decided at once; every answer,
    // also a later one, is appended to answers().
    std::optional<BleOutcome> push(const QVariant &event)
    {
        if (!m_handler) {
            return std::nullopt;
        }
        auto answered = std::make_shared<std::optional<BleOutcome>>();
        // A copy: the handler may cancel the subscription while it runs.
        const EventHandler handler = m_handler;
        // A late answer (after a commit) may come when this channel is gone.
        handler(event, [answered, all = m_answers](const BleOutcome &outcome) {
            *answered = outcome;
            all->append(outcome);
        });
        return *answered;
    }
    // Delivers one event with the caller's own answer.
    void push(const QVariant &event, const Answer &answer)
    {
        if (m_handler) {
            const EventHandler handler = m_handler;
            handler(event, answer);
        }
    }
    const QList<BleOutcome> &answers() const { return *m_answers; }

private:
    EventHandler m_handler;
    std::shared_ptr<QList<BleOutcome>> m_answers = std::make_shared<QList<BleOutcome>>();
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
