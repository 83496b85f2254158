#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

// What became of one message that the native Bluetooth side delivered, so that
// it can tell the phone that wrote it.
struct BleOutcome {
    enum Kind {
        ignored,
        stored,    // in the database
        refused,   // for good, with the reason
        malformed, // not a scan message
        notStored, // the write failed or the station cannot take it now; send again later
    };
    Kind kind = ignored;
    // The reason, for `refused` and `notStored`.
    QString error;

    friend bool operator==(const BleOutcome &, const BleOutcome &) = default;
};

// The answer of one method of the native Bluetooth component.
struct BleReply {
    QVariant value;
    // Set when the invocation failed.
    std::optional<QString> error;
};

// The two channels to the native Bluetooth LE component: methods that are
// invoked and answered ("start", "stop", "getAddress"), and a stream of events
// ("__ready", "__error:<message>" or one scan as JSON text).
class BleChannel {
public:
    // Tells the native side what became of a scan event; called once, possibly
    // on a later turn of the loop (a stored scan is answered after its commit).
    using Answer = std::function<void(const BleOutcome &)>;
    // Handles one event on the loop. `answer` is called for every scan event
    // and never for "__ready" and "__error:" events.
    using EventHandler = std::function<void(const QVariant &event, Answer answer)>;

    virtual ~BleChannel() = default;

    virtual QCoro::Task<BleReply> invoke(QString method) = 0;
    // Subscribes to the event stream; events are handed to `handler` one at a
    // time until cancel().
    virtual void listen(EventHandler handler) = 0;
    virtual void cancel() = 0;
};
