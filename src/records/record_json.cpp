/*
 * Strict field readers for JSON records, which turn a keyed value into a Qt type or throw
 * std::runtime_error. Most readers go through present, which folds a missing key and a null into
 * one case, then check the type and convert. No state is kept, so readers can be called in any
 * order once the caller knows the value is an object.
 */
#include "records/record_json.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace recordjson {

namespace {

// Being noreturn lets integer end in this call without a return statement.
[[noreturn]] void wrongType(const char *key, const char *expected)
{
    throw std::runtime_error(std::string("\"") + key + "\" must be " + expected);
}

} // namespace

// The pointer refers into the caller's JSON, so it holds only while that JSON lives and is not
// changed.
const Json *present(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

void requireObject(const Json &json, const char *what)
{
    if (!json.is_object()) {
        throw std::runtime_error(std::string(what) + " must be a JSON object");
    }
}

// Unlike the other readers this has no fallback: null or a number under "id" throws. An empty text
// passes.
QString requiredId(const Json &json, const char *what)
{
    const auto it = json.find("id");
    if (it == json.end() || !it->is_string()) {
        throw std::runtime_error(std::string(what) + " has no text \"id\"");
    }
    return QString::fromStdString(it->get<std::string>());
}

QString text(const Json &json, const char *key, const QString &fallback)
{
    const Json *value = present(json, key);
    if (!value) {
        return fallback;
    }
    if (!value->is_string()) {
        wrongType(key, "a text");
    }
    return QString::fromStdString(value->get<std::string>());
}

bool flag(const Json &json, const char *key, bool fallback)
{
    const Json *value = present(json, key);
    if (!value) {
        return fallback;
    }
    if (!value->is_boolean()) {
        wrongType(key, "a boolean");
    }
    return value->get<bool>();
}

qint64 integer(const Json &json, const char *key, qint64 fallback)
{
    const Json *value = present(json, key);
    if (!value) {
        return fallback;
    }
    if (value->is_number_integer()) {
        return value->get<qint64>();
    }
    // Some writers emit whole numbers as 5.0; anything with a fraction is wrong.
    if (value->is_number_float()) {
        const double d = value->get<double>();
        // The bound stays below 2^63, about 9.223e18, so the cast is always defined. 5.0 gives 5,
        // while 5.5 and 1e19 fall through to the error.
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.2e18) {
            return static_cast<qint64>(d);
        }
    }
    wrongType(key, "an integer");
}

QStringList texts(const Json &json, const char *key, const QStringList &fallback)
{
    const Json *list = array(json, key);
    if (!list) {
        return fallback;
    }
    QStringList out;
    out.reserve(static_cast<qsizetype>(list->size()));
    // One element of another type, null included, rejects the whole list. An empty array gives an
    // empty list, not the fallback.
    for (const Json &item : *list) {
        if (!item.is_string()) {
            wrongType(key, "a list of texts");
        }
        out.append(QString::fromStdString(item.get<std::string>()));
    }
    return out;
}

const Json *array(const Json &json, const char *key)
{
    const Json *value = present(json, key);
    if (value && !value->is_array()) {
        wrongType(key, "a list");
    }
    return value;
}

const Json *object(const Json &json, const char *key)
{
    const Json *value = present(json, key);
    if (value && !value->is_object()) {
        wrongType(key, "an object");
    }
    return value;
}

} // namespace recordjson
