#include "core/app_settings.h"

#include "core/base/json_util.h"

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

namespace {

struct Separator {
    QChar character;
    const char *label;
};

constexpr std::array<Separator, 5> separators{{{QChar(0x0004), "[EOT]"},
                                               {QChar(0x001C), "[FS]"},
                                               {QChar(0x001D), "[GS]"},
                                               {QChar(0x001E), "[RS]"},
                                               {QChar(0x001F), "[US]"}}};

QString removeSeparators(QString text)
{
    for (const Separator &s : separators) {
        text.remove(s.character);
    }
    return text;
}

QStringList readScanActions(const QString &text)
{
    try {
        const Json parsed = json::parse(text.toUtf8());
        if (!parsed.is_array()) {
            return {};
        }
        QStringList ids;
        for (const Json &item : parsed) {
            if (!item.is_string()) {
                return {};
            }
            const QString id = QString::fromStdString(item.get<std::string>());
            if (!ids.contains(id)) {
                ids.append(id);
            }
        }
        return ids;
    } catch (const Json::exception &) {
        return {};
    }
}

} // namespace

QString themeModeName(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    case ThemeMode::system:
        break;
    }
    return QStringLiteral("system");
}

ThemeMode themeModeFromName(const QString &name)
{
    if (name == QLatin1String("light")) {
        return ThemeMode::light;
    }
    if (name == QLatin1String("dark")) {
        return ThemeMode::dark;
    }
    return ThemeMode::system;
}

const std::array<AppSettings::Switch, 6> AppSettings::switches{{
    {"allowDuplicateScans", &AppSettings::allowDuplicateScans},
    {"allowRemoteDeletion", &AppSettings::allowRemoteDeletion},
    {"recordWorkflowActivity", &AppSettings::recordWorkflowActivity},
    {"keepAwake", &AppSettings::keepAwake},
    {"bluetoothEnabled", &AppSettings::bluetoothEnabled},
    {"batchesEnabled", &AppSettings::batchesEnabled},
}};

const char *AppSettings::switchKey(bool AppSettings::*field)
{
    for (const Switch &s : switches) {
        if (s.field == field) {
            return s.key;
        }
    }
    return nullptr;
}

void AppSettings::applyStored(const QMap<QString, QString> &stored)
{
    auto has = [&](const char *key) { return stored.contains(QLatin1String(key)); };
    auto text = [&](const char *key) { return stored.value(QLatin1String(key)); };

    if (has("port")) {
        bool ok = false;
        const int value = text("port").toInt(&ok, 10);
        port = ok ? value : 7400;
    }
    const AppSettings defaults;
    for (const Switch &s : switches) {
        if (has(s.key)) {
            const QString value = text(s.key);
            this->*s.field = value == QLatin1String("true")    ? true
                             : value == QLatin1String("false") ? false
                                                               : defaults.*s.field;
        }
    }
    if (has("disabledScanActions")) {
        disabledScanActions = readScanActions(text("disabledScanActions"));
    }
    if (has("settingsVersion")) {
        settingsVersion = text("settingsVersion");
    }
    if (has("separatorDisplay")) {
        separatorDisplay = text("separatorDisplay");
    }
    if (has("themeMode")) {
        themeMode = themeModeFromName(text("themeMode"));
    }
    if (has("googleClientId")) {
        googleClientId = text("googleClientId");
    }
    if (has("preferredLanguage")) {
        preferredLanguage = text("preferredLanguage");
    }
    if (has("videzerNameOverride")) {
        videzerNameOverride = text("videzerNameOverride");
    }
    if (has("updateMode")) {
        updateMode = text("updateMode");
    }
}

bool AppSettings::isScanActionEnabled(const QString &kindId) const
{
    return !disabledScanActions.contains(kindId);
}

QString AppSettings::applySeparatorDisplay(const QString &text) const
{
    if (separatorDisplay == QLatin1String("label")) {
        QString out = text;
        for (const Separator &s : separators) {
            out.replace(s.character, QLatin1String(s.label));
        }
        return out;
    }
    if (separatorDisplay == QLatin1String("remove")) {
        return removeSeparators(text);
    }
    return text;
}

QString AppSettings::applySeparatorForCopy(const QString &text) const
{
    if (separatorDisplay == QLatin1String("remove")) {
        return removeSeparators(text);
    }
    return text;
}

std::optional<QLocale> AppSettings::preferredLocale() const
{
    if (preferredLanguage == QLatin1String("auto")) {
        return std::nullopt;
    }
    return QLocale(preferredLanguage);
}

QString AppSettings::boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString AppSettings::scanActionsText(const QStringList &ids)
{
    return json::dumpString(json::fromStringList(ids));
}
