/*
 * Gathers the names and addresses under which the station can be reached and writes them as JSON
 * for the connection code. discoverIdentity() drives the work: it filters the interface list
 * through stationAddresses(), reads the host name, and awaits a reverse lookup whose result
 * applyReverseLookup() merges in. The first address that passes the filter has a special role, as
 * it is the one looked up and the one the result is compared with, so the order of the list
 * matters. The lookup suspends the coroutine and is resumed through the application's event loop.
 */
#include "intake/network_identity.h"

#include "core/base/json_util.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QPointer>

#include <memory>
#include <nlohmann/json.hpp>

namespace {

class SystemNetworkFacts : public NetworkFacts {
public:
    std::optional<QList<InterfaceFacts>> interfaces() override
    {
        QList<InterfaceFacts> facts;
        for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
            InterfaceFacts f;
            f.name = iface.humanReadableName();
            f.up = iface.flags().testFlag(QNetworkInterface::IsUp);
            f.loopback = iface.flags().testFlag(QNetworkInterface::IsLoopBack);
            for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
                f.addresses.append(entry.ip());
            }
            facts.append(f);
        }
        return facts;
    }

    QString hostName() override { return QHostInfo::localHostName(); }

    // The address is taken by value so that the coroutine's frame owns it; the awaitable keeps a
    // pointer to it across the suspension.
    QCoro::Task<std::optional<QString>> reverseLookup(QString address) override
    {
        // Stations on a network whose resolver must not be asked (and the tests
        // of the program, which must not reach outside the machine) turn it off.
        if (qEnvironmentVariableIsSet("VIDEZER_NO_REVERSE_LOOKUP")) {
            // Being set is enough: the variable's value is not read, so "0" turns the lookup off
            // as well.
            co_return std::nullopt;
        }
        // The lookup's callback only records the answer and posts the resume, so
        // the coroutine never ends inside Qt's callback. The context lives in the
        // coroutine's frame: a frame destroyed while waiting gets neither.
        struct Lookup {
            QObject context;
            std::optional<QString> result;
        };
        Lookup lookup;
        // Only pointers in the awaitable: GCC 12 may copy a co_await operand or
        // destroy it twice, which must not free or release anything.
        struct Awaitable {
            Lookup *lookup;
            const QString *address;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) const
            {
                // The callback captures this copied pointer rather than the awaitable, which may
                // be gone by the time the answer arrives. The Lookup it points to stays in the
                // frame.
                Lookup *const state = lookup;
                // Given an address instead of a name, lookupHost() searches for the name that
                // belongs to it.
                QHostInfo::lookupHost(
                    *address, &state->context, [state, handle](const QHostInfo &info) {
                        // On an error or an empty name the result stays unset, and the caller gets
                        // nothing.
                        if (info.error() == QHostInfo::NoError && !info.hostName().isEmpty()) {
                            state->result = info.hostName();
                        }
                        QMetaObject::invokeMethod(
                            QCoreApplication::instance(),
                            [handle, alive = QPointer<QObject>(&state->context)] {
                                // The frame can be destroyed after the resume is posted but before
                                // it runs. The context dies with the frame and clears the
                                // QPointer, so a handle to a destroyed coroutine is not resumed.
                                if (alive) {
                                    handle.resume();
                                }
                            },
                            Qt::QueuedConnection);
                    });
            }
            void await_resume() const noexcept {}
        };
        co_await Awaitable{&lookup, &address};
        co_return lookup.result;
    }
};

} // namespace

std::unique_ptr<NetworkFacts> NetworkFacts::system()
{
    return std::make_unique<SystemNetworkFacts>();
}

QStringList stationAddresses(const QList<InterfaceFacts> &interfaces)
{
    QStringList addresses;
    for (const InterfaceFacts &iface : interfaces) {
        if (iface.loopback) {
            continue;
        }
        for (const QHostAddress &address : iface.addresses) {
            // Addresses are tested one by one as well, since the interface's loopback flag says
            // nothing about link-local addresses on an ordinary interface.
            if (address.isLoopback() || address.isLinkLocal()) {
                continue;
            }
            // Scope ids belong to link-local addresses only; a phone cannot use one.
            QHostAddress plain = address;
            plain.setScopeId(QString());
            const QString text = plain.toString();
            if (!text.startsWith(QLatin1String("127."))) {
                addresses.append(text);
            }
        }
    }
    return addresses;
}

void applyReverseLookup(NetworkIdentity &identity, const QString &lookedUp)
{
    // Also guards the first() calls below, which need a list that is not empty.
    if (identity.addresses.isEmpty()) {
        return;
    }
    const QString name = lookedUp.isEmpty() ? identity.addresses.first() : lookedUp;
    // A name counts as an FQDN only if it has a dot. An IPv4 address has dots too, so the address
    // itself, whether returned by the lookup or put in for an empty result, is ruled out by the
    // second test.
    if (!name.contains(QLatin1Char('.')) || name == identity.addresses.first()) {
        return;
    }
    identity.fqdn = name;
    if (identity.hostName.isEmpty()) {
        // "desk.example.lan" gives "desk"; a host name the system already reported is kept.
        identity.hostName = name.section(QLatin1Char('.'), 0, 0);
    }
}

// `facts` is held by reference across the await, so it must outlive the task.
QCoro::Task<std::optional<NetworkIdentity>> discoverIdentity(NetworkFacts &facts)
{
    const auto interfaces = facts.interfaces();
    if (!interfaces) {
        co_return std::nullopt;
    }
    NetworkIdentity identity;
    identity.addresses = stationAddresses(*interfaces);
    identity.hostName = facts.hostName();
    if (!identity.addresses.isEmpty()) {
        // A failed lookup only leaves the FQDN empty; the identity is still returned with its
        // addresses and host name.
        if (const auto name = co_await facts.reverseLookup(identity.addresses.first())) {
            applyReverseLookup(identity, *name);
        }
    }
    co_return identity;
}

QByteArray connectionCodePayload(const NetworkIdentity &identity, int port, bool bluetoothEnabled,
                                 const QString &nameOverride)
{
    Json payload = Json::object();
    payload["app"] = "tarnwick";
    // The override replaces the FQDN alone; the host name and the addresses are still those of the
    // identity.
    const QString fqdn = nameOverride.isEmpty() ? identity.fqdn : nameOverride;
    if (!fqdn.isEmpty()) {
        payload["fqdn"] = fqdn;
    }
    if (!identity.hostName.isEmpty()) {
        payload["hostname"] = identity.hostName;
    }
    // Unlike the names, which are left out when empty, the address list is written even if it has
    // no entries.
    payload["addresses"] = json::fromStringList(identity.addresses);
    payload["port"] = port;
    if (bluetoothEnabled && !identity.bluetoothAddress.isEmpty()) {
        payload["bluetoothAddress"] = identity.bluetoothAddress;
    }
    return json::dump(payload);
}
