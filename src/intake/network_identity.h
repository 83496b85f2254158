#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// How phones can reach the station: what the rail shows and the connection code
// carries.
struct NetworkIdentity {
    QString hostName;
    QString fqdn;
    QStringList addresses;
    QString bluetoothAddress;

    bool operator==(const NetworkIdentity &) const = default;
};

// One network interface as the system lists it.
struct InterfaceFacts {
    QString name;
    bool up = true;
    bool loopback = false;
    QList<QHostAddress> addresses;
};

// The computer's network facts, behind an interface so that tests can pin them.
class NetworkFacts {
public:
    virtual ~NetworkFacts() = default;

    // Nothing when the interfaces cannot be listed.
    virtual std::optional<QList<InterfaceFacts>> interfaces() = 0;
    // Empty when the host name cannot be read.
    virtual QString hostName() = 0;
    // The name registered for `address`; nothing when the lookup fails.
    virtual QCoro::Task<std::optional<QString>> reverseLookup(QString address) = 0;

    // The facts of this computer: Qt's interface list, host name and resolver.
    static std::unique_ptr<NetworkFacts> system();
};

// Every address of every interface in the order the system lists them, without
// loopback and link-local addresses.
QStringList stationAddresses(const QList<InterfaceFacts> &interfaces);

// Fills the FQDN (and a missing host name) from the name that the reverse
// lookup of the first address gave.
void applyReverseLookup(NetworkIdentity &identity, const QString &lookedUp);

// Finds the host name, addresses and FQDN; the Bluetooth address is left to
// the caller. Nothing when the interfaces cannot be listed.
QCoro::Task<std::optional<NetworkIdentity>> discoverIdentity(NetworkFacts &facts);

// The compact JSON text that the connection code holds. A non-empty name
// override is given to phones as the FQDN.
QByteArray connectionCodePayload(const NetworkIdentity &identity, int port, bool bluetoothEnabled,
                                 const QString &nameOverride);
