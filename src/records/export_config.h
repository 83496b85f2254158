#pragma once

#include "core/base/json_util.h"
#include "records/conditions.h"
#include "records/workflow_enums.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <variant>

class AppLocalizations;

// The output of an export configuration, in display order.
enum class ExportFormat { csv, excel, googleSheets };
inline constexpr std::array<ExportFormat, 3> kExportFormats = {
    ExportFormat::csv, ExportFormat::excel, ExportFormat::googleSheets};

// The scan property a built-in column shows, in display order.
enum class BuiltInColumnType {
    rawValue,
    symbology,
    deviceName,
    scanCount,
    scannedAt,
    scannedDate,
    scannedTime
};
inline constexpr std::array<BuiltInColumnType, 7> kBuiltInColumnTypes = {
    BuiltInColumnType::rawValue,   BuiltInColumnType::symbology, BuiltInColumnType::deviceName,
    BuiltInColumnType::scanCount,  BuiltInColumnType::scannedAt, BuiltInColumnType::scannedDate,
    BuiltInColumnType::scannedTime};

// The scan property a use-field action reads, in display order.
enum class ScanField { rawValue, symbology, deviceName, scanCount };
inline constexpr std::array<ScanField, 4> kScanFields = {
    ScanField::rawValue, ScanField::symbology, ScanField::deviceName, ScanField::scanCount};

QString enumName(ExportFormat value);
QString enumName(BuiltInColumnType value);
QString enumName(ScanField value);
// Exact, case-sensitive lookup by name; no match gives nothing.
std::optional<ExportFormat> exportFormatFromName(const QString &name);
std::optional<BuiltInColumnType> builtInColumnTypeFromName(const QString &name);
std::optional<ScanField> scanFieldFromName(const QString &name);

// "CSV (.csv)", "Excel (.xlsx)", "Google Sheets"; the same in every language.
QString formatCaption(ExportFormat format);
// The header an export writes for a built-in column without override ("Barcode", …).
QString builtInColumnHeader(BuiltInColumnType type);

// ---- column actions: each step sets the running cell value -----------------------

struct SetLiteralColumnAction {
    QString literal;
    bool operator==(const SetLiteralColumnAction &) const = default;
};

struct UseFieldColumnAction {
    ScanField field = ScanField::rawValue;
    bool operator==(const UseFieldColumnAction &) const = default;
};

struct TransformColumnAction {
    ManipulateOp operation = ManipulateOp::uppercase;
    QString param1;
    QString param2;
    bool operator==(const TransformColumnAction &) const = default;
};

struct UseWorkflowOutputAction {
    QString workflowId;
    QString workflowName;
    bool operator==(const UseWorkflowOutputAction &) const = default;
};

struct ColumnAction {
    using Kind = std::variant<SetLiteralColumnAction, UseFieldColumnAction, TransformColumnAction,
                              UseWorkflowOutputAction>;

    QString id;
    Kind kind;

    ColumnAction() = default;
    // An empty id is replaced by a fresh UUID.
    explicit ColumnAction(Kind kind, const QString &id = QString());

    // "set_literal", "use_field", "transform" or "use_workflow_output".
    QString typeName() const;

    // Throws std::runtime_error; an unknown type gives
    // "Unknown column action type: <type>".
    static ColumnAction fromJson(const Json &json);
    Json toJson() const;

    bool operator==(const ColumnAction &) const = default;
};

// ---- rules of a custom column ------------------------------------------------------

struct ColumnRule {
    QString id;
    std::optional<ConditionGroup> conditions; // absent: the rule always applies
    QList<ColumnAction> actions;

    ColumnRule() = default;
    explicit ColumnRule(std::optional<ConditionGroup> conditions, QList<ColumnAction> actions = {},
                        const QString &id = QString());

    static ColumnRule fromJson(const Json &json);
    Json toJson() const;
    // Records are values: a copy shares nothing with its source and keeps the ids.
    ColumnRule deepCopy() const { return *this; }

    bool operator==(const ColumnRule &) const = default;
};

// ---- columns --------------------------------------------------------------------

struct BuiltInExportColumn {
    BuiltInColumnType type = BuiltInColumnType::rawValue;
    QString headerOverride;
    bool operator==(const BuiltInExportColumn &) const = default;
};

struct CustomExportColumn {
    QString name; // the column's header
    QList<ColumnRule> rules;
    bool operator==(const CustomExportColumn &) const = default;
};

struct WorkflowOutputExportColumn {
    QString workflowId;
    QString workflowName; // the workflow's name when it was chosen
    QString headerOverride;
    bool operator==(const WorkflowOutputExportColumn &) const = default;
};

struct ExportColumn {
    using Kind = std::variant<BuiltInExportColumn, CustomExportColumn, WorkflowOutputExportColumn>;

    QString id;
    Kind kind;

    ExportColumn() = default;
    // An empty id is replaced by a fresh UUID.
    explicit ExportColumn(Kind kind, const QString &id = QString());

    static ExportColumn builtIn(BuiltInColumnType type, const QString &headerOverride = QString(),
                                const QString &id = QString());
    static ExportColumn custom(const QString &name, const QList<ColumnRule> &rules = {},
                               const QString &id = QString());
    static ExportColumn workflowOutput(const QString &workflowId, const QString &workflowName,
                                       const QString &headerOverride = QString(),
                                       const QString &id = QString());

    // "builtin", "custom" or "workflow_output".
    QString kindName() const;

    // Throws std::runtime_error; an unknown kind gives "Unknown column kind: <kind>".
    static ExportColumn fromJson(const Json &json);
    Json toJson() const;

    bool operator==(const ExportColumn &) const = default;
};

// ---- configurations ---------------------------------------------------------------

// How the scans of a batch become a table and in which format it is written.
struct ExportConfig {
    QString id;
    QString name;
    ExportFormat format = ExportFormat::csv;
    QList<ExportColumn> columns;

    ExportConfig() = default;
    // An empty id is replaced by a fresh UUID.
    ExportConfig(const QString &name, const QList<ExportColumn> &columns,
                 ExportFormat format = ExportFormat::csv, const QString &id = QString());

    // Throws std::runtime_error with the decoding error's text; nothing is read
    // partially.
    static ExportConfig fromJson(const Json &json);
    Json toJson() const;
    // Records are values: a copy shares nothing with its source and keeps the ids.
    ExportConfig deepCopy() const { return *this; }

    // "Default CSV" and "Default Excel", each with built-in rawValue and scanCount
    // columns, all with fresh ids.
    static QList<ExportConfig> defaultConfigs();

    bool operator==(const ExportConfig &) const = default;
};

// The localized header hint of a built-in column without override.
QString localizedBuiltInColumnDefaultHeader(const AppLocalizations &l10n, BuiltInColumnType type);
// The badge of an action card ("SET LITERAL", "USE FIELD", "TRANSFORM", "WORKFLOW OUTPUT").
QString localizedColumnActionTypeLabel(const AppLocalizations &l10n, const ColumnAction &action);
