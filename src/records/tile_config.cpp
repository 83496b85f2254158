/*
 * Turns the list of lines on a scan tile into JSON text and back, and supplies the standard lines.
 * Reading is all or nothing: the helpers throw through fail, and fromJsonString catches that and
 * hands back the defaults, so no half-read configuration gets out. Writing uses the same keys and
 * type names that readField looks for, so a saved configuration reads back with its ids, order and
 * flags.
 */
#include "records/tile_config.h"

#include "core/base/json_util.h"
#include "core/base/uuid.h"
#include "l10n/app_localizations.h"
#include "records/record_json.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace {

// Indexed by the enumerator's value, so the order must match TileBuiltInField. These names are
// also the stored "type" values: after renaming one, lines saved under the old name would read as
// rawValue.
const char *const kBuiltInNames[] = {"rawValue", "symbology", "deviceName", "scanCount",
                                     "timestamp"};

// Any decoding problem throws; fromJsonString turns it into the defaults.
[[noreturn]] void fail(const char *what)
{
    throw std::runtime_error(what);
}

using recordjson::present;

// Unlike the optional readers below, this one rejects a missing key, a null and a non-string
// alike. An empty string passes; the factories then replace it with a fresh UUID.
QString requiredText(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        fail("tile field has no text id");
    }
    return json::toQString(it->get<std::string>());
}

// Tolerates a value that is not there, but not one of the wrong type: "name": 5 throws and so
// discards the whole configuration, not just this field.
QString optionalText(const Json &object, const char *key)
{
    const Json *value = present(object, key);
    if (!value) {
        return QString();
    }
    if (!value->is_string()) {
        fail("tile field text has the wrong type");
    }
    return json::toQString(value->get<std::string>());
}

bool optionalFlag(const Json &object, const char *key, bool fallback)
{
    const Json *value = present(object, key);
    if (!value) {
        return fallback;
    }
    if (!value->is_boolean()) {
        fail("tile field flag has the wrong type");
    }
    return value->get<bool>();
}

TileField readField(const Json &element)
{
    if (!element.is_object()) {
        fail("tile field is not an object");
    }
    // A missing or non-string kind becomes an empty string, which matches neither branch and ends
    // in the fail at the bottom.
    const auto kindIt = element.find("kind");
    const std::string kind =
        kindIt != element.end() && kindIt->is_string() ? kindIt->get<std::string>() : std::string();
    if (kind == "builtin") {
        const QString id = requiredText(element, "id");
        // An unknown type is not an error: it reads as the barcode line.
        const auto typeIt = element.find("type");
        TileBuiltInField type = TileBuiltInField::rawValue;
        if (typeIt != element.end() && typeIt->is_string()) {
            type = tileBuiltInFieldFromName(json::toQString(typeIt->get<std::string>()))
                       .value_or(TileBuiltInField::rawValue);
        }
        // The true and false passed here are placeholders; the next two lines overwrite them with
        // the stored flags or with the same values as fallback.
        TileField field = TileField::builtIn(type, true, false, id);
        field.visible = optionalFlag(element, "visible", true);
        field.copyable = optionalFlag(element, "copyable", false);
        return field;
    }
    if (kind == "workflow") {
        const QString id = requiredText(element, "id");
        // The three texts may be absent and then stay empty, which label() copes with; only the id
        // is required.
        TileField field = TileField::workflow(optionalText(element, "workflowId"),
                                              optionalText(element, "workflowName"),
                                              optionalText(element, "name"), true, false, id);
        field.visible = optionalFlag(element, "visible", true);
        field.copyable = optionalFlag(element, "copyable", false);
        return field;
    }
    fail("unknown tile field kind");
}

} // namespace

QString enumName(TileBuiltInField value)
{
    return QLatin1String(kBuiltInNames[static_cast<int>(value)]);
}

// Searches the same table enumName reads, so each name written by toJsonString is found again. For
// example, "scanCount" matches at index 3 and gives TileBuiltInField::scanCount.
std::optional<TileBuiltInField> tileBuiltInFieldFromName(const QString &name)
{
    for (TileBuiltInField value : kTileBuiltInFields) {
        if (name == QLatin1String(kBuiltInNames[static_cast<int>(value)])) {
            return value;
        }
    }
    return std::nullopt;
}

QString WorkflowTileField::label() const
{
    if (!name.isEmpty()) {
        return name;
    }
    if (!workflowName.isEmpty()) {
        return workflowName;
    }
    return QStringLiteral("Custom field");
}

TileField TileField::builtIn(TileBuiltInField type, bool visible, bool copyable, const QString &id)
{
    // Designated initializers have to follow the declaration order of TileField, so moving a
    // member there means reordering both factories.
    return TileField{.id = id.isEmpty() ? newUuid() : id,
                     .visible = visible,
                     .copyable = copyable,
                     .kind = BuiltInTileField{.type = type}};
}

TileField TileField::workflow(const QString &workflowId, const QString &workflowName,
                              const QString &name, bool visible, bool copyable, const QString &id)
{
    return TileField{.id = id.isEmpty() ? newUuid() : id,
                     .visible = visible,
                     .copyable = copyable,
                     .kind = WorkflowTileField{
                         .workflowId = workflowId, .workflowName = workflowName, .name = name}};
}

// This order is the one a new tile shows, and it differs from the enum: timestamp comes before
// deviceName. Only the rawValue line offers copying, and scanCount starts hidden, so
// visibleFields() on the defaults returns four of the five lines.
QList<TileField> TileConfig::_defaultFields()
{
    return {
        TileField::builtIn(TileBuiltInField::rawValue, true, true),
        TileField::builtIn(TileBuiltInField::symbology, true, false),
        TileField::builtIn(TileBuiltInField::timestamp, true, false),
        TileField::builtIn(TileBuiltInField::deviceName, true, false),
        TileField::builtIn(TileBuiltInField::scanCount, false, false),
    };
}

TileConfig TileConfig::defaults()
{
    return TileConfig{_defaultFields()};
}

// An object without "fields", such as {}, is valid and gives a configuration with no lines,
// whereas a root or "fields" of the wrong type gives the five defaults.
TileConfig TileConfig::fromJsonString(const QString &text)
{
    try {
        const Json root = json::parse(text.toUtf8());
        if (!root.is_object()) {
            return defaults();
        }
        TileConfig config;
        if (const Json *fields = present(root, "fields")) {
            if (!fields->is_array()) {
                return defaults();
            }
            for (const Json &element : *fields) {
                // One bad element drops the good ones before it too: after three readable fields,
                // a fourth of unknown kind throws, config is abandoned and the defaults are
                // returned.
                config.fields.append(readField(element));
            }
        }
        return config;
    } catch (const std::exception &) {
        return defaults();
    }
}

// Hidden fields are written as well, since visibility is just a stored flag and the user's order
// and ids must survive a reload.
QString TileConfig::toJsonString() const
{
    Json list = Json::array();
    for (const TileField &field : fields) {
        Json j = Json::object();
        if (const BuiltInTileField *b = field.asBuiltIn()) {
            j["kind"] = "builtin";
            j["id"] = field.id;
            j["type"] = enumName(b->type);
        } else {
            // The dereference relies on the variant having exactly two alternatives. With a third
            // kind, asWorkflow() could return null here, so this branch would need its own test.
            const WorkflowTileField &w = *field.asWorkflow();
            j["kind"] = "workflow";
            j["id"] = field.id;
            j["workflowId"] = w.workflowId;
            j["workflowName"] = w.workflowName;
            j["name"] = w.name;
        }
        j["visible"] = field.visible;
        j["copyable"] = field.copyable;
        list.push_back(std::move(j));
    }
    Json root = Json::object();
    root["fields"] = std::move(list);
    return json::dumpString(root);
}

// Returns copies in their configured order; changing them does not affect this configuration.
QList<TileField> TileConfig::visibleFields() const
{
    QList<TileField> out;
    for (const TileField &field : fields) {
        if (field.visible) {
            out.append(field);
        }
    }
    return out;
}

QString localizedVidezerTileBuiltInLabel(const AppLocalizations &localizations,
                                         TileBuiltInField type)
{
    // There is no default case, so compilers that check enum switches can point out a newly added
    // enumerator. The empty string at the end is reached only by a value outside the enum.
    switch (type) {
    case TileBuiltInField::rawValue:
        return localizations.tileFieldRawValue();
    case TileBuiltInField::symbology:
        return localizations.tileFieldSymbology();
    case TileBuiltInField::deviceName:
        return localizations.tileFieldDeviceName();
    case TileBuiltInField::scanCount:
        return localizations.tileFieldScanCount();
    case TileBuiltInField::timestamp:
        return localizations.tileFieldTimestamp();
    }
    return QString();
}
