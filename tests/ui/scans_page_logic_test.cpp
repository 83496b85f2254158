/*
 * Checks the two parts of the scans page that need no widgets: the state that holds the selected
 * batch and the ticked scans, and the functions that turn a scan into the text lines of its tile.
 * The state tests feed it closes, clamps and ticks and read back the index and the set of ids. The
 * line tests build a scan, settings and a tile configuration, resolve them and compare text,
 * emphasis and copy text. Times and single-line texts are checked on their own at the end.
 */
#include "ui/scans/scans_page_state.h"
#include "ui/scans/tile_lines.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// ---- page state -----------------------------------------------------------------

struct CloseCase {
    const char *name;
    // Number of batches before the close; one fewer is left after it.
    int batches;
    int selected;
    int closed;
    // Index selected afterwards, or -1 when no batch is left.
    int expected;
};

class BatchClosing : public testing::TestWithParam<CloseCase> {};

TEST_P(BatchClosing, KeepsOrMovesTheSelectedBatch)
{
    const CloseCase &c = GetParam();
    ScansPageState state;
    state.selectBatch(c.selected);
    state.batchClosed(c.closed);
    // Takes the number of batches left. In selected_middle, index 1 would still be valid for the
    // two that remain, so the move to 0 has to come from batchClosed.
    state.clampTo(c.batches - 1);
    EXPECT_EQ(state.selectedBatch(), c.expected);
}

// A close to the left shifts the index so that the same batch stays selected; a close to the right
// changes nothing. Closing the selected batch picks its left neighbour, or the new first one if
// there is none.
INSTANTIATE_TEST_SUITE_P(Cases, BatchClosing,
                         testing::Values(CloseCase{"before_selected", 3, 2, 0, 1},
                                         CloseCase{"after_selected", 3, 0, 2, 0},
                                         CloseCase{"selected_middle", 3, 1, 1, 0},
                                         CloseCase{"selected_first", 3, 0, 0, 0},
                                         CloseCase{"selected_last", 3, 2, 2, 1},
                                         CloseCase{"only_batch", 1, 0, 0, -1}),
                         [](const auto &info) { return std::string(info.param.name); });

// One state object goes through all the steps, so each block starts from what the block before it
// left behind.
TEST(ScansPageState, SelectionRules)
{
    ScansPageState state;
    state.enterSelection(u"a"_s);
    EXPECT_TRUE(state.selectionMode());
    EXPECT_EQ(state.selectedScans(), QSet<QString>{u"a"_s});
    // The set goes from a to a and b, then to b alone: unticking one scan keeps the mode as long
    // as another is ticked.
    state.toggle(u"b"_s);
    state.toggle(u"a"_s);
    EXPECT_TRUE(state.selectionMode());
    state.toggle(u"b"_s); // unticking the last leaves selection mode
    EXPECT_FALSE(state.selectionMode());
    EXPECT_TRUE(state.selectedScans().isEmpty());

    state.enterSelection(u"a"_s);
    state.selectBatch(1); // a tab change leaves too
    EXPECT_FALSE(state.selectionMode());
    EXPECT_EQ(state.selectedBatch(), 1);

    // Index 1 is out of range once a single batch is left, so batch 0 is selected and the ticks,
    // which belonged to the lost batch, are dropped.
    state.enterSelection(u"a"_s);
    state.clampTo(1); // the selected batch disappeared
    EXPECT_EQ(state.selectedBatch(), 0);
    EXPECT_FALSE(state.selectionMode());

    state.enterSelection(u"a"_s);
    state.toggle(u"b"_s);
    // The predicate tells which ids still exist; those it refuses lose their tick.
    state.pruneSelection([](const QString &id) { return id == u"b"_s; });
    EXPECT_EQ(state.selectedScans(), QSet<QString>{u"b"_s});

    // With no batches the index is -1, not 0, so that nothing can be looked up by it.
    state.clampTo(0);
    EXPECT_EQ(state.selectedBatch(), -1);
    state.clampTo(2); // a batch appeared: the last one is shown
    EXPECT_EQ(state.selectedBatch(), 1);
}

// ---- tile lines -----------------------------------------------------------------

const QString kGs = QString(QChar(0x1D));

// One scan with its tile configuration, and the lines expected from them.
struct LinesCase {
    const char *name;
    QList<TileField> fields;
    QString raw;
    // How often the value was scanned; a count of 1 gets no line.
    int count;
    // With "label" a group separator is shown as [GS]; with "remove" it is dropped.
    QString separators;
    QStringList texts;     // shown, in order
    // Kept per line because the first line shown is not always the primary one.
    QList<bool> primary;   // per shown line
    QString firstCopyText; // copy text of the first line
};

class TileLinesTest : public testing::TestWithParam<LinesCase> {};

TEST_P(TileLinesTest, ResolvesShownLines)
{
    const LinesCase &c = GetParam();
    AppSettings settings;
    settings.separatorDisplay = c.separators;
    TileConfig config{c.fields};
    ScanEntry scan =
        uitest::scan(c.raw, uitest::local(2026, 3, 5, 14, 3, 7), u"Pixel"_s, {}, c.count);
    // The output lookup below answers for this id only.
    scan.id = u"s1"_s;
    const SkeletonDateFormat times(u"en"_s, u"jms");
    TileContext context;
    context.settings = &settings;
    context.config = &config;
    context.times = &times;
    // Only workflow w1 has an output for this scan. For w2 the result is empty, and its line must
    // be left out.
    context.output = [](const QString &scanId, const QString &workflowId) {
        return scanId == u"s1"_s && workflowId == u"w1"_s ? u"OK-42"_s : QString();
    };
    const QList<TileLine> lines = resolveTileLines(scan, context);
    QStringList texts;
    QList<bool> primary;
    for (const TileLine &line : lines) {
        texts.append(line.text);
        primary.append(line.primary);
    }
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(primary, c.primary);
    // Guards the index; if no line came back, the comparison of texts has already failed.
    if (!lines.isEmpty()) {
        EXPECT_EQ(lines[0].copyText, c.firstCopyText);
    }
}

TileField builtIn(TileBuiltInField type, bool visible = true, bool copyable = false)
{
    return TileField::builtIn(type, visible, copyable);
}

// The primary line belongs to the first visible field of the configuration, even when that field
// yields no text. In count_of_one_hidden_but_still_first the count takes that place without a
// line, so the value below it is not primary. In hidden_field_not_first the switched-off field is
// passed over and the value is primary. A labelled separator is still copied as the real
// character, while "remove" drops it from the copy too. Workflow lines fall back to the workflow's
// name, then to "Custom field".
INSTANTIATE_TEST_SUITE_P(
    Cases, TileLinesTest,
    testing::Values(
        LinesCase{"defaults",
                  TileConfig::_defaultFields(),
                  u"4012"_s,
                  1,
                  u"label"_s,
                  {u"4012"_s, u"EAN-13"_s, u"2:03:07\u202FPM"_s, u"Pixel"_s},
                  {true, false, false, false},
                  u"4012"_s},
        LinesCase{"count_above_one",
                  {builtIn(TileBuiltInField::scanCount), builtIn(TileBuiltInField::rawValue)},
                  u"x"_s,
                  3,
                  u"label"_s,
                  {u"\u00D73"_s, u"x"_s},
                  {true, false},
                  u"\u00D73"_s},
        LinesCase{"count_of_one_hidden_but_still_first",
                  {builtIn(TileBuiltInField::scanCount), builtIn(TileBuiltInField::rawValue)},
                  u"x"_s,
                  1,
                  u"label"_s,
                  {u"x"_s},
                  {false},
                  u"x"_s},
        LinesCase{
            "hidden_field_not_first",
            {builtIn(TileBuiltInField::symbology, false), builtIn(TileBuiltInField::rawValue)},
            u"x"_s,
            1,
            u"label"_s,
            {u"x"_s},
            {true},
            u"x"_s},
        LinesCase{"group_separator_label",
                  {builtIn(TileBuiltInField::rawValue, true, true)},
                  u"01"_s + kGs + u"10AB"_s,
                  1,
                  u"label"_s,
                  {u"01[GS]10AB"_s},
                  {true},
                  u"01"_s + kGs + u"10AB"_s},
        LinesCase{"group_separator_removed",
                  {builtIn(TileBuiltInField::rawValue, true, true)},
                  u"01"_s + kGs + u"10AB"_s,
                  1,
                  u"remove"_s,
                  {u"0110AB"_s},
                  {true},
                  u"0110AB"_s},
        LinesCase{"only_separators_removed_is_empty",
                  {builtIn(TileBuiltInField::rawValue), builtIn(TileBuiltInField::symbology)},
                  kGs,
                  1,
                  u"remove"_s,
                  {u"EAN-13"_s},
                  {false},
                  u"EAN-13"_s},
        LinesCase{"workflow_lines",
                  {TileField::workflow(u"w1"_s, u"Lookup"_s, u"Price"_s, true, true),
                   TileField::workflow(u"w1"_s, u"Lookup"_s, QString(), true, false),
                   TileField::workflow(u"w1"_s, QString(), QString(), true, false),
                   TileField::workflow(u"w2"_s, u"Other"_s, QString(), true, false)},
                  u"x"_s,
                  1,
                  u"label"_s,
                  {u"OK-42"_s, u"Lookup: OK-42"_s, u"Custom field: OK-42"_s},
                  {true, false, false},
                  u"OK-42"_s}),
    [](const auto &info) { return std::string(info.param.name); });

// In the skeleton, j asks for the hour cycle the locale prefers, so one instant reads 2 PM in
// English and 14 in German. English puts a narrow no-break space, U+202F, before PM.
TEST(TileTimes, UseTheLocalesSkeleton)
{
    const qint64 at = uitest::local(2026, 3, 5, 14, 3, 7).millisecondsSinceEpoch();
    EXPECT_EQ(SkeletonDateFormat(u"en"_s, u"jms").format(at), u"2:03:07\u202FPM"_s);
    EXPECT_EQ(SkeletonDateFormat(u"de"_s, u"jms").format(at), u"14:03:07"_s);
}

TEST(SingleLineDisplay, ShowsControlsAndCutsSafely)
{
    // A control character becomes the picture at U+2400 plus its code, so newline, 0x0A, turns
    // into U+240A.
    EXPECT_EQ(singleLineDisplay(u"a\nb\tc\u0001"_s, 100), u"a\u240Ab\u2409c\u2401"_s);
    const QString emoji = u"ab\U0001F600"_s; // the emoji is two code units
    // The limit counts UTF-16 units. Cutting at 3 would split the emoji's surrogate pair, so the
    // whole emoji goes and two units remain.
    EXPECT_EQ(singleLineDisplay(emoji, 3), u"ab"_s);
    EXPECT_EQ(singleLineDisplay(emoji, 4), emoji);
    EXPECT_EQ(singleLineDisplay(QString(100000, u'7'), 1000).size(), 1000);
}

} // namespace
