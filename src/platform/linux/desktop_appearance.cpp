#include "platform/linux/desktop_appearance.h"

#include "platform/linux/portal_names.h"

#include <QCoro/QCoroDBus>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPointer>

#include <array>

struct DesktopAppearance::Key {
    QString nameSpace;
    QString name;
};

namespace {

const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kSettingChanged = QStringLiteral("SettingChanged");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
const QString kGnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString kGnomeAnimations = QStringLiteral("enable-animations");
const QString kKdeGlobals = QStringLiteral("org.kde.kdeglobals.KDE");
const QString kKdeAnimationSpeed = QStringLiteral("AnimationDurationFactor");
// The receiving slot as SLOT() names it, normalised (no spaces), as QtDBus looks
// it up without normalising.
const char *const kSettingChangedSlot = "1settingChanged(QString,QString,QDBusVariant)";

QVariant unwrapped(const QVariant &value)
{
    QVariant inner = value;
    for (int depth = 0; depth < 3 && inner.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth) {
        inner = inner.value<QDBusVariant>().variant();
    }
    return inner;
}

bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

} // namespace

DesktopAppearance::DesktopAppearance(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus))
{
    // QtDBus finds the slot's argument type by its name, known once registered.
    qRegisterMetaType<QDBusVariant>();
}

DesktopAppearance::~DesktopAppearance()
{
    m_bus.disconnect(portalNames::service, portalNames::path, kSettings, kSettingChanged, this,
                     kSettingChangedSlot);
}

std::optional<DesktopAppearance::Scheme> DesktopAppearance::schemeOf(const QVariant &value)
{
    const QVariant inner = unwrapped(value);
    if (!isNumber(inner) || inner.typeId() == QMetaType::Double) {
        return std::nullopt;
    }
    switch (inner.toLongLong()) {
    case 1:
        return Scheme::dark;
    case 2:
        return Scheme::light;
    default:
        return Scheme::noPreference;
    }
}

QCoro::Task<> DesktopAppearance::start()
{
    // Subscribed before reading, so that a change in between is not missed.
    m_bus.connect(portalNames::service, portalNames::path, kSettings, kSettingChanged, this,
                  kSettingChangedSlot);
    QPointer<DesktopAppearance> self(this);
    const std::array<Key, 3> keys{Key{kAppearance, kColorScheme},
                                  Key{kGnomeInterface, kGnomeAnimations},
                                  Key{kKdeGlobals, kKdeAnimationSpeed}};
    for (const Key &key : keys) {
        co_await readKey(key);
        if (!self) {
            co_return;
        }
    }
    m_readEnded = true;
    emit readFinished();
}

QCoro::Task<> DesktopAppearance::readKey(const Key &key)
{
    QPointer<DesktopAppearance> self(this);
    const auto call = [&key](const QString &method) {
        QDBusMessage message = QDBusMessage::createMethodCall(portalNames::service,
                                                              portalNames::path, kSettings, method);
        message << key.nameSpace << key.name;
        return message;
    };
    QDBusMessage reply;
    if (m_readOne) {
        reply = co_await m_bus.asyncCall(call(QStringLiteral("ReadOne")));
        if (!self) {
            co_return;
        }
        // Portals before version 2 of the interface have Read only.
        m_readOne = !(reply.type() == QDBusMessage::ErrorMessage &&
                      reply.errorName() == u"org.freedesktop.DBus.Error.UnknownMethod");
    }
    if (!m_readOne) {
        reply = co_await m_bus.asyncCall(call(QStringLiteral("Read")));
        if (!self) {
            co_return;
        }
    }
    // A change that came first is newer than this answer.
    const QString id = key.nameSpace + QLatin1Char('/') + key.name;
    if (!m_changedMeanwhile.contains(id) && reply.type() == QDBusMessage::ReplyMessage &&
        !reply.arguments().isEmpty()) {
        take(key.nameSpace, key.name, reply.arguments().constFirst());
    }
}

void DesktopAppearance::settingChanged(const QString &nameSpace, const QString &key,
                                       const QDBusVariant &value)
{
    m_changedMeanwhile.append(nameSpace + QLatin1Char('/') + key);
    take(nameSpace, key, value.variant());
}

void DesktopAppearance::take(const QString &nameSpace, const QString &key, const QVariant &value)
{
    if (nameSpace == kAppearance && key == kColorScheme) {
        const std::optional<Scheme> scheme = schemeOf(value);
        if (scheme && scheme != m_scheme) {
            m_scheme = scheme;
            emit schemeChanged();
        }
        return;
    }
    const QVariant inner = unwrapped(value);
    std::optional<bool> animations;
    if (nameSpace == kGnomeInterface && key == kGnomeAnimations &&
        inner.typeId() == QMetaType::Bool) {
        animations = inner.toBool();
    } else if (nameSpace == kKdeGlobals && key == kKdeAnimationSpeed) {
        // KDE keeps it as text in kdeglobals; some portals pass it on as text.
        bool number = isNumber(inner);
        const double factor = number ? inner.toDouble() : inner.toString().toDouble(&number);
        if (number) {
            animations = factor > 0;
        }
    }
    if (animations && *animations != m_animations) {
        m_animations = *animations;
        emit animationsChanged();
    }
}
