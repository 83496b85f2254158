#pragma once

#include <QLocale>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

enum class ThemeMode { light, dark, system };

QString themeModeName(ThemeMode mode);
ThemeMode themeModeFromName(const QString &name);

// All user settings of the station. Every value is stored as text under its key
// in the settings table; AppState owns the one instance and changes it.
struct AppSettings {
    int port = 7400;
    bool allowDuplicateScans = false;
    bool allowRemoteDeletion = true;
    bool recordWorkflowActivity = true;
    // Kind ids in insertion order; a set in meaning.
    QStringList disabledScanActions;
    bool keepAwake = false;
    bool bluetoothEnabled = false;
    bool batchesEnabled = false;
    QString settingsVersion;
    QString separatorDisplay = QStringLiteral("label");
    ThemeMode themeMode = ThemeMode::system;
    QString googleClientId;
    QString googleClientSecret;
    QString googleRefreshToken;
    QString preferredLanguage = QStringLiteral("auto");
    QString videzerNameOverride;
    QString updateMode = QStringLiteral("notify");

    // Applies stored texts by the reading rules of each key. Keys that are
    // absent keep their defaults; unknown keys are ignored. The credentials and
    // the tile configuration are read elsewhere.
    void applyStored(const QMap<QString, QString> &stored);

    bool isScanActionEnabled(const QString &kindId) const;
    QString applySeparatorDisplay(const QString &text) const;
    QString applySeparatorForCopy(const QString &text) const;
    std::optional<QLocale> preferredLocale() const;

    static QString boolText(bool value);

    // The switches stored as "true"/"false" under their key. A stored text that
    // is neither reads as the switch's default.
    struct Switch {
        const char *key;
        bool AppSettings::*field;
    };
    static const std::array<Switch, 6> switches;
    // The key of a switch of the table.
    static const char *switchKey(bool AppSettings::*field);
    static QString scanActionsText(const QStringList &ids);
};
