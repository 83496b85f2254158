/*
 * Evaluates scanned text in two independent ways: applyManipulate rewrites a string by one
 * operation, and matchExportGroup decides whether a scan passes a tree of conditions. Parameters
 * arrive as text and are parsed when used. Both work from their arguments alone and leave them
 * unchanged, so calls do not affect one another.
 */
#include "records/scan_evaluation.h"

#include "records/action_error.h"

#include <algorithm>

namespace {

// A decimal integer with optional sign, white space around it ignored.
std::optional<qint64> parseInteger(const QString &text)
{
    // Text that is empty, not a number or beyond 64 bits gives no value, and the callers choose
    // what that means.
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

QString replaceAll(const QString &s, const QString &find, const QString &with)
{
    if (!find.isEmpty()) {
        return QString(s).replace(find, with);
    }
    // An empty search text matches before every code unit and at the end.
    QString out;
    // Replacing the empty text in "ab" with "-" gives "-a-b-": 2 characters plus 3 insertions, the
    // 5 reserved here.
    out.reserve(s.size() + (s.size() + 1) * with.size());
    for (const QChar c : s) {
        out += with;
        out += c;
    }
    out += with;
    return out;
}

// A code that is not a number leaves the text as it is, while a number outside the Unicode range
// throws.
QString replaceCharCode(const QString &s, const QString &code, const QString &with)
{
    const std::optional<qint64> n = parseInteger(code);
    if (!n) {
        return s;
    }
    if (*n < 0 || *n > 0x10FFFF) {
        throw ActionError(
            QStringLiteral("Character code %1 is outside the range 0 to 1114111").arg(*n));
    }
    const char32_t codePoint = static_cast<char32_t>(*n);
    // A code above 65535 takes two UTF-16 units, so the search goes by string and not by a single
    // QChar. The copy is needed because replace works in place.
    return QString(s).replace(QString::fromUcs4(&codePoint, 1), with);
}

// Positions count from 1. For "ABCDEF", start 3 and count 2 give index 2 and "CD"; start 99 is
// clamped to 7, index 6, and gives an empty text. A blank count takes the rest, but an unreadable
// one counts as 0.
QString substring(const QString &s, const QString &p1, const QString &p2)
{
    const qint64 length = s.size();
    const qint64 start = parseInteger(p1).value_or(1);
    // Clamp before subtracting so extreme inputs cannot overflow.
    const qint64 startIndex = std::clamp<qint64>(start, 1, length + 1) - 1;
    if (p2.trimmed().isEmpty()) {
        return s.mid(startIndex);
    }
    const qint64 count = std::clamp<qint64>(parseInteger(p2).value_or(0), 0, length - startIndex);
    return s.mid(startIndex, count);
}

// Comparisons are case-sensitive. An empty condition value makes contains, startsWith and endsWith
// true for every scan.
bool matchCondition(const ScanCondition &condition, const ScanEntry &scan)
{
    const QString &subject = condition.field == ConditionField::symbology    ? scan.symbology
                             : condition.field == ConditionField::deviceName ? scan.deviceName
                                                                             : scan.rawValue;
    const QString &value = condition.value;
    switch (condition.op) {
    case ConditionOperator::equals:
        return subject == value;
    case ConditionOperator::notEquals:
        return subject != value;
    case ConditionOperator::contains:
        return subject.contains(value);
    case ConditionOperator::notContains:
        return !subject.contains(value);
    case ConditionOperator::startsWith:
        return subject.startsWith(value);
    case ConditionOperator::endsWith:
        return subject.endsWith(value);
    }
    return false;
}

} // namespace

// Just the operation's own parameters are read; the others are ignored. Of the operations,
// replaceChar is the one that throws ActionError here.
QString applyManipulate(const ManipulateAction &action, const QString &s)
{
    const QString &p1 = action.param1;
    switch (action.operation) {
    case ManipulateOp::uppercase:
        return s.toUpper();
    case ManipulateOp::lowercase:
        return s.toLower();
    case ManipulateOp::trim:
        return s.trimmed();
    case ManipulateOp::prepend:
        return p1 + s;
    case ManipulateOp::append:
        return s + p1;
    case ManipulateOp::removePrefix:
        return !p1.isEmpty() && s.startsWith(p1) ? s.mid(p1.size()) : s;
    case ManipulateOp::removeSuffix:
        return !p1.isEmpty() && s.endsWith(p1) ? s.chopped(p1.size()) : s;
    case ManipulateOp::replace:
        return replaceAll(s, p1, action.param2);
    case ManipulateOp::replaceChar:
        return replaceCharCode(s, p1, action.param2);
    case ManipulateOp::substring:
        return substring(s, p1, action.param2);
    }
    return s;
}

bool matchExportGroup(const ConditionGroup &group, const ScanEntry &scan)
{
    // An empty group matches whatever its logic, so an empty group nested in an Or makes that Or
    // true.
    if (group.items.isEmpty()) {
        return true;
    }
    const bool isAnd = group.logic == GroupLogic::and_;
    for (const ConditionItem &item : group.items) {
        const bool matches = std::visit(
            [&scan](const auto &node) {
                using Node = std::decay_t<decltype(node)>;
                if constexpr (std::is_same_v<Node, ScanCondition>) {
                    return matchCondition(node, scan);
                } else {
                    return matchExportGroup(node, scan);
                }
            },
            item.node);
        if (isAnd && !matches) {
            return false;
        }
        if (!isAnd && matches) {
            return true;
        }
    }
    // Reaching the end means no item decided the result: under And all items matched, under Or
    // none did.
    return isAnd;
}
