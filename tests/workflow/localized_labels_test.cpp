/*
 * Compares the localized labels and hints with the texts kept in the record tables. English has to
 * agree with them, so a change to a text on one side only makes a test fail. For German it is
 * enough that one label differs from the English text and that another is not empty.
 */
#include "l10n/app_localizations.h"
#include "records/localized_labels.h"
#include "workflow_test_support.h"

#include <gtest/gtest.h>

namespace {

const AppLocalizations &english()
{
    return lookupAppLocalizations(u"en");
}

// In English the localized texts are the record tables' own texts, apart from the
// delay, whose localized label has no duration.
TEST(LocalizedLabels, EnglishMatchesTheRecordTexts)
{
    EXPECT_EQ(localizedRuleActionLabel(english(), RuleAction(DelayAction{})),
              QStringLiteral("Delay"));
    // The window action is listed with both values of its flag, in case its label depends on it.
    // The manipulate action is absent because its label follows the operation, which the next loop
    // covers.
    const QList<RuleAction> actions{
        RuleAction(SendKeystrokesAction{}),
        RuleAction(SendToWindowAction{true}),
        RuleAction(SendToWindowAction{false}),
        RuleAction(CopyToClipboardAction{}),
        RuleAction(BeepAction{}),
        RuleAction(PlaySoundAction{}),
        RuleAction(ToastNotificationAction{}),
        RuleAction(StringEvalAction{}),
        RuleAction(RegexEvalAction{}),
        RuleAction(IfAction{}),
        RuleAction(AppendToFileAction{}),
        RuleAction(AppendToCsvAction{}),
        RuleAction(AppendToExcelAction{}),
        RuleAction(DatabaseInsertAction{}),
        RuleAction(HttpRequestAction{}),
        RuleAction(TcpSendAction{}),
        RuleAction(SendEmailAction{}),
        RuleAction(RunExecutableAction{}),
        RuleAction(SerialPortSendAction{}),
        RuleAction(CsvLookupAction{}),
        RuleAction(DatabaseLookupAction{}),
    };
    for (const RuleAction &action : actions) {
        SCOPED_TRACE(action.type().toStdString());
        EXPECT_EQ(localizedRuleActionLabel(english(), action), action.label());
    }
    // Walking the table itself brings an operation added there under test without a change here.
    for (const ManipulateOpInfo &info : kManipulateOps) {
        SCOPED_TRACE(info.name);
        EXPECT_EQ(
            localizedRuleActionLabel(english(), RuleAction(ManipulateAction{info.op, {}, {}})),
            label(info.op));
        EXPECT_EQ(localizedManipulateOpLabel(english(), info.op), label(info.op));
        EXPECT_EQ(localizedManipulateOpHint(english(), info.op), hint(info.op));
        EXPECT_EQ(localizedManipulateOpParam1Label(english(), info.op), param1Label(info.op));
        EXPECT_EQ(localizedManipulateOpParam2Label(english(), info.op), param2Label(info.op));
    }
    // Counts from 0 to the last operator, which relies on consecutive values with isNotEmpty at
    // the end. An operator added behind it would not be checked until this bound is moved.
    for (int i = 0; i <= static_cast<int>(StringOperator::isNotEmpty); ++i) {
        const auto op = static_cast<StringOperator>(i);
        EXPECT_EQ(localizedStringOperatorLabel(english(), op), label(op));
    }
    // The same holds here, with matches as the last value.
    for (int i = 0; i <= static_cast<int>(IfOperator::matches); ++i) {
        const auto op = static_cast<IfOperator>(i);
        EXPECT_EQ(localizedIfOperatorLabel(english(), op), label(op));
    }
}

TEST(LocalizedLabels, OtherLanguagesTranslate)
{
    const AppLocalizations &german = lookupAppLocalizations(u"de");
    // Compared with the English text and not with a German one, so the translation can be reworded
    // freely.
    EXPECT_NE(localizedRuleActionLabel(german, RuleAction(CsvLookupAction{})),
              QStringLiteral("CSV lookup"));
    EXPECT_FALSE(localizedManipulateOpLabel(german, ManipulateOp::trim).isEmpty());
}

} // namespace
