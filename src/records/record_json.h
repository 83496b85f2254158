#pragma once

#include "core/base/json_util.h"

#include <QString>
#include <QStringList>

#include <optional>

// Strict readers for decoding workflow records. A missing key or JSON null gives
// the fallback; a value of another type throws std::runtime_error naming the key.
namespace recordjson {

// The value under `key`, or nothing when missing or null.
const Json *present(const Json &json, const char *key);
void requireObject(const Json &json, const char *what);
QString requiredId(const Json &json, const char *what);
QString text(const Json &json, const char *key, const QString &fallback);
bool flag(const Json &json, const char *key, bool fallback);
qint64 integer(const Json &json, const char *key, qint64 fallback);
QStringList texts(const Json &json, const char *key, const QStringList &fallback);
// The array under `key`, or nothing when missing or null; throws when not an array.
const Json *array(const Json &json, const char *key);
// The object under `key`, or nothing when missing or null; throws when not an object.
const Json *object(const Json &json, const char *key);

// Reads an enumeration name: missing, null or unknown names give the fallback.
template <typename E, typename Lookup>
E enumeration(const Json &json, const char *key, E fallback, Lookup fromName)
{
    const QString name = text(json, key, QString());
    return fromName(name).value_or(fallback);
}

} // namespace recordjson
