/*
 * Reduces three possible events, the awaited signal, the loss of the portal and the timeout, to
 * one outcome. Each goes through finish, where the first one wins and later ones change nothing.
 * The subscription lasts from constructor to destructor.
 */
#include "platform/linux/portal_signal.h"

#include "platform/linux/portal_names.h"

#include <QCoro/QCoroSignal>
#include <QDBusServiceWatcher>

PortalSignal::PortalSignal(QDBusConnection bus, QString path, QString interface, QString name,
                           QDBusServiceWatcher *portal, std::chrono::milliseconds limit,
                           QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_path(std::move(path)),
      m_interface(std::move(interface)), m_name(std::move(name))
{
    m_bus.connect(portalNames::service, m_path, m_interface, m_name, this,
                  SLOT(receive(QDBusMessage)));
    if (portal != nullptr) {
        connect(portal, &QDBusServiceWatcher::serviceUnregistered, this,
                [this] { finish(End::portalGone); });
    }
    // Zero starts no timer, so the wait has no time limit.
    if (limit > std::chrono::milliseconds::zero()) {
        m_limit.setSingleShot(true);
        connect(&m_limit, &QTimer::timeout, this, [this] { finish(End::timedOut); });
        m_limit.start(limit);
    }
}

PortalSignal::~PortalSignal()
{
    m_bus.disconnect(portalNames::service, m_path, m_interface, m_name, this,
                     SLOT(receive(QDBusMessage)));
}

QCoro::Task<> PortalSignal::ended()
{
    // Once done has been emitted it does not come again, so waiting for it then would never end.
    if (m_end == End::waiting) {
        co_await qCoro(this, &PortalSignal::done);
    }
}

void PortalSignal::receive(const QDBusMessage &message)
{
    if (m_end == End::waiting) {
        m_message = message;
        finish(End::received);
    }
}

void PortalSignal::finish(End end)
{
    if (m_end != End::waiting) {
        return;
    }
    // Set before done is emitted, so that whoever it wakes reads the final outcome.
    m_end = end;
    m_limit.stop();
    emit done();
}
