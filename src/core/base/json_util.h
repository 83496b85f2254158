#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <string>

// Every stored or sent JSON form keeps the key order it was written in.
// Headers see only the declaration; files that read or write JSON values include
// <nlohmann/json.hpp> themselves, which keeps the heavy header out of the rest.
using Json = nlohmann::ordered_json;

namespace json {

inline std::string toStd(const QString &s)
{
    return s.toStdString();
}
inline QString toQString(const std::string &s)
{
    return QString::fromStdString(s);
}

// Compact text of a JSON value, as stored and sent.
QByteArray dump(const Json &value);
QString dumpString(const Json &value);

// Parses UTF-8 JSON text; throws Json::exception on malformed input.
Json parse(const QByteArray &utf8);

// Readers for record decoding: the value under `key` when it has the wanted type,
// else the fallback. A missing key and a value of another type both give the fallback.
QString stringOr(const Json &object, const char *key, const QString &fallback = QString());
bool boolOr(const Json &object, const char *key, bool fallback);
qint64 intOr(const Json &object, const char *key, qint64 fallback);
double doubleOr(const Json &object, const char *key, double fallback);
QStringList stringListOr(const Json &object, const char *key,
                         const QStringList &fallback = QStringList());

Json fromStringList(const QStringList &list);

} // namespace json

// Lets nlohmann read and write QString directly.
namespace nlohmann {
template <> struct adl_serializer<QString> {
    static void to_json(ordered_json &j, const QString &s);
    static void from_json(const ordered_json &j, QString &s);
};
} // namespace nlohmann
