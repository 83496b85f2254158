#include "platform/linux/keystroke_sender_choice.h"

#include "platform/linux/portal_keystroke_sender.h"
#include "platform/linux/portal_names.h"
#include "platform/linux/x11_keystroke_sender.h"

#include <QCoro/QCoroDBus>
#include <QCoro/QCoroSignal>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QPointer>

namespace {

// A portal started on demand by the bus may take a moment to come up.
constexpr int portalAnswerMs = 10000;

} // namespace

bool isWaylandSession(const QProcessEnvironment &environment)
{
    const QString type = environment.value(QStringLiteral("XDG_SESSION_TYPE"));
    if (!type.isEmpty()) {
        return type == u"wayland";
    }
    return !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

KeystrokeSenderChoice::KeystrokeSenderChoice(const QProcessEnvironment &environment,
                                             QDBusConnection bus, CredentialStore *credentials,
                                             QByteArray x11Display, QObject *parent)
    : QObject(parent), m_x11(std::make_unique<X11KeystrokeSender>(std::move(x11Display)))
{
    if (isWaylandSession(environment) && bus.isConnected()) {
        askPortal(std::move(bus), credentials);
    } else {
        m_decided = true;
    }
}

KeystrokeSenderChoice::~KeystrokeSenderChoice() = default;

QCoro::Task<> KeystrokeSenderChoice::askPortal(QDBusConnection bus, CredentialStore *credentials)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        portalNames::service, portalNames::path, portalNames::properties, QStringLiteral("GetAll"));
    call.setArguments({portalNames::remoteDesktop});
    const QPointer<KeystrokeSenderChoice> self(this);
    const QDBusMessage reply = co_await bus.asyncCall(call, portalAnswerMs);
    if (!self) {
        co_return;
    }
    if (reply.type() == QDBusMessage::ReplyMessage) {
        const auto properties = qdbus_cast<QVariantMap>(reply.arguments().value(0));
        const uint devices = properties.value(QStringLiteral("AvailableDeviceTypes")).toUInt();
        if ((devices & portalNames::keyboardDevice) != 0) {
            m_portal = std::make_unique<PortalKeystrokeSender>(
                bus, properties.value(QStringLiteral("version")).toUInt(), credentials);
        }
    }
    decide();
}

void KeystrokeSenderChoice::decide()
{
    m_decided = true;
    emit decision();
}

QCoro::Task<> KeystrokeSenderChoice::decided()
{
    if (!m_decided) {
        co_await qCoro(this, &KeystrokeSenderChoice::decision);
    }
}

QCoro::Task<std::optional<QString>> KeystrokeSenderChoice::type(QList<KeyInput> inputs)
{
    co_await decided();
    co_return co_await current().type(std::move(inputs));
}

KeystrokeSender &KeystrokeSenderChoice::current()
{
    if (m_portal) {
        return *m_portal;
    }
    return *m_x11;
}
