/*
 * Checks how a tile configuration is built, read from JSON, written back, copied, filtered and
 * labelled. The default configuration is the yardstick: expectDefaultShape() holds a configuration
 * against one table, and the tests for defaults, for unreadable text and for copying all go
 * through it. Two parameterised suites draw the line between text that is discarded as a whole,
 * which gives the defaults, and text that is accepted with its gaps filled in. The tests share
 * only constants, so they do not depend on the order they run in.
 */
#include "records/tile_config.h"

#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

// The third group has to start with 4 (the version) and the fourth with 8, 9, a or b (the
// variant), so a UUID of another version fails. Upper-case digits and braces fail too.
const QRegularExpression kUuidV4(
    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

// There is no id here: ids are fresh on each call, so they can be matched by pattern but not
// listed.
struct Expected {
    bool builtIn;
    TileBuiltInField type;
    bool visible;
    bool copyable;
};

// Rows are compared by index, so their order is part of the expectation. Only the raw value is
// copyable and only the scan count starts hidden; the test of visibleFields() counts on the
// latter.
const Expected kDefaultShape[] = {
    {true, TileBuiltInField::rawValue, true, true},
    {true, TileBuiltInField::symbology, true, false},
    {true, TileBuiltInField::timestamp, true, false},
    {true, TileBuiltInField::deviceName, true, false},
    {true, TileBuiltInField::scanCount, false, false},
};

// An ASSERT in here returns from this function only, so a calling test goes on after the failure.
void expectDefaultShape(const TileConfig &config)
{
    // Fatal, because the loop reads at(0) to at(4) whatever the size is.
    ASSERT_EQ(config.fields.size(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const TileField &f = config.fields.at(i);
        // Fatal as well: the next line dereferences what asBuiltIn() gives, so the kind has to be
        // settled first.
        ASSERT_TRUE(f.isBuiltIn());
        EXPECT_EQ(f.asBuiltIn()->type, kDefaultShape[i].type);
        EXPECT_EQ(f.visible, kDefaultShape[i].visible);
        EXPECT_EQ(f.copyable, kDefaultShape[i].copyable);
        EXPECT_TRUE(kUuidV4.match(f.id).hasMatch()) << f.id.toStdString();
    }
}

// Two calls give 2 × 5 fields. An id that was constant, or shared by both calls, would fold into
// one entry of the set and leave fewer than 10.
TEST(TileConfigDefaults, FiveBuiltInLinesWithFreshIdsOnEveryCall)
{
    const TileConfig a = TileConfig::defaults();
    const TileConfig b = TileConfig::defaults();
    expectDefaultShape(a);
    QSet<QString> ids;
    for (const TileConfig *c : {&a, &b}) {
        for (const TileField &f : c->fields) {
            ids.insert(f.id);
        }
    }
    EXPECT_EQ(ids.size(), 10);
}

// Any flaw anywhere in the text discards all of it.
class TileConfigUnreadable : public ::testing::TestWithParam<const char *> {};

// An id such as "a" taken over from the text would fail the UUID pattern, so this also shows that
// no field of the flawed text survives.
TEST_P(TileConfigUnreadable, GivesTheFiveDefaultFields)
{
    expectDefaultShape(TileConfig::fromJsonString(QString::fromUtf8(GetParam())));
}

// The texts go from no JSON object at all, through a fields value that is no list, to entries with
// a missing or mistyped key, and end with one that is cut off. The pair with "builtin" and
// "Builtin" shows that one bad entry takes the good one with it and that kinds are case-sensitive.
// A copyable of 1 is a flaw too: numbers do not pass as booleans.
INSTANTIATE_TEST_SUITE_P(
    Texts, TileConfigUnreadable,
    ::testing::Values(
        "", "not json", "[]", "\"fields\"", "{\"fields\": 3}", "{\"fields\": {}}",
        "{\"fields\": [5]}", "{\"fields\": [{\"id\": \"a\", \"type\": \"rawValue\"}]}",
        "{\"fields\": [{\"kind\": \"other\", \"id\": \"a\"}]}",
        "{\"fields\": [{\"kind\": \"builtin\", \"id\": \"a\"}, {\"kind\": \"Builtin\", \"id\": "
        "\"b\"}]}",
        "{\"fields\": [{\"kind\": \"builtin\"}]}",
        "{\"fields\": [{\"kind\": \"builtin\", \"id\": 7}]}",
        "{\"fields\": [{\"kind\": \"builtin\", \"id\": \"a\", \"visible\": \"yes\"}]}",
        "{\"fields\": [{\"kind\": \"builtin\", \"id\": \"a\", \"copyable\": 1}]}",
        "{\"fields\": [{\"kind\": \"workflow\", \"id\": \"a\", \"name\": 3}]}",
        "{\"fields\": [{\"kind\": \"workflow\", \"id\": \"a\", \"workflowId\": []}]}",
        "{\"fields\": [{\"kind\": \"workflow\"}]}", "{\"fields\": [{\"kind\": 1, \"id\": \"a\"}]}",
        "{\"fields\": []"));

struct TileReadCase {
    // Becomes part of the test name through the lambda at the end of the suite, so it has to be
    // unique and made of letters, digits and underscores.
    const char *name;
    const char *text;
    QList<TileField> expected;
};

class TileConfigRead : public ::testing::TestWithParam<TileReadCase> {};

TEST_P(TileConfigRead, ReadsFieldsAndDefaults)
{
    const TileConfig config = TileConfig::fromJsonString(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(config.fields, GetParam().expected);
}

// These texts are readable, so gaps are filled instead of everything being discarded. A missing
// fields key gives an empty list and not the five defaults. An unknown or wrongly cased type
// becomes rawValue, a missing visible becomes true, a missing copyable false, and unknown keys
// such as "extra" are skipped.
INSTANTIATE_TEST_SUITE_P(
    Texts, TileConfigRead,
    ::testing::Values(
        TileReadCase{"EmptyList", "{\"fields\": []}", {}},
        TileReadCase{"NoFieldsKey", "{\"other\": 1}", {}},
        TileReadCase{"UnknownTypeIsRawValue",
                     "{\"fields\": [{\"kind\": \"builtin\", \"id\": \"a\", \"type\": \"colour\"}]}",
                     {TileField::builtIn(TileBuiltInField::rawValue, true, false, u"a"_s)}},
        TileReadCase{
            "TypeNameIsCaseSensitive",
            "{\"fields\": [{\"kind\": \"builtin\", \"id\": \"a\", \"type\": \"Timestamp\"}]}",
            {TileField::builtIn(TileBuiltInField::rawValue, true, false, u"a"_s)}},
        TileReadCase{
            "BuiltInFlagsAndType",
            "{\"fields\": [{\"kind\": \"builtin\", \"id\": \"a\", \"type\": \"scanCount\", "
            "\"visible\": false, \"copyable\": true, \"extra\": 1}]}",
            {TileField::builtIn(TileBuiltInField::scanCount, false, true, u"a"_s)}},
        TileReadCase{"WorkflowMissingTextsAreEmpty",
                     "{\"fields\": [{\"kind\": \"workflow\", \"id\": \"w\"}]}",
                     {TileField::workflow({}, {}, {}, true, false, u"w"_s)}},
        TileReadCase{"WorkflowAllFields",
                     "{\"fields\": [{\"kind\": \"workflow\", \"id\": \"w\", \"workflowId\": \"x\", "
                     "\"workflowName\": \"Lookup\", \"name\": \"Price\", \"visible\": false, "
                     "\"copyable\": true}, {\"kind\": \"builtin\", \"id\": \"b\", \"type\": "
                     "\"deviceName\"}]}",
                     {TileField::workflow(u"x"_s, u"Lookup"_s, u"Price"_s, false, true, u"w"_s),
                      TileField::builtIn(TileBuiltInField::deviceName, true, false, u"b"_s)}}),
    [](const auto &info) { return std::string(info.param.name); });

struct LabelCase {
    const char *name;
    const char *workflowName;
    const char *expected;
};

class WorkflowTileLabel : public ::testing::TestWithParam<LabelCase> {};

// Only an empty text makes label() move on to the next choice. The row with a single space keeps
// that space, so names are not trimmed first.
TEST_P(WorkflowTileLabel, NameThenWorkflowNameThenCustomField)
{
    // The workflow name comes before the tile's own name here, the other way round than in
    // LabelCase. Both are QStrings, so a swap would still compile.
    const WorkflowTileField field{u"id"_s, QString::fromUtf8(GetParam().workflowName),
                                  QString::fromUtf8(GetParam().name)};
    EXPECT_EQ(field.label(), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Labels, WorkflowTileLabel,
                         ::testing::Values(LabelCase{"Own", "Flow", "Own"},
                                           LabelCase{"", "Flow", "Flow"},
                                           LabelCase{"", "", "Custom field"},
                                           LabelCase{" ", "Flow", " "}));

// Comparing the exact text pins the order of the keys, which a comparison of parsed JSON could
// miss. The quotes in the workflow name test the escaping, and the empty name has to be written as
// "" and not left out.
TEST(TileConfigJson, WritesKeysInOrderAndReadsBackTheSameFields)
{
    TileConfig config;
    config.fields = {
        TileField::builtIn(TileBuiltInField::timestamp, false, true, u"b1"_s),
        TileField::workflow(u"wf"_s, u"Lookup \"price\""_s, QString(), true, false, u"w1"_s),
        TileField::builtIn(TileBuiltInField::symbology, true, false, u"b2"_s),
    };
    const QString text = config.toJsonString();
    EXPECT_EQ(text, u"{\"fields\":[{\"kind\":\"builtin\",\"id\":\"b1\",\"type\":\"timestamp\","
                    "\"visible\":false,\"copyable\":true},{\"kind\":\"workflow\",\"id\":\"w1\","
                    "\"workflowId\":\"wf\",\"workflowName\":\"Lookup \\\"price\\\"\",\"name\":\"\","
                    "\"visible\":true,\"copyable\":false},{\"kind\":\"builtin\",\"id\":\"b2\","
                    "\"type\":\"symbology\",\"visible\":true,\"copyable\":false}]}"_s);
    // Ids like b1 are no UUIDs, yet they come back unchanged: reading does not check their form.
    EXPECT_EQ(TileConfig::fromJsonString(text), config);

    const TileConfig defaults = TileConfig::defaults();
    // Text that could not be read would give new defaults with other ids, so equality shows that
    // it really was read.
    EXPECT_EQ(TileConfig::fromJsonString(defaults.toJsonString()), defaults);
}

// The copy is changed in three ways: a plain member, a value reached through asBuiltIn(), and the
// list itself. Each would show in the source if the two still shared it.
TEST(TileConfigCopy, EditingTheCopyLeavesTheSourceAlone)
{
    const TileConfig source = TileConfig::defaults();
    TileConfig copy = source.deepCopy();
    ASSERT_EQ(copy, source);
    copy.fields[0].visible = false;
    // Field 1 is symbology in the default table, so a shared one would fail there as scanCount.
    copy.fields[1].asBuiltIn()->type = TileBuiltInField::scanCount;
    copy.fields.append(TileField::workflow(u"x"_s, u"X"_s, QString(), true, true));
    expectDefaultShape(source);
    // Field 2 was not edited. Its id shows that a copy keeps the ids and does not draw new ones.
    EXPECT_EQ(copy.fields.at(2).id, source.fields.at(2).id);
}

// The one hidden default is also the last, so the visible fields are 0 to 3 and one index fits
// both lists. Hiding an earlier default would break that comparison.
TEST(TileConfigVisible, KeepsOrderOfVisibleFields)
{
    const TileConfig config = TileConfig::defaults();
    const QList<TileField> visible = config.visibleFields();
    ASSERT_EQ(visible.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(visible.at(i).id, config.fields.at(i).id);
    }
}

// The labels follow kTileBuiltInFields, not the order of the default tile: here the timestamp
// comes last, there it is third.
TEST(TileBuiltInLabel, ComesFromTheCatalogueOfTheLanguage)
{
    const struct {
        const char *language;
        QStringList labels; // in the order of kTileBuiltInFields
    } cases[] = {
        {"en", {u"Barcode"_s, u"Symbology"_s, u"Device"_s, u"Scan count"_s, u"Timestamp"_s}},
        {"de", {u"Barcode"_s, u"Symbologie"_s, u"Gerät"_s, u"Anzahl Scans"_s, u"Zeitstempel"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        const AppLocalizations &l10n = lookupAppLocalizations(QString::fromLatin1(c.language));
        QStringList labels;
        for (TileBuiltInField type : kTileBuiltInFields) {
            labels.append(localizedVidezerTileBuiltInLabel(l10n, type));
        }
        EXPECT_EQ(labels, c.labels);
    }
}

} // namespace
