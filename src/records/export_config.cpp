/*
 * Reads and writes export configurations as JSON and supplies the names, captions and headers of
 * their enums. Decoding runs top down: a configuration decodes its columns, a custom column its
 * rules, a rule its conditions and actions. Nothing is caught on the way, so an exception from a
 * nested record ends the whole decode. Encoding walks the same tree and writes the keys that
 * decoding reads. Variant records carry a text tag that selects the alternative, so the tag tables
 * and the comparisons in the fromJson methods must agree. Constructors replace an empty id, while
 * decoding takes the id from the JSON.
 */
#include "records/export_config.h"

#include "core/base/uuid.h"
#include "l10n/app_localizations.h"
#include "records/record_json.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace {

// The tables down to kScanFieldNames are indexed by the enum's numeric value, so their order must
// follow the declarations in the header. For example, BuiltInColumnType::scannedAt is 4 and
// selects "scannedAt" and "Scanned At". The name tables are also the JSON spelling; changing an
// entry makes stored records with the old name unrecognizable.
const char *const kFormatNames[] = {"csv", "excel", "googleSheets"};
const char *const kFormatCaptions[] = {"CSV (.csv)", "Excel (.xlsx)", "Google Sheets"};
const char *const kColumnTypeNames[] = {"rawValue",  "symbology",   "deviceName", "scanCount",
                                        "scannedAt", "scannedDate", "scannedTime"};
const char *const kColumnHeaders[] = {"Barcode",    "Symbology", "Device",   "Count",
                                      "Scanned At", "Scan Date", "Scan Time"};
const char *const kScanFieldNames[] = {"rawValue", "symbology", "deviceName", "scanCount"};

// Both the value list and the name table deduce N, so a table whose length differs from its list
// doesn't compile. The caption and header tables never pass through here and lack that check. The
// scan compares whole names: "excel" fails at index 0 and matches at index 1, while "Excel"
// matches nothing.
template <typename E, size_t N>
std::optional<E> fromName(const QString &name, const std::array<E, N> &values,
                          const char *const (&names)[N])
{
    for (E value : values) {
        if (name == QLatin1String(names[static_cast<int>(value)])) {
            return value;
        }
    }
    return std::nullopt;
}

// A null QString counts as empty too, which is why the constructors' default argument leads to a
// new id. Since equality includes the id, two records built alike without an id compare unequal.
QString idOrNew(const QString &id)
{
    return id.isEmpty() ? newUuid() : id;
}

// The text under `key`, which must be present and a text; names the record in the
// error otherwise.
std::string requiredTag(const Json &json, const char *key, const char *what)
{
    const auto it = json.find(key);
    // A key that is present but holds null or a number is reported just like a missing one. For
    // {"type": 5} the message is: column action has no text "type".
    if (it == json.end() || !it->is_string()) {
        throw std::runtime_error(std::string(what) + " has no text \"" + key + "\"");
    }
    return it->get<std::string>();
}

} // namespace

// The enumName overloads index their table without a range check, so the value must be a declared
// enumerator.
QString enumName(ExportFormat value)
{
    return QLatin1String(kFormatNames[static_cast<int>(value)]);
}

QString enumName(BuiltInColumnType value)
{
    return QLatin1String(kColumnTypeNames[static_cast<int>(value)]);
}

QString enumName(ScanField value)
{
    return QLatin1String(kScanFieldNames[static_cast<int>(value)]);
}

// The three lookups below are the inverse of enumName and are handed to recordjson::enumeration as
// decoders, which is why they share one signature shape.
std::optional<ExportFormat> exportFormatFromName(const QString &name)
{
    return fromName(name, kExportFormats, kFormatNames);
}

std::optional<BuiltInColumnType> builtInColumnTypeFromName(const QString &name)
{
    return fromName(name, kBuiltInColumnTypes, kColumnTypeNames);
}

std::optional<ScanField> scanFieldFromName(const QString &name)
{
    return fromName(name, kScanFields, kScanFieldNames);
}

QString formatCaption(ExportFormat format)
{
    return QLatin1String(kFormatCaptions[static_cast<int>(format)]);
}

// Gives fixed English text regardless of the interface language;
// localizedBuiltInColumnDefaultHeader is the translated counterpart.
QString builtInColumnHeader(BuiltInColumnType type)
{
    return QLatin1String(kColumnHeaders[static_cast<int>(type)]);
}

// ---- ColumnAction ---------------------------------------------------------------

ColumnAction::ColumnAction(Kind kind, const QString &id) : id(idOrNew(id)), kind(std::move(kind)) {}

// The variant index picks the name, so the array must keep the order of the alternatives in Kind.
// A default-constructed action holds the first alternative and reports "set_literal".
QString ColumnAction::typeName() const
{
    static const char *const names[] = {"set_literal", "use_field", "transform",
                                        "use_workflow_output"};
    return QLatin1String(names[kind.index()]);
}

// The tag is read first because it decides which other keys matter. The payload is collected in a
// local variable, and the action is put together only after every read has succeeded.
ColumnAction ColumnAction::fromJson(const Json &json)
{
    recordjson::requireObject(json, "column action");
    const std::string type = requiredTag(json, "type", "column action");
    Kind kind;
    if (type == "set_literal") {
        // The values passed along in these branches equal the member defaults of the structs in
        // the header; change both together.
        kind = SetLiteralColumnAction{.literal = recordjson::text(json, "literal", QString())};
    } else if (type == "use_field") {
        kind = UseFieldColumnAction{.field = recordjson::enumeration(
                                        json, "field", ScanField::rawValue, &scanFieldFromName)};
    } else if (type == "transform") {
        kind = TransformColumnAction{.operation = recordjson::enumeration(json, "operation",
                                                                          ManipulateOp::uppercase,
                                                                          &manipulateOpFromName),
                                     .param1 = recordjson::text(json, "param1", QString()),
                                     .param2 = recordjson::text(json, "param2", QString())};
    } else if (type == "use_workflow_output") {
        kind = UseWorkflowOutputAction{
            .workflowId = recordjson::text(json, "workflowId", QString()),
            .workflowName = recordjson::text(json, "workflowName", QString())};
    } else {
        throw std::runtime_error("Unknown column action type: " + type);
    }
    ColumnAction action;
    // Setting the members directly bypasses the constructor and its idOrNew, so a decoded action
    // never gets a generated id here.
    action.id = recordjson::requiredId(json, "column action");
    action.kind = std::move(kind);
    return action;
}

Json ColumnAction::toJson() const
{
    Json j = Json::object();
    j["type"] = typeName();
    j["id"] = id;
    // Exactly one branch applies. A new alternative in Kind would still compile without a branch
    // here, but its output would hold just "type" and "id".
    if (const auto *a = std::get_if<SetLiteralColumnAction>(&kind)) {
        j["literal"] = a->literal;
    } else if (const auto *a = std::get_if<UseFieldColumnAction>(&kind)) {
        j["field"] = enumName(a->field);
    } else if (const auto *a = std::get_if<TransformColumnAction>(&kind)) {
        j["operation"] = enumName(a->operation);
        j["param1"] = a->param1;
        j["param2"] = a->param2;
    } else if (const auto *a = std::get_if<UseWorkflowOutputAction>(&kind)) {
        j["workflowId"] = a->workflowId;
        j["workflowName"] = a->workflowName;
    }
    return j;
}

// ---- ColumnRule -----------------------------------------------------------------

ColumnRule::ColumnRule(std::optional<ConditionGroup> conditions, QList<ColumnAction> actions,
                       const QString &id)
    : id(idOrNew(id)), conditions(std::move(conditions)), actions(std::move(actions))
{
}

ColumnRule ColumnRule::fromJson(const Json &json)
{
    recordjson::requireObject(json, "column rule");
    ColumnRule rule;
    // A null pointer leaves the optional empty, which makes the rule apply always.
    if (const Json *group = recordjson::object(json, "conditions")) {
        rule.conditions = ConditionGroup::fromJson(*group);
    }
    rule.id = recordjson::requiredId(json, "column rule");
    if (const Json *actions = recordjson::array(json, "actions")) {
        // Appending in array order matters, because the actions work one after another on the same
        // running cell value.
        for (const Json &action : *actions) {
            rule.actions.append(ColumnAction::fromJson(action));
        }
    }
    return rule;
}

Json ColumnRule::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    // The key is written even when there are no conditions, with an explicit null. Wrapping
    // nullptr in Json gives both branches of the conditional the same type.
    j["conditions"] = conditions ? conditions->toJson() : Json(nullptr);
    // Starting from Json::array() makes a rule without actions encode as []; a default-constructed
    // Json would stay null if nothing were pushed.
    Json list = Json::array();
    for (const ColumnAction &action : actions) {
        list.push_back(action.toJson());
    }
    j["actions"] = std::move(list);
    return j;
}

// ---- ExportColumn ---------------------------------------------------------------

ExportColumn::ExportColumn(Kind kind, const QString &id) : id(idOrNew(id)), kind(std::move(kind)) {}

// The three factories wrap their arguments in the matching alternative and leave the id to the
// constructor, so omitting it yields a fresh one.
ExportColumn ExportColumn::builtIn(BuiltInColumnType type, const QString &headerOverride,
                                   const QString &id)
{
    return ExportColumn(BuiltInExportColumn{type, headerOverride}, id);
}

ExportColumn ExportColumn::custom(const QString &name, const QList<ColumnRule> &rules,
                                  const QString &id)
{
    return ExportColumn(CustomExportColumn{name, rules}, id);
}

// All four parameters are QString, so arguments in the wrong order compile without complaint.
ExportColumn ExportColumn::workflowOutput(const QString &workflowId, const QString &workflowName,
                                          const QString &headerOverride, const QString &id)
{
    return ExportColumn(WorkflowOutputExportColumn{workflowId, workflowName, headerOverride}, id);
}

// Indexed like ColumnAction::typeName: the array follows the order of the alternatives in Kind,
// and the same texts are the tags that fromJson compares.
QString ExportColumn::kindName() const
{
    static const char *const names[] = {"builtin", "custom", "workflow_output"};
    return QLatin1String(names[kind.index()]);
}

ExportColumn ExportColumn::fromJson(const Json &json)
{
    recordjson::requireObject(json, "column");
    // The tag of a column is "kind"; "type" is a separate key that names the scan property of a
    // built-in column.
    const std::string kindTag = requiredTag(json, "kind", "column");
    ExportColumn column;
    if (kindTag == "builtin") {
        // The id is read inside each known branch, so a column with an unknown kind is reported as
        // such even if its id is missing as well.
        column.id = recordjson::requiredId(json, "column");
        column.kind = BuiltInExportColumn{
            .type = recordjson::enumeration(json, "type", BuiltInColumnType::rawValue,
                                            &builtInColumnTypeFromName),
            .headerOverride = recordjson::text(json, "headerOverride", QString())};
    } else if (kindTag == "custom") {
        column.id = recordjson::requiredId(json, "column");
        CustomExportColumn custom{.name = recordjson::text(json, "name", QStringLiteral("Custom")),
                                  .rules = {}};
        // Without an array to read, the column simply keeps its empty rule list.
        if (const Json *rules = recordjson::array(json, "rules")) {
            for (const Json &rule : *rules) {
                custom.rules.append(ColumnRule::fromJson(rule));
            }
        }
        column.kind = std::move(custom);
    } else if (kindTag == "workflow_output") {
        column.id = recordjson::requiredId(json, "column");
        column.kind = WorkflowOutputExportColumn{
            .workflowId = recordjson::text(json, "workflowId", QString()),
            .workflowName = recordjson::text(json, "workflowName", QString()),
            .headerOverride = recordjson::text(json, "headerOverride", QString())};
    } else {
        throw std::runtime_error("Unknown column kind: " + kindTag);
    }
    return column;
}

Json ExportColumn::toJson() const
{
    Json j = Json::object();
    j["kind"] = kindName();
    j["id"] = id;
    if (const auto *c = std::get_if<BuiltInExportColumn>(&kind)) {
        j["type"] = enumName(c->type);
        j["headerOverride"] = c->headerOverride;
    } else if (const auto *c = std::get_if<CustomExportColumn>(&kind)) {
        j["name"] = c->name;
        Json rules = Json::array();
        for (const ColumnRule &rule : c->rules) {
            rules.push_back(rule.toJson());
        }
        // The list is moved because it isn't used again, which spares a deep copy of all nested
        // rules.
        j["rules"] = std::move(rules);
    } else if (const auto *c = std::get_if<WorkflowOutputExportColumn>(&kind)) {
        j["workflowId"] = c->workflowId;
        j["workflowName"] = c->workflowName;
        j["headerOverride"] = c->headerOverride;
    }
    return j;
}

// ---- ExportConfig ---------------------------------------------------------------

ExportConfig::ExportConfig(const QString &name, const QList<ExportColumn> &columns,
                           ExportFormat format, const QString &id)
    : id(idOrNew(id)), name(name), format(format), columns(columns)
{
}

ExportConfig ExportConfig::fromJson(const Json &json)
{
    recordjson::requireObject(json, "export configuration");
    ExportConfig config;
    config.id = recordjson::requiredId(json, "export configuration");
    config.name = recordjson::text(json, "name", QStringLiteral("Export"));
    // The function pointer tells the generic reader how to turn the stored name into an
    // ExportFormat.
    config.format =
        recordjson::enumeration(json, "format", ExportFormat::csv, &exportFormatFromName);
    if (const Json *columns = recordjson::array(json, "columns")) {
        for (const Json &column : *columns) {
            config.columns.append(ExportColumn::fromJson(column));
        }
    }
    return config;
}

Json ExportConfig::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    j["format"] = enumName(format);
    Json list = Json::array();
    // The column order in the array is the order in the configuration, and fromJson restores it by
    // appending.
    for (const ExportColumn &column : columns) {
        list.push_back(column.toJson());
    }
    j["columns"] = std::move(list);
    return j;
}

QList<ExportConfig> ExportConfig::defaultConfigs()
{
    // A lambda rather than one shared list, because each call builds new columns. Two
    // configurations with two columns each thus get four distinct column ids; copying one list
    // would repeat the same two ids in both.
    const auto columns = [] {
        return QList<ExportColumn>{ExportColumn::builtIn(BuiltInColumnType::rawValue),
                                   ExportColumn::builtIn(BuiltInColumnType::scanCount)};
    };
    return {ExportConfig(QStringLiteral("Default CSV"), columns(), ExportFormat::csv),
            ExportConfig(QStringLiteral("Default Excel"), columns(), ExportFormat::excel)};
}

// ---- localized labels -----------------------------------------------------------

QString localizedBuiltInColumnDefaultHeader(const AppLocalizations &l10n, BuiltInColumnType type)
{
    // No default label, so compilers that check enum switches can warn when an enumerator has no
    // case. The empty text after the switch is reached only by a value outside the enum.
    switch (type) {
    case BuiltInColumnType::rawValue:
        return l10n.videzerExportColumnHeaderBarcode();
    case BuiltInColumnType::symbology:
        return l10n.videzerExportColumnHeaderSymbology();
    case BuiltInColumnType::deviceName:
        return l10n.videzerExportColumnHeaderDevice();
    case BuiltInColumnType::scanCount:
        return l10n.videzerExportColumnHeaderCount();
    case BuiltInColumnType::scannedAt:
        return l10n.videzerExportColumnHeaderScannedAt();
    case BuiltInColumnType::scannedDate:
        return l10n.videzerExportColumnHeaderScanDate();
    case BuiltInColumnType::scannedTime:
        return l10n.videzerExportColumnHeaderScanTime();
    }
    return QString();
}

QString localizedColumnActionTypeLabel(const AppLocalizations &l10n, const ColumnAction &action)
{
    if (std::holds_alternative<SetLiteralColumnAction>(action.kind)) {
        return l10n.videzerExportColumnTypeSetLiteral();
    }
    if (std::holds_alternative<UseFieldColumnAction>(action.kind)) {
        return l10n.videzerExportColumnTypeUseField();
    }
    if (std::holds_alternative<TransformColumnAction>(action.kind)) {
        // The workflow category label, which is English in every language.
        return QStringLiteral("TRANSFORM");
    }
    // Whatever the checks above didn't match ends here, at present only UseWorkflowOutputAction. A
    // new alternative needs its own check, or it would silently carry this badge.
    return l10n.videzerExportBadgeWorkflowOutput();
}
