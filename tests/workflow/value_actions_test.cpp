#include "records/action_error.h"
#include "workflow/template_resolver.h"
#include "workflow/value_actions.h"
#include "workflow_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

ScanEntry valueScan(const QString &raw)
{
    ScanEntry scan;
    scan.id = QStringLiteral("s1");
    scan.rawValue = raw;
    scan.symbology = QStringLiteral("EAN13");
    scan.deviceName = QStringLiteral("Phone A");
    scan.scanCount = 3;
    return scan;
}

struct ManipulateCase {
    const char *name;
    ManipulateOp op;
    QString input;
    QString p1;
    QString p2;
    QString expected;
};

class ManipulateTest : public testing::TestWithParam<ManipulateCase> {};

TEST_P(ManipulateTest, Applies)
{
    const ManipulateCase &c = GetParam();
    EXPECT_EQ(applyManipulate(ManipulateAction{c.op, c.p1, c.p2}, c.input), c.expected);
}

const QString kLetters = QStringLiteral("ABCDEFG");
const QString kNone;

INSTANTIATE_TEST_SUITE_P(
    Values, ManipulateTest,
    testing::Values(
        // Full case mapping: one character may become several.
        ManipulateCase{"upperSharpS", ManipulateOp::uppercase, QStringLiteral("straße"), kNone,
                       kNone, QStringLiteral("STRASSE")},
        ManipulateCase{"upperIsLanguageIndependent", ManipulateOp::uppercase, QStringLiteral("i"),
                       kNone, kNone, QStringLiteral("I")},
        ManipulateCase{"lowerDotlessI", ManipulateOp::lowercase, QStringLiteral("ÄI"), kNone, kNone,
                       QStringLiteral("äi")},
        ManipulateCase{"trimUnicodeSpace", ManipulateOp::trim,
                       QStringLiteral("\u00A0\u2003 a b\t\r\n"), kNone, kNone,
                       QStringLiteral("a b")},
        ManipulateCase{"prepend", ManipulateOp::prepend, QStringLiteral("1"), QStringLiteral("X-"),
                       kNone, QStringLiteral("X-1")},
        ManipulateCase{"append", ManipulateOp::append, QStringLiteral("1"), QStringLiteral("-X"),
                       kNone, QStringLiteral("1-X")},
        ManipulateCase{"removePrefix", ManipulateOp::removePrefix, QStringLiteral("00123"),
                       QStringLiteral("00"), kNone, QStringLiteral("123")},
        ManipulateCase{"removePrefixAbsent", ManipulateOp::removePrefix, QStringLiteral("123"),
                       QStringLiteral("00"), kNone, QStringLiteral("123")},
        ManipulateCase{"removeSuffix", ManipulateOp::removeSuffix, QStringLiteral("X-01"),
                       QStringLiteral("-01"), kNone, QStringLiteral("X")},
        ManipulateCase{"removeSuffixShorter", ManipulateOp::removeSuffix, QStringLiteral("01"),
                       QStringLiteral("-01"), kNone, QStringLiteral("01")},
        ManipulateCase{"removeEmptySuffix", ManipulateOp::removeSuffix, QStringLiteral("ab"), kNone,
                       kNone, QStringLiteral("ab")},
        ManipulateCase{"replaceNoOverlap", ManipulateOp::replace, QStringLiteral("aaaa"),
                       QStringLiteral("aa"), QStringLiteral("b"), QStringLiteral("bb")},
        ManipulateCase{"replaceEmptyFind", ManipulateOp::replace, QStringLiteral("ab"), kNone,
                       QStringLiteral("-"), QStringLiteral("-a-b-")},
        ManipulateCase{"replaceCharTab", ManipulateOp::replaceChar, QStringLiteral("a\tb"),
                       QStringLiteral(" 9 "), QStringLiteral(","), QStringLiteral("a,b")},
        ManipulateCase{"replaceCharSigned", ManipulateOp::replaceChar, QStringLiteral("a b"),
                       QStringLiteral("+32"), QStringLiteral("_"), QStringLiteral("a_b")},
        ManipulateCase{"replaceCharNotNumber", ManipulateOp::replaceChar, QStringLiteral("a\tb"),
                       QStringLiteral("abc"), QStringLiteral(","), QStringLiteral("a\tb")},
        ManipulateCase{"replaceCharAstral", ManipulateOp::replaceChar,
                       QStringLiteral("x\U0001F600y"), QStringLiteral("128512"),
                       QStringLiteral("!"), QStringLiteral("x!y")},
        ManipulateCase{"replaceCharMaximum", ManipulateOp::replaceChar, QStringLiteral("ab"),
                       QStringLiteral("1114111"), QStringLiteral("!"), QStringLiteral("ab")},
        ManipulateCase{"substringRest", ManipulateOp::substring, kLetters, QStringLiteral("3"),
                       kNone, QStringLiteral("CDEFG")},
        ManipulateCase{"substringBlankLength", ManipulateOp::substring, kLetters,
                       QStringLiteral("3"), QStringLiteral("  "), QStringLiteral("CDEFG")},
        ManipulateCase{"substringTwo", ManipulateOp::substring, kLetters, QStringLiteral("3"),
                       QStringLiteral("2"), QStringLiteral("CD")},
        ManipulateCase{"substringZeroStart", ManipulateOp::substring, kLetters, QStringLiteral("0"),
                       QStringLiteral("2"), QStringLiteral("AB")},
        ManipulateCase{"substringPastEnd", ManipulateOp::substring, kLetters, QStringLiteral("9"),
                       kNone, QString()},
        ManipulateCase{"substringBadStart", ManipulateOp::substring, kLetters, QStringLiteral("x"),
                       QStringLiteral("99"), kLetters},
        ManipulateCase{"substringNegativeStart", ManipulateOp::substring, kLetters,
                       QStringLiteral("-5"), kNone, kLetters},
        ManipulateCase{"substringNegativeLength", ManipulateOp::substring, kLetters,
                       QStringLiteral("3"), QStringLiteral("-1"), QString()},
        ManipulateCase{"substringHugeStart", ManipulateOp::substring, kLetters,
                       QStringLiteral("-9223372036854775808"), QStringLiteral("1"),
                       QStringLiteral("A")},
        // Positions count UTF-16 code units, so a surrogate pair is two.
        ManipulateCase{"substringCodeUnits", ManipulateOp::substring, QStringLiteral("\U0001F600x"),
                       QStringLiteral("2"), kNone, QString(QChar(0xDE00)) + u'x'}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Manipulate, CharCodeOutsideUnicodeFails)
{
    for (const char *code : {"1114112", "-1"}) {
        SCOPED_TRACE(code);
        EXPECT_THROW(applyManipulate(ManipulateAction{ManipulateOp::replaceChar,
                                                      QString::fromLatin1(code), QString()},
                                     QStringLiteral("a")),
                     ActionError);
    }
}

TEST(StringEval, OperatorsAndCase)
{
    const struct {
        StringOperator op;
        const char *value;
        const char *operand;
        bool caseSensitive;
        bool expected;
    } cases[] = {
        {StringOperator::isEmpty, "", "anything", false, true},
        {StringOperator::isNotEmpty, "", "", false, false},
        {StringOperator::contains, "xabcx", "ABC", false, true},
        {StringOperator::contains, "xabcx", "ABC", true, false},
        {StringOperator::equals, "STRASSE", "straße", false, false},
        {StringOperator::notContains, "abc", "d", true, true},
        {StringOperator::startsWith, "ABC", "ab", false, true},
        {StringOperator::endsWith, "ABC", "bc", true, false},
        {StringOperator::notEquals, "a", "A", false, false},
        {StringOperator::equals, "EAN13", "[symbology]", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.value) + " " + c.operand);
        const StringEvalAction action{IfConditionField::value, c.op, QString::fromUtf8(c.operand),
                                      c.caseSensitive};
        const ChainContext out = evaluateString(action, {QString::fromUtf8(c.value), {}},
                                                valueScan(QStringLiteral("r")));
        EXPECT_EQ(out.vars.get(QStringLiteral("matched")),
                  c.expected ? QStringLiteral("true") : QStringLiteral("false"));
        EXPECT_EQ(out.data, QString::fromUtf8(c.value));
    }
}

TEST(StringEval, ReadsOutputsAndLeavesInputUntouched)
{
    ChainContext in{QStringLiteral("v"), {}};
    in.vars.set(QStringLiteral("lookupResult"), QStringLiteral("Bolt"));
    const StringEvalAction action{IfConditionField::lookupResult, StringOperator::equals,
                                  QStringLiteral("[lookupResult]"), true};
    const ChainContext out = evaluateString(action, in, valueScan(QStringLiteral("r")));
    EXPECT_EQ(out.vars.get(QStringLiteral("matched")), QStringLiteral("true"));
    EXPECT_FALSE(in.vars.get(QStringLiteral("matched")).has_value());

    // A never-set `matched` reads as "false".
    const StringEvalAction onMatched{IfConditionField::matched, StringOperator::equals,
                                     QStringLiteral("false"), true};
    EXPECT_EQ(
        evaluateString(onMatched, in, valueScan(QString())).vars.get(QStringLiteral("matched")),
        QStringLiteral("true"));
}

TEST(RegexEval, GroupsAndInvalidPatterns)
{
    const struct {
        const char *pattern;
        bool caseSensitive;
        const char *value;
        const char *expected[5]; // matched, group0 … group3
    } cases[] = {
        {R"((\d+)-(\d+))", true, "12-345", {"true", "12-345", "12", "345", ""}},
        {"(", true, "12-345", {"false", "", "", "", ""}},
        {"abc", true, "ABC", {"false", "", "", "", ""}},
        {"abc", false, "xABCx", {"true", "ABC", "", "", ""}},
        {"(a)|(b)", true, "b", {"true", "b", "", "b", ""}},
        {"(a)(b)(c)(d)(e)", true, "abcde", {"true", "abcde", "a", "b", "c"}},
        {"^b", true, "a\nb", {"false", "", "", "", ""}},
        {"a.b", true, "a\nb", {"false", "", "", "", ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        const ChainContext out =
            evaluateRegex(RegexEvalAction{QString::fromUtf8(c.pattern), c.caseSensitive},
                          {QString::fromUtf8(c.value), {}});
        QStringList got;
        for (const char *name : {"matched", "group0", "group1", "group2", "group3"}) {
            got << out.vars.get(QString::fromLatin1(name)).value_or(QStringLiteral("(unset)"));
        }
        QStringList expected;
        for (const char *e : c.expected) {
            expected << QString::fromUtf8(e);
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(out.data, QString::fromUtf8(c.value));
    }
}

TEST(IfCondition, SubjectsAndOperators)
{
    ChainContext c{QStringLiteral("ABC-1"), {}};
    c.vars.set(QStringLiteral("httpResponse"), QStringLiteral("ok"));
    const struct {
        IfConditionField field;
        IfOperator op;
        const char *value;
        bool expected;
    } cases[] = {
        {IfConditionField::value, IfOperator::equals, "ABC-1", true},
        {IfConditionField::value, IfOperator::equals, "abc-1", false},
        {IfConditionField::value, IfOperator::contains, "C-", true},
        {IfConditionField::value, IfOperator::startsWith, "AB", true},
        {IfConditionField::value, IfOperator::endsWith, "-1", true},
        {IfConditionField::value, IfOperator::notEquals, "x", true},
        {IfConditionField::value, IfOperator::matches, "^[A-Z]+-\\d$", true},
        {IfConditionField::value, IfOperator::matches, "[", false},
        {IfConditionField::value, IfOperator::equals, "[value]", false},
        {IfConditionField::matched, IfOperator::equals, "false", true},
        {IfConditionField::lookupResult, IfOperator::equals, "", true},
        {IfConditionField::httpResponse, IfOperator::equals, "ok", true},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.value);
        EXPECT_EQ(evaluateIfCondition({k.field, k.op, QString::fromUtf8(k.value)}, c), k.expected);
    }
}

TEST(ExportGroup, LogicAndNesting)
{
    ScanEntry scan = valueScan(QStringLiteral("4006381333931"));
    const auto group = [](const char *json) { return ConditionGroup::fromJson(Json::parse(json)); };
    const struct {
        const char *json;
        bool expected;
    } cases[] = {
        {R"({"logic":"or","items":[]})", true},
        {R"({"logic":"and","items":[]})", true},
        {R"({"logic":"or","items":[{"kind":"condition","value":"x"}]})", false},
        {R"({"logic":"and","items":[{"kind":"condition","operator":"startsWith","value":"400"},
            {"kind":"condition","field":"symbology","value":"EAN13"}]})",
         true},
        {R"({"logic":"and","items":[{"kind":"condition","field":"deviceName",
            "operator":"contains","value":"phone"}]})",
         false},
        {R"({"logic":"or","items":[{"kind":"condition","value":"nope"},
            {"logic":"and","items":[{"kind":"condition","operator":"endsWith","value":"931"}]}]})",
         true},
        {R"({"logic":"and","items":[{"kind":"condition","operator":"notContains","value":""}]})",
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(matchExportGroup(group(c.json), scan), c.expected);
    }
}

TEST(TemplateResolution, OrderAndOutputs)
{
    ScanEntry scan = valueScan(QStringLiteral("[symbology]"));
    ChainVars vars;
    vars.set(QStringLiteral("matched"), QStringLiteral("true"));
    vars.set(QStringLiteral("lookupResult"), QStringLiteral("[matched]"));
    const struct {
        const char *templateText;
        bool withVars;
        const char *expected;
    } cases[] = {
        // The raw value holds a placeholder that a later step replaces.
        {"[barcode]", false, "EAN13"},
        {"[value]|[rawValue]|[deviceName]|[scanCount]", false, "cur|EAN13|Phone A|3"},
        {"[Value] [unknown", false, "[Value] [unknown"},
        {"[lookupResult]", false, "[lookupResult]"},
        // Outputs are replaced in the order they were set: `matched` came first, so
        // the text that `lookupResult` inserts later stays as it is.
        {"[lookupResult]/[matched]", true, "[matched]/true"},
        {"[httpResponse]", true, "[httpResponse]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.templateText);
        EXPECT_EQ(resolveTemplate(QString::fromUtf8(c.templateText), QStringLiteral("cur"), scan,
                                  c.withVars ? &vars : nullptr),
                  QString::fromUtf8(c.expected));
    }
}

} // namespace
