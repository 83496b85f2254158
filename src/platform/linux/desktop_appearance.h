#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QDBusVariant;
class QVariant;

// What the desktop says about its look through the XDG desktop portal's settings:
// the light or dark preference (org.freedesktop.appearance color-scheme, the key
// GNOME, KDE and the toolkits share) and whether it wants animations (GNOME's
// enable-animations, KDE's animation speed of zero). Read once by start()
// (ReadOne, or Read on a portal older than it) and followed through
// SettingChanged while the object lives.
class DesktopAppearance : public QObject {
    Q_OBJECT

public:
    enum class Scheme { noPreference, dark, light };

    explicit DesktopAppearance(QDBusConnection bus, QObject *parent = nullptr);
    ~DesktopAppearance() override;

    // Subscribes to changes and reads the current values; readEnded() and
    // readFinished() tell when the reading is over, with or without answers.
    QCoro::Task<> start();
    bool readEnded() const { return m_readEnded; }

    // Nothing before the portal has answered, or without a portal that knows the key.
    std::optional<Scheme> scheme() const { return m_scheme; }
    // True unless the desktop asked for no animations.
    bool animationsEnabled() const { return m_animations; }

    // The scheme a portal value stands for: 0 no preference, 1 dark, 2 light,
    // other numbers no preference; values in variants (as Read wraps them) are
    // unwrapped. Nothing for what is no number.
    static std::optional<Scheme> schemeOf(const QVariant &value);

signals:
    void readFinished();
    void schemeChanged();
    void animationsChanged();

private slots:
    // QtDBus delivers signals to a slot named by its signature only.
    void settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    struct Key;
    QCoro::Task<> readKey(const Key &key);
    void take(const QString &nameSpace, const QString &key, const QVariant &value);

    QDBusConnection m_bus;
    std::optional<Scheme> m_scheme;
    bool m_animations = true;
    bool m_readOne = true;
    QStringList m_changedMeanwhile;
    bool m_readEnded = false;
};
