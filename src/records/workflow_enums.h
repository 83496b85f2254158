#pragma once

#include <QString>

#include <array>
#include <optional>

// Enumerations of the workflow model. Each is stored in JSON by its name and read
// back by exact name; the tables below keep names and display texts in order.

enum class SpecialKey {
    tab,
    enter,
    escape,
    backspace,
    del,
    space,
    home,
    end,
    pageUp,
    pageDown,
    arrowUp,
    arrowDown,
    arrowLeft,
    arrowRight,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12
};

struct SpecialKeyInfo {
    SpecialKey key;
    const char *name;
    const char *label;
    int macKeyCode;
    int windowsKeyCode;
};

enum class ManipulateOp {
    uppercase,
    lowercase,
    trim,
    prepend,
    append,
    removePrefix,
    removeSuffix,
    replace,
    replaceChar,
    substring
};

struct ManipulateOpInfo {
    ManipulateOp op;
    const char *name;
    const char *label;
    const char *param1Label;
    const char *param2Label; // empty when the operation takes no second parameter
    const char *hint;        // empty when the operation has no hint
};

enum class StringOperator {
    equals,
    notEquals,
    contains,
    notContains,
    startsWith,
    endsWith,
    isEmpty,
    isNotEmpty
};

enum class IfConditionField { value, matched, lookupResult, httpResponse };

enum class IfOperator { equals, notEquals, contains, startsWith, endsWith, matches };

enum class ConditionField { rawValue, symbology, deviceName };

enum class ConditionOperator { equals, notEquals, contains, notContains, startsWith, endsWith };

enum class GroupLogic { and_, or_ };

// Name and label tables, in declaration order.
extern const std::array<SpecialKeyInfo, 26> kSpecialKeys;
extern const std::array<ManipulateOpInfo, 10> kManipulateOps;

const SpecialKeyInfo &specialKeyInfo(SpecialKey key);
const ManipulateOpInfo &manipulateOpInfo(ManipulateOp op);

QString enumName(SpecialKey value);
QString enumName(ManipulateOp value);
QString enumName(StringOperator value);
QString enumName(IfConditionField value);
QString enumName(IfOperator value);
QString enumName(ConditionField value);
QString enumName(ConditionOperator value);
QString enumName(GroupLogic value);

// Exact, case-sensitive lookup by name; no match gives nothing.
std::optional<SpecialKey> specialKeyFromName(const QString &name);
std::optional<ManipulateOp> manipulateOpFromName(const QString &name);
std::optional<StringOperator> stringOperatorFromName(const QString &name);
std::optional<IfConditionField> ifConditionFieldFromName(const QString &name);
std::optional<IfOperator> ifOperatorFromName(const QString &name);
std::optional<ConditionField> conditionFieldFromName(const QString &name);
std::optional<ConditionOperator> conditionOperatorFromName(const QString &name);
std::optional<GroupLogic> groupLogicFromName(const QString &name);

// English display texts.
QString label(SpecialKey key);
QString label(ManipulateOp op);
QString param1Label(ManipulateOp op);
QString param2Label(ManipulateOp op);
QString hint(ManipulateOp op);
QString label(StringOperator op);
QString label(IfOperator op);
