/*
 * Pins down the export configuration record: how it is read from and written to JSON, how it is
 * copied, which ids new records get, and the texts shown for it. Two parameterised suites drive
 * fromJson(), one with documents that must be read with defaults filled in and one with documents
 * that must be refused. richConfig() builds a record with each kind of column, and the copy and id
 * tests rely on its layout. The remaining tests cover the default configurations and the headers,
 * badges and captions.
 */
#include "records/export_config.h"

#include "l10n/app_localizations.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QRegularExpression>
#include <QSet>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Comparing dumped text instead of parsed values makes key order and left-out keys count. dump()
// without an indent gives the compact form the expected strings use.
std::string roundTrip(const char *text)
{
    return ExportConfig::fromJson(Json::parse(text)).toJson().dump();
}

// The name becomes part of the test name, so it must be unique within its suite and hold just
// letters, digits or underscores.
struct ReadCase {
    const char *name;
    const char *stored;
    const char *written; // compact JSON after reading and writing back
};

class ExportConfigRead : public ::testing::TestWithParam<ReadCase> {};

// Traced for BuiltInFields: the stored column lists headerOverride first and kind last, and the
// written one has kind, id, type, headerOverride. The spaces around When come through untouched.
TEST_P(ExportConfigRead, AppliesDefaultsAndWritesEveryKeyInOrder)
{
    EXPECT_EQ(roundTrip(GetParam().stored), GetParam().written);
}

// A missing or null value gives the default, while an empty text is a value: a null name becomes
// Export, but an empty name stays empty. Unknown words for a format, built-in type, field or
// operation fall back too, and leave their neighbours alone: the operation reverse becomes
// uppercase and keeps param1 p. Unknown keys such as extra are dropped on writing. Missing rule
// conditions are written as null, which is not the same as a group without items.
INSTANTIATE_TEST_SUITE_P(
    Documents, ExportConfigRead,
    ::
        testing::
            Values(ReadCase{"OnlyId", R"({"id":"c"})",
                            R"({"id":"c","name":"Export","format":"csv","columns":[]})"},
                   ReadCase{"NullsAreMissing",
                            R"({"id":"c","name":null,"format":null,"columns":null})",
                            R"({"id":"c","name":"Export","format":"csv","columns":[]})"},
                   ReadCase{"FormatInOtherCaseIsCsv", R"({"id":"c","name":"N","format":"CSV"})",
                            R"({"id":"c","name":"N","format":"csv","columns":[]})"},
                   ReadCase{"UnknownFormatIsCsv", R"({"id":"c","name":"N","format":"pdf"})",
                            R"({"id":"c","name":"N","format":"csv","columns":[]})"},
                   ReadCase{
                       "KnownFormats",
                       R"({"id":"c","name":"","format":"googleSheets","columns":[],"extra":[1]})",
                       R"({"id":"c","name":"","format":"googleSheets","columns":[]})"},
                   ReadCase{
                       "BuiltInUnknownType",
                       R"({"id":"c","format":"excel","columns":[{"kind":"builtin","id":"b","type":"colour"}]})",
                       R"({"id":"c","name":"Export","format":"excel","columns":[{"kind":"builtin","id":"b","type":"rawValue","headerOverride":""}]})"},
                   ReadCase{
                       "BuiltInFields",
                       R"({"id":"c","columns":[{"headerOverride":" When ","type":"scannedTime","id":"b","kind":"builtin"}]})",
                       R"({"id":"c","name":"Export","format":"csv","columns":[{"kind":"builtin","id":"b","type":"scannedTime","headerOverride":" When "}]})"},
                   ReadCase{
                       "CustomWithOnlyKindAndId",
                       R"({"id":"c","columns":[{"kind":"custom","id":"x"}]})",
                       R"({"id":"c","name":"Export","format":"csv","columns":[{"kind":"custom","id":"x","name":"Custom","rules":[]}]})"},
                   ReadCase{
                       "WorkflowOutputDefaults",
                       R"({"id":"c","columns":[{"kind":"workflow_output","id":"w"}]})",
                       R"({"id":"c","name":"Export","format":"csv","columns":[{"kind":"workflow_output","id":"w","workflowId":"","workflowName":"","headerOverride":""}]})"},
                   ReadCase{
                       "AlwaysRuleWithoutActions",
                       R"({"id":"c","columns":[{"kind":"custom","id":"x","name":"N","rules":[{"id":"r","conditions":null,"actions":[]}]}]})",
                       R"({"id":"c","name":"Export","format":"csv","columns":[{"kind":"custom","id":"x","name":"N","rules":[{"id":"r","conditions":null,"actions":[]}]}]})"},
                   ReadCase{
                       "ActionDefaults",
                       R"({"id":"c","columns":[{"kind":"custom","id":"x","rules":[{"id":"r","actions":[
                      {"type":"set_literal","id":"a1"},
                      {"type":"use_field","id":"a2","field":"barcode"},
                      {"type":"transform","id":"a3","operation":"reverse","param1":"p"},
                      {"type":"use_workflow_output","id":"a4"}]}]}]})",
                       R"({"id":"c","name":"Export","format":"csv","columns":[{"kind":"custom","id":"x","name":"Custom","rules":[{"id":"r","conditions":null,"actions":[{"type":"set_literal","id":"a1","literal":""},{"type":"use_field","id":"a2","field":"rawValue"},{"type":"transform","id":"a3","operation":"uppercase","param1":"p","param2":""},{"type":"use_workflow_output","id":"a4","workflowId":"","workflowName":""}]}]}]})"},
                   ReadCase{
                       "EverythingSet",
                       R"({"id":"c","name":"Q3: in/out?","format":"excel","columns":[{"kind":"custom","id":"x","name":"Code","rules":[{"id":"r","conditions":{"logic":"or","items":[{"kind":"condition","field":"symbology","operator":"startsWith","value":"EAN"},{"logic":"and","items":[]}]},"actions":[{"type":"use_field","id":"a","field":"scanCount"},{"type":"transform","id":"t","operation":"replace","param1":"a","param2":"b"},{"type":"use_workflow_output","id":"u","workflowId":"wf","workflowName":"Flow"},{"type":"set_literal","id":"s","literal":"ä,\"q\""}]}]},{"kind":"workflow_output","id":"w","workflowId":"wf","workflowName":"Flow","headerOverride":"H"}]})", R"({"id":"c","name":"Q3: in/out?","format":"excel","columns":[{"kind":"custom","id":"x","name":"Code","rules":[{"id":"r","conditions":{"logic":"or","items":[{"kind":"condition","field":"symbology","operator":"startsWith","value":"EAN"},{"logic":"and","items":[]}]},"actions":[{"type":"use_field","id":"a","field":"scanCount"},{"type":"transform","id":"t","operation":"replace","param1":"a","param2":"b"},{"type":"use_workflow_output","id":"u","workflowId":"wf","workflowName":"Flow"},{"type":"set_literal","id":"s","literal":"ä,\"q\""}]}]},{"kind":"workflow_output","id":"w","workflowId":"wf","workflowName":"Flow","headerOverride":"H"}]})"}),
    [](const auto &info) { return std::string(info.param.name); });

struct ErrorCase {
    const char *name;
    const char *stored;
    const char *message; // exact text, or empty when only the failure matters
};

class ExportConfigUnreadable : public ::testing::TestWithParam<ErrorCase> {};

// A document is refused rather than read in part: in UnknownKind the first column is readable, yet
// the second one makes fromJson() throw.
TEST_P(ExportConfigUnreadable, FailsAsAWhole)
{
    // The exceptions of nlohmann/json do not derive from std::runtime_error, so one escaping from
    // fromJson() would pass this handler and fail the test.
    try {
        ExportConfig::fromJson(Json::parse(GetParam().stored));
        ADD_FAILURE() << "read without error";
    } catch (const std::runtime_error &error) {
        // An empty message starts with the terminating zero, which skips the comparison; the throw
        // itself is then the whole check.
        if (*GetParam().message) {
            EXPECT_STREQ(error.what(), GetParam().message);
        }
    }
}

// Column kinds and action types get no fallback, unlike the format and field words above: Custom
// with a capital is an unknown kind, and the error quotes the word as stored. Ids are required on
// the configuration and on its columns, rules and actions. An absent list is accepted, but a value
// of the wrong type, such as an object for columns or a number for name, is an error and not a
// default.
INSTANTIATE_TEST_SUITE_P(
    Documents, ExportConfigUnreadable,
    ::testing::Values(
        ErrorCase{"NotAnObject", R"([])", ""}, ErrorCase{"NoId", R"({"name":"N"})", ""},
        ErrorCase{"IdNotText", R"({"id":5})", ""},
        ErrorCase{"ColumnsNotList", R"({"id":"c","columns":{}})", ""},
        ErrorCase{"ColumnNotObject", R"({"id":"c","columns":[5]})", ""},
        ErrorCase{"UnknownKind",
                  R"({"id":"c","columns":[{"kind":"builtin","id":"a"},{"kind":"fancy","id":"b"}]})",
                  "Unknown column kind: fancy"},
        ErrorCase{"KindInOtherCase", R"({"id":"c","columns":[{"kind":"Custom","id":"b"}]})",
                  "Unknown column kind: Custom"},
        ErrorCase{"KindMissing", R"({"id":"c","columns":[{"id":"b"}]})", ""},
        ErrorCase{"ColumnWithoutId", R"({"id":"c","columns":[{"kind":"builtin"}]})", ""},
        ErrorCase{"RulesNotList", R"({"id":"c","columns":[{"kind":"custom","id":"x","rules":3}]})",
                  ""},
        ErrorCase{"RuleWithoutId",
                  R"({"id":"c","columns":[{"kind":"custom","id":"x","rules":[{"actions":[]}]}]})",
                  ""},
        ErrorCase{
            "ConditionsNotObject",
            R"({"id":"c","columns":[{"kind":"custom","id":"x","rules":[{"id":"r","conditions":"always"}]}]})",
            ""},
        ErrorCase{
            "UnknownActionType",
            R"({"id":"c","columns":[{"kind":"custom","id":"x","rules":[{"id":"r","actions":[{"type":"jump","id":"a"}]}]}]})",
            "Unknown column action type: jump"},
        ErrorCase{
            "ActionWithoutId",
            R"({"id":"c","columns":[{"kind":"custom","id":"x","rules":[{"id":"r","actions":[{"type":"set_literal"}]}]}]})",
            ""},
        ErrorCase{"TextOfWrongType", R"({"id":"c","name":7})", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// Holds one column of each kind, with the custom one at index 1, and in it one rule with two
// actions. The tests below reach in by these indices and count the ids, so a change here needs a
// change there.
ExportConfig richConfig()
{
    ConditionGroup group;
    group.items.append(
        {ScanCondition{ConditionField::deviceName, ConditionOperator::contains, u"Zebra"_s}});
    const ColumnRule rule(
        group, {ColumnAction(UseFieldColumnAction{ScanField::rawValue}),
                ColumnAction(TransformColumnAction{ManipulateOp::append, u"-X"_s, QString()})});
    return ExportConfig(u"Rich"_s,
                        {ExportColumn::builtIn(BuiltInColumnType::scannedAt, u"When"_s),
                         ExportColumn::custom(u"Code"_s, {rule}),
                         ExportColumn::workflowOutput(u"wf"_s, u"Flow"_s)},
                        ExportFormat::excel);
}

// Editing the copy at several depths and then comparing the source's JSON with the text taken
// beforehand reveals any part the two still share.
TEST(ExportConfigCopy, KeepsIdsAndSharesNothingWithItsSource)
{
    const ExportConfig source = richConfig();
    const std::string before = source.toJson().dump();
    ExportConfig copy = source.deepCopy();
    EXPECT_EQ(copy, source);

    // This reference points into copy.columns, so the edits through it must come before
    // removeFirst() changes that list.
    auto &custom = std::get<CustomExportColumn>(copy.columns[1].kind);
    std::get<ScanCondition>(custom.rules[0].conditions->items[0].node).value = u"Other"_s;
    custom.rules[0].actions.removeLast();
    copy.columns.removeFirst();
    copy.name = u"Changed"_s;
    EXPECT_EQ(source.toJson().dump(), before);

    // A rule can be copied by itself too; clearing the conditions of the copy must leave the one
    // condition of the original.
    const ColumnRule rule = std::get<CustomExportColumn>(source.columns[1].kind).rules[0];
    ColumnRule ruleCopy = rule.deepCopy();
    EXPECT_EQ(ruleCopy.id, rule.id);
    ruleCopy.conditions->items.clear();
    EXPECT_EQ(rule.conditions->items.size(), 1);
}

TEST(ExportConfigCreate, NewRecordsGetFreshVersion4Ids)
{
    // The third group starts with 4, the version, and the fourth with 8, 9, a or b, the variant.
    // Letters must be lower case and braces are not accepted.
    static const QRegularExpression uuid(
        u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s);
    const ExportConfig config = richConfig();
    const auto &rule = std::get<CustomExportColumn>(config.columns[1].kind).rules[0];
    QSet<QString> ids{config.id, rule.id, rule.actions[0].id, rule.actions[1].id};
    for (const ExportColumn &column : config.columns) {
        ids.insert(column.id);
    }
    // One configuration, three columns, one rule and two actions make seven; a shared id would
    // shrink the set.
    EXPECT_EQ(ids.size(), 7);
    for (const QString &id : ids) {
        EXPECT_TRUE(uuid.match(id).hasMatch()) << id.toStdString();
    }
    // An id passed in is kept as it is, even when it is not a UUID.
    EXPECT_EQ(ExportColumn::builtIn(BuiltInColumnType::rawValue, {}, u"given"_s).id, u"given"_s);
}

TEST(ExportConfigDefaults, DefaultCsvAndDefaultExcelWithFreshIds)
{
    const QList<ExportConfig> a = ExportConfig::defaultConfigs();
    const QList<ExportConfig> b = ExportConfig::defaultConfigs();
    ASSERT_EQ(a.size(), 2);
    EXPECT_EQ(a[0].name, u"Default CSV"_s);
    EXPECT_EQ(a[0].format, ExportFormat::csv);
    EXPECT_EQ(a[1].name, u"Default Excel"_s);
    EXPECT_EQ(a[1].format, ExportFormat::excel);
    QSet<QString> ids;
    for (const QList<ExportConfig> *list : {&a, &b}) {
        for (const ExportConfig &config : *list) {
            ids.insert(config.id);
            ASSERT_EQ(config.columns.size(), 2);
            // Compares the kind alone, because the column ids differ from call to call.
            EXPECT_EQ(config.columns[0].kind,
                      ExportColumn::Kind(BuiltInExportColumn{BuiltInColumnType::rawValue, {}}));
            EXPECT_EQ(config.columns[1].kind,
                      ExportColumn::Kind(BuiltInExportColumn{BuiltInColumnType::scanCount, {}}));
            for (const ExportColumn &column : config.columns) {
                ids.insert(column.id);
            }
        }
    }
    // Two calls, two configurations each, and three ids per configuration (its own and two for
    // columns) make twelve. Fewer would mean that ids repeat within a call or between calls.
    EXPECT_EQ(ids.size(), 12);
}

TEST(ExportConfigLabels, EnglishHeaderHintsAreTheFixedExportHeaders)
{
    const AppLocalizations &en = lookupAppLocalizations(u"en");
    const AppLocalizations &de = lookupAppLocalizations(u"de");
    const QStringList english = {u"Barcode"_s,    u"Symbology"_s, u"Device"_s,   u"Count"_s,
                                 u"Scanned At"_s, u"Scan Date"_s, u"Scan Time"_s};
    // The enumerator's number indexes the list, so the enum has to keep this order: rawValue is 0
    // and gives Barcode, scannedTime is 6 and gives Scan Time. English hints must equal the fixed
    // headers, while for German it is enough that a text exists.
    for (BuiltInColumnType type : kBuiltInColumnTypes) {
        SCOPED_TRACE(enumName(type).toStdString());
        EXPECT_EQ(localizedBuiltInColumnDefaultHeader(en, type), builtInColumnHeader(type));
        EXPECT_EQ(builtInColumnHeader(type), english.at(static_cast<int>(type)));
        EXPECT_FALSE(localizedBuiltInColumnDefaultHeader(de, type).isEmpty());
    }
    // Default-constructed actions are enough here, since the badge is expected to follow from the
    // kind of action alone.
    const QList<std::pair<ColumnAction, QString>> badges = {
        {ColumnAction(SetLiteralColumnAction{}), u"SET LITERAL"_s},
        {ColumnAction(UseFieldColumnAction{}), u"USE FIELD"_s},
        {ColumnAction(TransformColumnAction{}), u"TRANSFORM"_s},
        {ColumnAction(UseWorkflowOutputAction{}), u"WORKFLOW OUTPUT"_s}};
    for (const auto &[action, badge] : badges) {
        EXPECT_EQ(localizedColumnActionTypeLabel(en, action), badge);
    }
    EXPECT_EQ(localizedColumnActionTypeLabel(de, ColumnAction(TransformColumnAction{})),
              u"TRANSFORM"_s);
    EXPECT_EQ(formatCaption(ExportFormat::csv), u"CSV (.csv)"_s);
    EXPECT_EQ(formatCaption(ExportFormat::excel), u"Excel (.xlsx)"_s);
    EXPECT_EQ(formatCaption(ExportFormat::googleSheets), u"Google Sheets"_s);
}

} // namespace
