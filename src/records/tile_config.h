#pragma once

#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <variant>

class AppLocalizations;

// The scan properties a tile line can show, in display order.
enum class TileBuiltInField { rawValue, symbology, deviceName, scanCount, timestamp };

inline constexpr std::array<TileBuiltInField, 5> kTileBuiltInFields = {
    TileBuiltInField::rawValue, TileBuiltInField::symbology, TileBuiltInField::deviceName,
    TileBuiltInField::scanCount, TileBuiltInField::timestamp};

QString enumName(TileBuiltInField value);
// Exact, case-sensitive lookup by name; no match gives nothing.
std::optional<TileBuiltInField> tileBuiltInFieldFromName(const QString &name);

// A line showing one built-in property of the scan.
struct BuiltInTileField {
    TileBuiltInField type = TileBuiltInField::rawValue;

    bool operator==(const BuiltInTileField &) const = default;
};

// A line showing the output a workflow produced for the scan.
struct WorkflowTileField {
    QString workflowId;   // "" when none chosen
    QString workflowName; // remembered so the line still reads well once the workflow is gone
    QString name;         // the user's own label; "" for none

    // name, else workflowName, else "Custom field".
    QString label() const;

    bool operator==(const WorkflowTileField &) const = default;
};

// One line of a scan tile: the parts every line has plus the kind-specific part.
struct TileField {
    QString id;
    bool visible = true;
    bool copyable = false;
    std::variant<BuiltInTileField, WorkflowTileField> kind;

    // A new field; an empty id is replaced by a fresh UUID.
    static TileField builtIn(TileBuiltInField type, bool visible, bool copyable,
                             const QString &id = QString());
    static TileField workflow(const QString &workflowId, const QString &workflowName,
                              const QString &name, bool visible, bool copyable,
                              const QString &id = QString());

    bool isBuiltIn() const { return std::holds_alternative<BuiltInTileField>(kind); }
    const BuiltInTileField *asBuiltIn() const { return std::get_if<BuiltInTileField>(&kind); }
    BuiltInTileField *asBuiltIn() { return std::get_if<BuiltInTileField>(&kind); }
    const WorkflowTileField *asWorkflow() const { return std::get_if<WorkflowTileField>(&kind); }
    WorkflowTileField *asWorkflow() { return std::get_if<WorkflowTileField>(&kind); }

    bool operator==(const TileField &) const = default;
};

// Which lines a scan tile shows, in order, and which of them offer a copy button.
struct TileConfig {
    QList<TileField> fields;

    // The five standard lines, each with a new id on every call.
    static QList<TileField> _defaultFields();
    static TileConfig defaults();

    // Never fails: text that does not decode completely gives the defaults.
    static TileConfig fromJsonString(const QString &text);
    QString toJsonString() const;

    // Fields are values, so a copy is already independent of its source.
    TileConfig deepCopy() const { return *this; }

    QList<TileField> visibleFields() const;

    bool operator==(const TileConfig &) const = default;
};

// The localized label of a built-in line ("Barcode", "Symbology", …).
QString localizedVidezerTileBuiltInLabel(const AppLocalizations &localizations,
                                         TileBuiltInField type);
