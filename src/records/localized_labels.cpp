/*
 * Picks the translated interface text for workflow actions, manipulate operations and comparison
 * operators. Actions are variants and are resolved by a visitor, while the enums are resolved by
 * switches. A manipulate action connects the two: its label is that of its operation. The
 * functions keep no state and take the language solely from the AppLocalizations object passed in.
 * Where a switch finds no case, the result is either the label helper's text for the value or an
 * empty text.
 */
#include "records/localized_labels.h"

#include "l10n/app_localizations.h"

namespace {

// Visitor with one overload per kind of action. std::visit must be able to call it for each
// alternative, so an action type added to the variant without a usable overload here stops the
// build instead of showing a blank label.
struct ActionLabel {
    // Held by reference, so a visitor must not outlive the localizations object. The one use below
    // creates it as a temporary that ends with the visit.
    const AppLocalizations &l;

    QString operator()(const SendKeystrokesAction &) const
    {
        return l.workflowActionsSendKeystrokes();
    }
    // One of the two overloads that look into the action: the same action type has two labels,
    // depending on whether a newline is appended.
    QString operator()(const SendToWindowAction &a) const
    {
        return a.appendNewline ? l.workflowActionsSendToWindowWithEnter()
                               : l.workflowActionsSendToWindow();
    }
    QString operator()(const CopyToClipboardAction &) const
    {
        return l.workflowActionsCopyToClipboard();
    }
    QString operator()(const BeepAction &) const { return l.workflowActionsBeep(); }
    QString operator()(const PlaySoundAction &) const { return l.workflowActionsPlaySound(); }
    QString operator()(const ToastNotificationAction &) const
    {
        return l.workflowActionsToastNotification();
    }
    // Names the concrete operation instead of a general term, so an action set to trim is labelled
    // with the trim text.
    QString operator()(const ManipulateAction &a) const
    {
        return localizedManipulateOpLabel(l, a.operation);
    }
    QString operator()(const StringEvalAction &) const { return l.workflowActionsStringEval(); }
    QString operator()(const RegexEvalAction &) const { return l.workflowActionsRegexEval(); }
    QString operator()(const IfAction &) const { return l.workflowActionsIf(); }
    QString operator()(const DelayAction &) const { return l.workflowActionsDelay(); }
    QString operator()(const AppendToFileAction &) const { return l.workflowActionsAppendToFile(); }
    QString operator()(const AppendToCsvAction &) const { return l.workflowActionsAppendToCsv(); }
    QString operator()(const AppendToExcelAction &) const
    {
        return l.workflowActionsAppendToExcel();
    }
    QString operator()(const DatabaseInsertAction &) const
    {
        return l.workflowActionsDatabaseInsert();
    }
    QString operator()(const HttpRequestAction &) const { return l.workflowActionsHttpRequest(); }
    QString operator()(const TcpSendAction &) const { return l.workflowActionsTcpSend(); }
    QString operator()(const SendEmailAction &) const { return l.workflowActionsSendEmail(); }
    QString operator()(const RunExecutableAction &) const
    {
        return l.workflowActionsRunExecutable();
    }
    QString operator()(const SerialPortSendAction &) const
    {
        return l.workflowActionsSerialPortSend();
    }
    QString operator()(const CsvLookupAction &) const { return l.workflowActionsCsvLookup(); }
    QString operator()(const DatabaseLookupAction &) const
    {
        return l.workflowActionsDatabaseLookup();
    }
};

} // namespace

// Overload resolution on the alternative held in action.kind chooses the label, so the order of
// the alternatives plays no role.
QString localizedRuleActionLabel(const AppLocalizations &l10n, const RuleAction &action)
{
    return std::visit(ActionLabel{l10n}, action.kind);
}

QString localizedManipulateOpLabel(const AppLocalizations &l, ManipulateOp op)
{
    // Each case returns and there is no default, which lets compilers that check enum switches
    // warn about a new operation without a translation. The fallback after the switch serves only
    // values not listed.
    switch (op) {
    case ManipulateOp::uppercase:
        return l.workflowManipulateUppercase();
    case ManipulateOp::lowercase:
        return l.workflowManipulateLowercase();
    case ManipulateOp::trim:
        return l.workflowManipulateTrim();
    case ManipulateOp::prepend:
        return l.workflowManipulatePrepend();
    case ManipulateOp::append:
        return l.workflowManipulateAppend();
    case ManipulateOp::removePrefix:
        return l.workflowManipulateRemovePrefix();
    case ManipulateOp::removeSuffix:
        return l.workflowManipulateRemoveSuffix();
    case ManipulateOp::replace:
        return l.workflowManipulateReplace();
    case ManipulateOp::replaceChar:
        return l.workflowManipulateReplaceChar();
    case ManipulateOp::substring:
        return l.workflowManipulateSubstring();
    }
    return label(op);
}

QString localizedManipulateOpHint(const AppLocalizations &l, ManipulateOp op)
{
    switch (op) {
    case ManipulateOp::uppercase:
        return l.workflowManipulateHintUppercase();
    case ManipulateOp::lowercase:
        return l.workflowManipulateHintLowercase();
    case ManipulateOp::trim:
        return l.workflowManipulateHintTrim();
    case ManipulateOp::prepend:
        return l.workflowManipulateHintPrepend();
    case ManipulateOp::append:
        return l.workflowManipulateHintAppend();
    case ManipulateOp::removePrefix:
        return l.workflowManipulateHintRemovePrefix();
    case ManipulateOp::removeSuffix:
        return l.workflowManipulateHintRemoveSuffix();
    case ManipulateOp::replace:
        return l.workflowManipulateHintReplace();
    case ManipulateOp::replaceChar:
        return l.workflowManipulateHintReplaceChar();
    // Substring has no hint and gives an empty text on purpose of this case, so callers must be
    // ready for an empty result from a valid operation.
    case ManipulateOp::substring:
        return QString();
    }
    return QString();
}

QString localizedManipulateOpParam1Label(const AppLocalizations &l, ManipulateOp op)
{
    switch (op) {
    // These three operations share one general label, so the result doesn't tell whether an
    // operation uses its first parameter.
    case ManipulateOp::uppercase:
    case ManipulateOp::lowercase:
    case ManipulateOp::trim:
        return l.workflowManipulateParam1Default();
    case ManipulateOp::prepend:
        return l.workflowManipulateParam1Prepend();
    case ManipulateOp::append:
        return l.workflowManipulateParam1Append();
    case ManipulateOp::removePrefix:
        return l.workflowManipulateParam1RemovePrefix();
    case ManipulateOp::removeSuffix:
        return l.workflowManipulateParam1RemoveSuffix();
    // For replace, the first parameter is the text to find and the second its replacement;
    // replaceChar labels its first parameter as a character code but shares the second label.
    case ManipulateOp::replace:
        return l.workflowManipulateParam1Find();
    case ManipulateOp::replaceChar:
        return l.workflowManipulateParam1CharCode();
    case ManipulateOp::substring:
        return l.workflowManipulateParam1StartPos();
    }
    return param1Label(op);
}

QString localizedManipulateOpParam2Label(const AppLocalizations &l, ManipulateOp op)
{
    switch (op) {
    case ManipulateOp::replace:
    case ManipulateOp::replaceChar:
        return l.workflowManipulateParam2Replace();
    case ManipulateOp::substring:
        return l.workflowManipulateParam2SubstringLength();
    // Operations without a label for a second parameter end here with an empty text. Because of
    // the default, a new operation gets that empty text with no compiler warning, unlike in the
    // switches above.
    default:
        return QString();
    }
}

// Shares five texts with localizedStringOperatorLabel, from equals to endsWith, so changing one of
// those translations affects both lists. The regex match exists only here.
QString localizedIfOperatorLabel(const AppLocalizations &l, IfOperator op)
{
    switch (op) {
    case IfOperator::equals:
        return l.workflowStringOpEquals();
    case IfOperator::notEquals:
        return l.workflowStringOpNotEquals();
    case IfOperator::contains:
        return l.workflowStringOpContains();
    case IfOperator::startsWith:
        return l.workflowStringOpStartsWith();
    case IfOperator::endsWith:
        return l.workflowStringOpEndsWith();
    case IfOperator::matches:
        return l.workflowStringOpMatchesRegex();
    }
    return label(op);
}

// StringOperator is a separate enum from IfOperator: it adds notContains, isEmpty and isNotEmpty
// and has no regex match, so the two switches can't be merged or their values cast into each
// other.
QString localizedStringOperatorLabel(const AppLocalizations &l, StringOperator op)
{
    switch (op) {
    case StringOperator::equals:
        return l.workflowStringOpEquals();
    case StringOperator::notEquals:
        return l.workflowStringOpNotEquals();
    case StringOperator::contains:
        return l.workflowStringOpContains();
    case StringOperator::notContains:
        return l.workflowStringOpNotContains();
    case StringOperator::startsWith:
        return l.workflowStringOpStartsWith();
    case StringOperator::endsWith:
        return l.workflowStringOpEndsWith();
    case StringOperator::isEmpty:
        return l.workflowStringOpIsEmpty();
    case StringOperator::isNotEmpty:
        return l.workflowStringOpIsNotEmpty();
    }
    return label(op);
}
