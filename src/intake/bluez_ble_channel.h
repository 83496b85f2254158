#pragma once

#include "intake/ble_channel.h"
#include "intake/ble_message_assembler.h"
#include "intake/ble_outcome_memory.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <variant>

class QDBusServiceWatcher;

// The native Bluetooth LE component on Linux: a GATT application and an
// advertisement registered with BlueZ over D-Bus (no root needed). The station's
// service has one characteristic that phones write scans to, in the chunks of
// BleMessageAssembler, and one that notifies each message's outcome. The
// protocol is described in docs/bluetooth.md.
//
// "start" and "stop" only say whether the station wants to advertise; one
// reconciling step moves the registration towards that wish, one operation at
// a time, and the outcome reaches the front end as "__ready" or "__error:"
// events. While the station wants to advertise, the component follows BlueZ:
//
//   registration   event                              result
//   none           start, BlueZ back, adapter added   register
//                  or powered on
//   registering    start                              nothing: its outcome follows
//   registering    stop                               unregister once registered,
//                                                     no "__ready"
//   registered     start                              "__ready" again (or the
//                                                     adapter's "switched off")
//   registered     stop                               unregister
//   unregistering  start                              register once unregistered
//   registered     advertisement released             none, "__error:", register
//                                                     again after the retry delay
//   registered     adapter removed, BlueZ gone        none, "__error:"; waits
//   registered     adapter powered off / on           "__error:" / "__ready"
//                                                     (BlueZ keeps the registration)
class BluezBleChannel : public QObject, public BleChannel {
    Q_OBJECT

public:
    static const QString serviceUuid;
    static const QString scanCharacteristicUuid;
    static const QString outcomeCharacteristicUuid;

    // Outcome codes, the fifth byte of a notification.
    enum OutcomeCode : quint8 {
        stored = 0,
        refused = 1,
        malformed = 2,
        tooLarge = 3,
        notStored = 4,
    };

    enum class Registration { none, registering, registered, unregistering };

    explicit BluezBleChannel(QDBusConnection bus, QObject *parent = nullptr);
    ~BluezBleChannel() override;

    QCoro::Task<BleReply> invoke(QString method) override;
    void listen(EventHandler handler) override;
    void cancel() override;

    // How long to wait before registering again after BlueZ withdrew the
    // advertisement while the adapter stayed.
    void setRetryDelay(std::chrono::milliseconds delay) { m_retry.setInterval(delay); }

    Registration registration() const { return m_registration; }
    const BleMessageAssembler &assembler() const { return m_assembler; }

private slots:
    // BlueZ's signals about its adapters and devices. QtDBus delivers bus
    // signals to slots named by their signature only.
    void busSignal(const QDBusMessage &message);

private:
    class Objects;
    friend class Objects;

    struct Adapter {
        QString path;
        QString address;
        bool powered = false;
    };
    // The first adapter that can host a peripheral (a powered one first), or
    // the reason there is none.
    QCoro::Task<std::variant<Adapter, QString>> findAdapter();

    // The one owner of the registration's transitions.
    void reconcile();
    QCoro::Task<> registerWithBluez();
    QCoro::Task<> unregisterFromBluez();
    bool exportObjects();
    void unexportObjects();
    // BlueZ dropped (or no longer serves) the registration.
    void lose(const QString &why, bool bluezHoldsIt);
    void bluezOwnerChanged(const QString &oldOwner, const QString &newOwner);
    // Something BlueZ reported may let a registration succeed now.
    void retryNow();
    void reportError(const QString &why);
    void emitEvent(const QString &text);

    // Called by the exported objects.
    void written(const QString &device, const QByteArray &chunk);
    void released();
    QByteArray lastOutcome(const QString &device) const;

    void handleMessage(const QString &device, quint32 id, const QByteArray &payload);
    void answerMessage(const QString &device, quint32 id, const BleOutcome &outcome);
    // A notification: message id, outcome code, the reason cut to fit one ATT value.
    static QByteArray outcomeValue(quint32 messageId, OutcomeCode code,
                                   const QString &text = QString());
    void notify(const QString &device, const QByteArray &value);

    QDBusConnection m_bus;
    std::unique_ptr<Objects> m_objects;
    EventHandler m_handler;
    BleMessageAssembler m_assembler;
    BleOutcomeMemory m_outcomes;
    QElapsedTimer m_clock;
    QTimer m_idleSweep;
    QTimer m_retry;
    QDBusServiceWatcher *m_watcher = nullptr;

    bool m_wanted = false;
    // Set by whatever may let a registration succeed; the next reconcile tries.
    bool m_attemptDue = false;
    Registration m_registration = Registration::none;
    bool m_exported = false;
    QString m_adapterPath;
    QString m_adapterAddress;
    bool m_adapterPowered = false;
    // Counts BlueZ or an adapter going away, so that an attempt that overlapped
    // one knows its outcome is out of date.
    quint64 m_losses = 0;
    // The last notification, for reads that name no device, and each connected
    // device's own.
    QByteArray m_lastOutcome;
    QHash<QString, QByteArray> m_deviceOutcomes;
};
