#pragma once

#include "intake/ble_channel.h"
#include "intake/ble_message_assembler.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>
#include <variant>

class QDBusServiceWatcher;

// The native Bluetooth LE component on Linux: a GATT application and an
// advertisement registered with BlueZ over D-Bus (no root needed). The station's
// service has one characteristic that phones write scans to, in the chunks of
// BleMessageAssembler, and one that notifies each message's outcome. The
// protocol is described in docs/bluetooth.md.
class BluezBleChannel : public QObject, public BleChannel {
    Q_OBJECT

public:
    static const QString serviceUuid;
    static const QString scanCharacteristicUuid;
    static const QString outcomeCharacteristicUuid;

    // Outcome codes, the fifth byte of a notification.
    enum OutcomeCode : quint8 { stored = 0, refused = 1, malformed = 2, tooLarge = 3 };

    explicit BluezBleChannel(QDBusConnection bus, QObject *parent = nullptr);
    ~BluezBleChannel() override;

    QCoro::Task<BleReply> invoke(QString method) override;
    void listen(EventHandler handler) override;
    void cancel() override;

    const BleMessageAssembler &assembler() const { return m_assembler; }

private:
    class Objects;
    friend class Objects;

    struct Adapter {
        QString path;
        QString address;
        bool powered = false;
    };
    // The first adapter that can host a peripheral, or the reason there is none.
    QCoro::Task<std::variant<Adapter, QString>> findAdapter();
    QCoro::Task<BleReply> startAdvertising();
    QCoro::Task<BleReply> stopAdvertising();
    void deliver(const QString &text);
    void emitEvent(const QString &text);

    // Called by the exported objects.
    void written(const QString &device, const QByteArray &chunk);
    void released();
    void notifyOutcome(quint32 messageId, OutcomeCode code, const QString &text = QString());

    QDBusConnection m_bus;
    std::unique_ptr<Objects> m_objects;
    EventHandler m_handler;
    BleMessageAssembler m_assembler;
    QElapsedTimer m_clock;
    QTimer m_idleSweep;
    QDBusServiceWatcher *m_watcher = nullptr;
    QString m_adapterPath;
    bool m_registered = false;
    QByteArray m_lastOutcome;
};
