#include "core/plain_settings.h"

#include "core/app_state.h"

#include <functional>

namespace plainsettings {
namespace {

constexpr int kMaxPort = 65535;

enum class Kind { port, flag, choice, text };

struct Entry {
    const char *key;
    Kind kind;
    QStringList choices; // for Kind::choice
    std::function<QString(const AppSettings &)> read;
    std::function<void(AppState &, const QString &)> write;
};

// A switch is read and written as "true"/"false".
Entry flag(const char *key, bool AppSettings::*member, void (AppState::*update)(bool))
{
    return {key,
            Kind::flag,
            {},
            [member](const AppSettings &s) { return AppSettings::boolText(s.*member); },
            [update](AppState &state, const QString &v) {
                (state.*update)(v == QLatin1String("true"));
            }};
}

const QList<Entry> &entries()
{
    static const QList<Entry> list = {
        {"port",
         Kind::port,
         {},
         [](const AppSettings &s) { return QString::number(s.port); },
         [](AppState &state, const QString &v) { state.updatePort(v.toInt()); }},
        flag("batchesEnabled", &AppSettings::batchesEnabled, &AppState::updateBatchesEnabled),
        flag("allowDuplicateScans", &AppSettings::allowDuplicateScans,
             &AppState::updateAllowDuplicateScans),
        flag("allowRemoteDeletion", &AppSettings::allowRemoteDeletion,
             &AppState::updateAllowRemoteDeletion),
        flag("recordWorkflowActivity", &AppSettings::recordWorkflowActivity,
             &AppState::updateRecordWorkflowActivity),
        flag("keepAwake", &AppSettings::keepAwake, &AppState::updateKeepAwake),
        flag("bluetoothEnabled", &AppSettings::bluetoothEnabled, &AppState::updateBluetoothEnabled),
        {"separatorDisplay",
         Kind::choice,
         {QStringLiteral("raw"), QStringLiteral("label"), QStringLiteral("remove")},
         [](const AppSettings &s) { return s.separatorDisplay; },
         [](AppState &state, const QString &v) { state.updateSeparatorDisplay(v); }},
        {"preferredLanguage",
         Kind::choice,
         {QStringLiteral("auto"), QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("es"),
          QStringLiteral("fr"), QStringLiteral("zh")},
         [](const AppSettings &s) { return s.preferredLanguage; },
         [](AppState &state, const QString &v) { state.updatePreferredLanguage(v); }},
        {"themeMode",
         Kind::choice,
         {QStringLiteral("light"), QStringLiteral("dark"), QStringLiteral("system")},
         [](const AppSettings &s) { return themeModeName(s.themeMode); },
         [](AppState &state, const QString &v) { state.updateThemeMode(themeModeFromName(v)); }},
        {"videzerNameOverride",
         Kind::text,
         {},
         [](const AppSettings &s) { return s.videzerNameOverride; },
         [](AppState &state, const QString &v) { state.updateVidezerNameOverride(v); }},
    };
    return list;
}

const Entry *find(const QString &key)
{
    for (const Entry &entry : entries()) {
        if (key == QLatin1String(entry.key)) {
            return &entry;
        }
    }
    return nullptr;
}

// Digits only, as the settings dialog's port field takes them.
bool isPort(const QString &value)
{
    if (value.isEmpty() || value.size() > 5) {
        return false;
    }
    for (QChar c : value) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return value.toInt() <= kMaxPort;
}

bool accepts(const Entry &entry, const QString &value)
{
    switch (entry.kind) {
    case Kind::port:
        return isPort(value);
    case Kind::flag:
        return value == QLatin1String("true") || value == QLatin1String("false");
    case Kind::choice:
        return entry.choices.contains(value);
    case Kind::text:
        return true;
    }
    return false;
}

} // namespace

QStringList keys()
{
    QStringList list;
    for (const Entry &entry : entries()) {
        list.append(QLatin1String(entry.key));
    }
    return list;
}

QString valueText(const AppSettings &settings, const QString &key)
{
    const Entry *entry = find(key);
    return entry ? entry->read(settings) : QString();
}

QString acceptedValues(const QString &key)
{
    const Entry *entry = find(key);
    if (!entry) {
        return QString();
    }
    switch (entry->kind) {
    case Kind::port:
        return QStringLiteral("a whole number from 0 to %1").arg(kMaxPort);
    case Kind::flag:
        return QStringLiteral("true, false");
    case Kind::choice:
        return entry->choices.join(QStringLiteral(", "));
    case Kind::text:
        return QStringLiteral("any text");
    }
    return QString();
}

std::optional<QString> check(const QString &key, const QString &value)
{
    const Entry *entry = find(key);
    if (!entry) {
        return QStringLiteral("Unknown setting \"%1\". Valid settings: %2.")
            .arg(key, keys().join(QStringLiteral(", ")));
    }
    if (!accepts(*entry, value)) {
        return QStringLiteral("Invalid value \"%1\" for %2. Valid values: %3.")
            .arg(value, key, acceptedValues(key));
    }
    return std::nullopt;
}

std::optional<QString> apply(AppState &state, const QString &key, const QString &value)
{
    if (auto refusal = check(key, value)) {
        return refusal;
    }
    find(key)->write(state, value);
    return std::nullopt;
}

} // namespace plainsettings
