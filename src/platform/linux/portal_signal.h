#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

class QDBusServiceWatcher;

// One D-Bus signal of one object of the desktop portal, the first of which is
// kept from the moment of subscribing: an answer that comes before anyone waits
// for it is not lost. Waiting also ends when the portal leaves the bus, and after
// the time limit when one is given.
class PortalSignal : public QObject {
    Q_OBJECT

public:
    enum class End { waiting, received, portalGone, timedOut };

    // `portal` watches the portal's name on the bus.
    PortalSignal(QDBusConnection bus, QString path, QString interface, QString name,
                 QDBusServiceWatcher *portal,
                 std::chrono::milliseconds limit = std::chrono::milliseconds::zero(),
                 QObject *parent = nullptr);
    ~PortalSignal() override;

    QString path() const { return m_path; }
    End end() const { return m_end; }
    // The signal, once received.
    QDBusMessage message() const { return m_message; }
    // Waits until the signal came, the portal left or the time ran out.
    QCoro::Task<> ended();

signals:
    // Emitted once, when waiting ends.
    void done();

private slots:
    // QtDBus delivers signals to a slot named by its signature only.
    void receive(const QDBusMessage &message);

private:
    void finish(End end);

    QDBusConnection m_bus;
    QString m_path;
    QString m_interface;
    QString m_name;
    QTimer m_limit;
    End m_end = End::waiting;
    QDBusMessage m_message;
};
