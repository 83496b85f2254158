#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

// What became of one message that the native Bluetooth side delivered, so that
// it can tell the phone that wrote it.
struct BleOutcome {
    enum Kind { ignored, stored, refused, malformed };
    Kind kind = ignored;
    // The refusal, for `refused`.
    QString error;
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
    // Handles one event on the loop and tells the native side what became of it.
    using EventHandler = std::function<BleOutcome(const QVariant &event)>;

    virtual ~BleChannel() = default;

    virtual QCoro::Task<BleReply> invoke(QString method) = 0;
    // Subscribes to the event stream; events are handed to `handler` one at a
    // time until cancel().
    virtual void listen(EventHandler handler) = 0;
    virtual void cancel() = 0;
};
