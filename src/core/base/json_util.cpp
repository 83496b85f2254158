#include "core/base/json_util.h"

#include <nlohmann/json.hpp>

void nlohmann::adl_serializer<QString>::to_json(ordered_json &j, const QString &s)
{
    j = s.toStdString();
}

void nlohmann::adl_serializer<QString>::from_json(const ordered_json &j, QString &s)
{
    s = QString::fromStdString(j.get<std::string>());
}

namespace json {

QByteArray dump(const Json &value)
{
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QString dumpString(const Json &value)
{
    return QString::fromUtf8(dump(value));
}

Json parse(const QByteArray &utf8)
{
    return Json::parse(utf8.constData(), utf8.constData() + utf8.size());
}

QString stringOr(const Json &object, const char *key, const QString &fallback)
{
    if (!object.is_object()) {
        return fallback;
    }
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return fallback;
    }
    return QString::fromStdString(it->get<std::string>());
}

bool boolOr(const Json &object, const char *key, bool fallback)
{
    if (!object.is_object()) {
        return fallback;
    }
    const auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) {
        return fallback;
    }
    return it->get<bool>();
}

qint64 intOr(const Json &object, const char *key, qint64 fallback)
{
    if (!object.is_object()) {
        return fallback;
    }
    const auto it = object.find(key);
    if (it == object.end()) {
        return fallback;
    }
    if (it->is_number_integer()) {
        return it->get<qint64>();
    }
    if (it->is_number_float()) {
        return static_cast<qint64>(it->get<double>());
    }
    return fallback;
}

double doubleOr(const Json &object, const char *key, double fallback)
{
    if (!object.is_object()) {
        return fallback;
    }
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) {
        return fallback;
    }
    return it->get<double>();
}

QStringList stringListOr(const Json &object, const char *key, const QStringList &fallback)
{
    if (!object.is_object()) {
        return fallback;
    }
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array()) {
        return fallback;
    }
    QStringList out;
    for (const auto &item : *it) {
        if (item.is_string()) {
            out.append(QString::fromStdString(item.get<std::string>()));
        }
    }
    return out;
}

Json fromStringList(const QStringList &list)
{
    Json array = Json::array();
    for (const QString &s : list) {
        array.push_back(s.toStdString());
    }
    return array;
}

} // namespace json
