#pragma once

#include <QString>

// Names of the desktop portal on the session bus.
namespace portalNames {

inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString remoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
inline const QString request = QStringLiteral("org.freedesktop.portal.Request");
inline const QString session = QStringLiteral("org.freedesktop.portal.Session");
inline const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");

// The keyboard among the device types of RemoteDesktop.
constexpr uint keyboardDevice = 1;

} // namespace portalNames
