#pragma once

#include "core/app_settings.h"

#include <QString>
#include <QStringList>

#include <optional>

class AppState;

// The settings that are a single plain value (no credentials, no structured
// records), addressed by their storage key as text: what a command line or any
// other text front end may list and change. Changes go through the update
// operations of AppState, so they are announced and stored like any other.
namespace plainsettings {

// The keys in a fixed, documented order.
QStringList keys();

// The current value of `key` as text ("true"/"false" for switches).
QString valueText(const AppSettings &settings, const QString &key);

// What `key` accepts, for messages: "true, false", "a whole number from 0 to
// 65535", "any text".
QString acceptedValues(const QString &key);

// The refusal for a key that is unknown or a value it does not accept; nothing
// when `apply` would take it.
std::optional<QString> check(const QString &key, const QString &value);

// Applies `value` to `key`. Returns the refusal when the key is unknown or the
// value is not one the key accepts; nothing is changed then.
std::optional<QString> apply(AppState &state, const QString &key, const QString &value);

} // namespace plainsettings
