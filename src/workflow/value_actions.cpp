#include "workflow/value_actions.h"

#include "workflow/template_resolver.h"

#include <QHash>
#include <QPair>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Compiling a pattern costs far more than matching it, and a workflow uses the
// same few patterns on every scan; compiled patterns are kept per thread.
QRegularExpression compiled(const QString &pattern, QRegularExpression::PatternOptions options)
{
    thread_local QHash<QPair<QString, int>, QRegularExpression> cache;
    const QPair<QString, int> key{pattern, static_cast<int>(options)};
    if (const auto it = cache.constFind(key); it != cache.cend()) {
        return *it;
    }
    if (cache.size() >= 256) {
        cache.clear();
    }
    return *cache.insert(key, QRegularExpression(pattern, options));
}

bool compare(StringOperator op, const QString &subject, const QString &operand)
{
    switch (op) {
    case StringOperator::equals:
        return subject == operand;
    case StringOperator::notEquals:
        return subject != operand;
    case StringOperator::contains:
        return subject.contains(operand);
    case StringOperator::notContains:
        return !subject.contains(operand);
    case StringOperator::startsWith:
        return subject.startsWith(operand);
    case StringOperator::endsWith:
        return subject.endsWith(operand);
    case StringOperator::isEmpty:
        return subject.isEmpty();
    case StringOperator::isNotEmpty:
        return !subject.isEmpty();
    }
    return false;
}

QString subjectOf(IfConditionField field, const ChainContext &context)
{
    switch (field) {
    case IfConditionField::value:
        return context.data;
    case IfConditionField::matched:
        return context.vars.value(outputs::matched(), QStringLiteral("false"));
    case IfConditionField::lookupResult:
        return context.vars.value(outputs::lookupResult(), QString());
    case IfConditionField::httpResponse:
        return context.vars.value(outputs::httpResponse(), QString());
    }
    return context.data;
}

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

ChainContext evaluateString(const StringEvalAction &action, const ChainContext &context,
                            const ScanEntry &scan)
{
    QString subject = subjectOf(action.field, context);
    QString operand = resolveTemplate(action.operand, context.data, scan, &context.vars);
    if (!action.caseSensitive) {
        subject = subject.toLower();
        operand = operand.toLower();
    }
    return context.withVar(outputs::matched(), boolText(compare(action.op, subject, operand)));
}

ChainContext evaluateRegex(const RegexEvalAction &action, const ChainContext &context)
{
    const QRegularExpression re =
        compiled(action.pattern, action.caseSensitive ? QRegularExpression::NoPatternOption
                                                      : QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match =
        re.isValid() ? re.match(context.data) : QRegularExpressionMatch();
    const bool matched = re.isValid() && match.hasMatch();
    ChainContext next = context.withVar(outputs::matched(), boolText(matched));
    for (int group = 0; group <= 3; ++group) {
        next.vars.set(QStringLiteral("group%1").arg(group),
                      matched ? match.captured(group) : QString());
    }
    return next;
}

bool evaluateIfCondition(const IfCondition &condition, const ChainContext &context)
{
    const QString subject = subjectOf(condition.field, context);
    const QString &value = condition.value;
    switch (condition.op) {
    case IfOperator::equals:
        return subject == value;
    case IfOperator::notEquals:
        return subject != value;
    case IfOperator::contains:
        return subject.contains(value);
    case IfOperator::startsWith:
        return subject.startsWith(value);
    case IfOperator::endsWith:
        return subject.endsWith(value);
    case IfOperator::matches: {
        const QRegularExpression re = compiled(value, QRegularExpression::NoPatternOption);
        return re.isValid() && re.match(subject).hasMatch();
    }
    }
    return false;
}
