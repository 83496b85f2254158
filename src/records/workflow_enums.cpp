/*
 * Holds the names and display texts of the workflow enums and converts between enumerators and
 * names. Each enum has one table whose row positions equal the enumerator values; enumName indexes
 * that table and the FromName functions search it, so both directions agree. Two small templates,
 * findByName and entryAt, do the work for all eight enums, and the public functions merely pair an
 * enum with its table.
 */
#include "records/workflow_enums.h"

#include <algorithm>
#include <iterator>

// Row order must follow SpecialKey, because lookups go by position and do not read the key column.
// SpecialKey::escape has value 2, so it takes the third row, with codes 53 for macOS and 27 for
// Windows. The size is fixed at 26: a forgotten row would still compile, shift the later ones and
// leave a zeroed entry with a null name at the end.
const std::array<SpecialKeyInfo, 26> kSpecialKeys = {{
    {SpecialKey::tab, "tab", "Tab", 48, 9},
    {SpecialKey::enter, "enter", "Enter", 36, 13},
    {SpecialKey::escape, "escape", "Escape", 53, 27},
    {SpecialKey::backspace, "backspace", "Backspace", 51, 8},
    {SpecialKey::del, "delete", "Delete", 117, 46},
    {SpecialKey::space, "space", "Space", 49, 32},
    {SpecialKey::home, "home", "Home", 115, 36},
    {SpecialKey::end, "end", "End", 119, 35},
    {SpecialKey::pageUp, "pageUp", "Page Up", 116, 33},
    {SpecialKey::pageDown, "pageDown", "Page Down", 121, 34},
    {SpecialKey::arrowUp, "arrowUp", "Arrow Up", 126, 38},
    {SpecialKey::arrowDown, "arrowDown", "Arrow Down", 125, 40},
    {SpecialKey::arrowLeft, "arrowLeft", "Arrow Left", 123, 37},
    {SpecialKey::arrowRight, "arrowRight", "Arrow Right", 124, 39},
    {SpecialKey::f1, "f1", "F1", 122, 112},
    {SpecialKey::f2, "f2", "F2", 120, 113},
    {SpecialKey::f3, "f3", "F3", 99, 114},
    {SpecialKey::f4, "f4", "F4", 118, 115},
    {SpecialKey::f5, "f5", "F5", 96, 116},
    {SpecialKey::f6, "f6", "F6", 97, 117},
    {SpecialKey::f7, "f7", "F7", 98, 118},
    {SpecialKey::f8, "f8", "F8", 100, 119},
    {SpecialKey::f9, "f9", "F9", 101, 120},
    {SpecialKey::f10, "f10", "F10", 109, 121},
    {SpecialKey::f11, "f11", "F11", 103, 122},
    {SpecialKey::f12, "f12", "F12", 111, 123},
}};

// Position counts here too: ManipulateOp::replace is 7 and must stay the eighth row. The second
// column is the stored name, so changing it breaks the lookup of saved actions, while the texts
// after it are for display only.
const std::array<ManipulateOpInfo, 10> kManipulateOps = {{
    {ManipulateOp::uppercase, "uppercase", "Uppercase", "Value", "",
     "Converts all characters to uppercase."},
    {ManipulateOp::lowercase, "lowercase", "Lowercase", "Value", "",
     "Converts all characters to lowercase."},
    {ManipulateOp::trim, "trim", "Trim whitespace", "Value", "",
     "Removes leading and trailing whitespace."},
    {ManipulateOp::prepend, "prepend", "Prepend text", "Text to prepend", "",
     "Adds text before the barcode value."},
    {ManipulateOp::append, "append", "Append text", "Text to append", "",
     "Adds text after the barcode value."},
    {ManipulateOp::removePrefix, "removePrefix", "Remove prefix", "Prefix to remove", "",
     "Removes the prefix if the value starts with it."},
    {ManipulateOp::removeSuffix, "removeSuffix", "Remove suffix", "Suffix to remove", "",
     "Removes the suffix if the value ends with it."},
    {ManipulateOp::replace, "replace", "Find & replace", "Find", "Replace with",
     "Replaces all occurrences of the search text with the replacement."},
    {ManipulateOp::replaceChar, "replaceChar", "Find & replace by char code",
     "Char code to find (decimal)", "Replace with",
     "Enter the decimal ASCII / Unicode code point of the character to find (e.g. 13 = CR, "
     "10 = LF, 9 = Tab, 32 = Space). All occurrences are replaced with the text in \"Replace "
     "with\"."},
    {ManipulateOp::substring, "substring", "Substring", "Start position",
     "Length (leave blank for rest)", ""},
}};

namespace {

// For enums whose entries need a display text beside the stored name but no further data.
struct NameLabel {
    const char *name;
    const char *label;
};

// Follows StringOperator, which has its own numbering: startsWith is 4 here but 3 in kIfOperators,
// since IfOperator has no notContains. The two tables therefore cannot be merged or swapped.
constexpr NameLabel kStringOperators[] = {
    {"equals", "equals"},          {"notEquals", "does not equal"},
    {"contains", "contains"},      {"notContains", "does not contain"},
    {"startsWith", "starts with"}, {"endsWith", "ends with"},
    {"isEmpty", "is empty"},       {"isNotEmpty", "is not empty"},
};

constexpr NameLabel kIfOperators[] = {
    {"equals", "equals"},          {"notEquals", "does not equal"}, {"contains", "contains"},
    {"startsWith", "starts with"}, {"endsWith", "ends with"},       {"matches", "matches regex"},
};

// The enums below have no label function, so plain names are enough. Their order must match the
// enum as well.
constexpr const char *kIfConditionFields[] = {"value", "matched", "lookupResult", "httpResponse"};
constexpr const char *kConditionFields[] = {"rawValue", "symbology", "deviceName"};
constexpr const char *kConditionOperators[] = {"equals",      "notEquals",  "contains",
                                               "notContains", "startsWith", "endsWith"};
// The stored names are the plain words; the enumerators are and_ and or_ because and and or are
// reserved in C++.
constexpr const char *kGroupLogics[] = {"and", "or"};

// These overloads give the templates below one way to read a name from every table type. They must
// stay above the templates: for a plain const char * entry, only overloads declared before the
// template are found.
const char *nameOf(const NameLabel &entry)
{
    return entry.name;
}
const char *nameOf(const char *entry)
{
    return entry;
}
const char *nameOf(const SpecialKeyInfo &entry)
{
    return entry.name;
}
const char *nameOf(const ManipulateOpInfo &entry)
{
    return entry.name;
}

// E is named by the caller and Table is deduced. The result is the row's index cast to E, not a
// value stored in the row: "or" misses row 0 of kGroupLogics, matches row 1 and returns
// GroupLogic::or_. If a name occurred twice, the first row would win.
template <typename E, typename Table>
std::optional<E> findByName(const Table &table, const QString &name)
{
    int index = 0;
    for (const auto &entry : table) {
        if (name == QLatin1String(nameOf(entry))) {
            return static_cast<E>(index);
        }
        ++index;
    }
    return std::nullopt;
}

// Enumerators index their table; the clamp keeps a corrupt value inside it.
template <typename Table, typename E> const auto &entryAt(const Table &table, E value)
{
    // For GroupLogic the last index is 1, so a value of 99 yields "or". A negative value becomes a
    // huge size_t and also ends at the last row. std::size covers both the std::array and the
    // plain array tables.
    return table[std::min(static_cast<std::size_t>(value), std::size(table) - 1)];
}

// Nothing makes the compiler check that the table belongs to the enum, so each caller below has to
// pair them correctly.
template <typename E, typename Table> QString nameIn(const Table &table, E value)
{
    return QLatin1String(nameOf(entryAt(table, value)));
}

} // namespace

// The reference points into the static table, so callers may keep it.
const SpecialKeyInfo &specialKeyInfo(SpecialKey key)
{
    return entryAt(kSpecialKeys, key);
}

const ManipulateOpInfo &manipulateOpInfo(ManipulateOp op)
{
    return entryAt(kManipulateOps, op);
}

QString enumName(SpecialKey value)
{
    return nameIn(kSpecialKeys, value);
}
QString enumName(ManipulateOp value)
{
    return nameIn(kManipulateOps, value);
}
QString enumName(StringOperator value)
{
    return nameIn(kStringOperators, value);
}
QString enumName(IfConditionField value)
{
    return nameIn(kIfConditionFields, value);
}
QString enumName(IfOperator value)
{
    return nameIn(kIfOperators, value);
}
QString enumName(ConditionField value)
{
    return nameIn(kConditionFields, value);
}
QString enumName(ConditionOperator value)
{
    return nameIn(kConditionOperators, value);
}
QString enumName(GroupLogic value)
{
    return nameIn(kGroupLogics, value);
}

// Each lookup from here on must use the same table as the enumName overload of its enum, or stored
// names would read back as different values.
std::optional<SpecialKey> specialKeyFromName(const QString &name)
{
    return findByName<SpecialKey>(kSpecialKeys, name);
}
std::optional<ManipulateOp> manipulateOpFromName(const QString &name)
{
    return findByName<ManipulateOp>(kManipulateOps, name);
}
std::optional<StringOperator> stringOperatorFromName(const QString &name)
{
    return findByName<StringOperator>(kStringOperators, name);
}
std::optional<IfConditionField> ifConditionFieldFromName(const QString &name)
{
    return findByName<IfConditionField>(kIfConditionFields, name);
}
std::optional<IfOperator> ifOperatorFromName(const QString &name)
{
    return findByName<IfOperator>(kIfOperators, name);
}
std::optional<ConditionField> conditionFieldFromName(const QString &name)
{
    return findByName<ConditionField>(kConditionFields, name);
}
std::optional<ConditionOperator> conditionOperatorFromName(const QString &name)
{
    return findByName<ConditionOperator>(kConditionOperators, name);
}
std::optional<GroupLogic> groupLogicFromName(const QString &name)
{
    return findByName<GroupLogic>(kGroupLogics, name);
}

// Key and operator labels are read as Latin-1, so a label with characters beyond ASCII would come
// out garbled. The manipulation texts below are decoded as UTF-8 and may contain them.
QString label(SpecialKey key)
{
    return QLatin1String(specialKeyInfo(key).label);
}
QString label(ManipulateOp op)
{
    return QString::fromUtf8(manipulateOpInfo(op).label);
}
QString param1Label(ManipulateOp op)
{
    return QString::fromUtf8(manipulateOpInfo(op).param1Label);
}
QString param2Label(ManipulateOp op)
{
    return QString::fromUtf8(manipulateOpInfo(op).param2Label);
}
QString hint(ManipulateOp op)
{
    return QString::fromUtf8(manipulateOpInfo(op).hint);
}
// Operators have no public info function, so their label is taken straight from the table, with
// the same clamping.
QString label(StringOperator op)
{
    return QLatin1String(entryAt(kStringOperators, op).label);
}
QString label(IfOperator op)
{
    return QLatin1String(entryAt(kIfOperators, op).label);
}
