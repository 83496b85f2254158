/*
 * Checks the rules behind the workflows tab without creating a widget: how ages and trace values
 * are worded, which step belongs to an action, what the action catalogue offers, and how the tab's
 * state handles selection, panel placement and export. Most rules are tables of cases, where a
 * fixture takes a small struct and one test body runs for each row. Tab states are created afresh
 * in each test, but the recent action types live in one shared instance, so the test that uses it
 * clears it before and after.
 */
#include "ui/workflows/action_catalogue.h"
#include "ui/workflows/trace_display.h"
#include "ui/workflows/workflows_tab_state.h"

#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// An age in seconds and the text expected for it; rows that don't name a language are checked in
// English.
struct AgeCase {
    qint64 seconds;
    const char *text;
    const char *language = "en";
};

class RelTime : public testing::TestWithParam<AgeCase> {};

// Each age is checked twice, once with the run in the past and once in the future, and both must
// give the same text.
TEST_P(RelTime, WholeUnitsRoundedDownInEitherDirection)
{
    const ScanTime then = ScanTime::fromMicroseconds(1'700'000'000'000'000, false);
    const auto at = [&](qint64 s) {
        // Adds 999,999 microseconds, the most that still belongs to the same second. 59 becomes
        // 59.999999 seconds and must read "59s ago", not "1m ago".
        return ScanTime::fromMicroseconds(then.microsecondsSinceEpoch() + s * 1'000'000 + 999'999,
                                          false);
    };
    const AppLocalizations &l10n = lookupAppLocalizations(QString::fromLatin1(GetParam().language));
    EXPECT_EQ(tracedisplay::relTime(at(GetParam().seconds), then, l10n),
              QString::fromUtf8(GetParam().text));
    // A trace from the future (the clock was set back) reads the same distance.
    const ScanTime earlier = ScanTime::fromMicroseconds(
        then.microsecondsSinceEpoch() - GetParam().seconds * 1'000'000, false);
    EXPECT_EQ(tracedisplay::relTime(earlier, then, l10n), QString::fromUtf8(GetParam().text));
}

// The rows sit on both sides of each change of unit: 3599 s is 59 whole minutes and 3600 s is 1
// hour; 23 h 59 min still reads 23h. Days are the largest unit, so 50 days stays "50d".
INSTANTIATE_TEST_SUITE_P(
    Boundaries, RelTime,
    testing::Values(AgeCase{0, "0s ago"}, AgeCase{59, "59s ago"}, AgeCase{60, "1m ago"},
                    AgeCase{3599, "59m ago"}, AgeCase{3600, "1h ago"},
                    AgeCase{23 * 3600 + 59 * 60, "23h ago"}, AgeCase{24 * 3600, "1d ago"},
                    AgeCase{50 * 24 * 3600, "50d ago"}, AgeCase{59, "vor 59 s", "de"},
                    AgeCase{3600, "il y a 1 h", "fr"}, AgeCase{50 * 24 * 3600, "50 天前", "zh"}));

// Exactly 40 characters stay whole. With 41 the first 40 are kept and "..." is added, so the
// result is 43 long. changeText() cuts the values before it puts the quotes around them.
TEST(TraceDisplay, ValuesAreCutAfterFortyCharacters)
{
    const QString forty(40, u'x');
    EXPECT_EQ(tracedisplay::cutValue(forty), forty);
    EXPECT_EQ(tracedisplay::cutValue(forty + u"y"_s), forty + u"..."_s);
    TraceStep step;
    step.inputValue = u"a"_s;
    step.outputValue = forty + u"y"_s;
    EXPECT_EQ(tracedisplay::changeText(step), u"\"a\" \u2192 \""_s + forty + u"...\""_s);
}

// Two steps share the id "b", and the first one must be found. The result points into the list
// itself, so it is valid only as long as the list isn't changed; an unknown id or a null list
// gives null.
TEST(TraceDisplay, FirstStepOfAnActionAndTheBranchThatRan)
{
    QList<TraceStep> steps(3);
    steps[0].actionId = u"a"_s;
    steps[1].actionId = u"b"_s;
    steps[1].detail = u"then (value equals 1)"_s;
    steps[2].actionId = u"b"_s;
    EXPECT_EQ(tracedisplay::stepFor(&steps, u"b"_s), &steps[1]);
    EXPECT_EQ(tracedisplay::stepFor(&steps, u"c"_s), nullptr);
    EXPECT_EQ(tracedisplay::stepFor(nullptr, u"a"_s), nullptr);
    EXPECT_TRUE(tracedisplay::ranThenBranch(steps[1]));
    // This step has an empty detail, which doesn't count as the then branch.
    EXPECT_FALSE(tracedisplay::ranThenBranch(steps[2]));
    steps[2].detail = u"else"_s;
    EXPECT_FALSE(tracedisplay::ranThenBranch(steps[2]));
}

// Compares the menu's categories with the metadata. Equal counts, together with the lookup of each
// listed id, show that neither has an entry the other lacks.
TEST(ActionCatalogue, EveryListedTypeHasMetaAndMakesAnAction)
{
    const AppLocalizations &l10n = lookupAppLocalizations(u"en");
    const auto categories = buildActionCategories(l10n);
    const auto meta = buildActionMeta(l10n);
    QStringList headers;
    QStringList all;
    for (const ActionCategory &category : categories) {
        headers.append(category.header);
        all += category.typeIds;
    }
    EXPECT_EQ(headers, (QStringList{u"FLOW CONTROL"_s, u"TRANSFORM"_s, u"NOTIFY & OUTPUT"_s,
                                    u"FILES"_s, u"DATABASE"_s, u"NETWORK"_s, u"COMMUNICATION"_s,
                                    u"SYSTEM"_s, u"LOOKUP"_s}));
    EXPECT_EQ(all.size(), 22);
    EXPECT_EQ(meta.size(), 22);
    QSet<QString> jsonTypes;
    for (const QString &typeId : all) {
        // Adds the type id to failure messages, as otherwise they wouldn't tell which of the 22
        // failed.
        SCOPED_TRACE(typeId.toStdString());
        // Stops the test here when an id has no metadata, before the title and subtitle are read
        // from it.
        ASSERT_TRUE(meta.contains(typeId));
        EXPECT_FALSE(meta[typeId].title.isEmpty());
        EXPECT_FALSE(meta[typeId].subtitle.isEmpty());
        // A set keeps each type once, so reaching 22 below also proves that no two catalogue ids
        // make the same kind of action.
        jsonTypes.insert(newCatalogueAction(typeId).type());
    }
    EXPECT_EQ(jsonTypes.size(), 22); // every kind of action can be made
    EXPECT_EQ(meta[u"send"_s].title, u"Send to active window"_s);
    EXPECT_EQ(meta[u"if"_s].accent, QColor(0xF4, 0xA2, 0x61));
}

// A catalogue id and an action holding the default settings expected for it.
struct DefaultCase {
    const char *typeId;
    RuleAction expected;
};

class CatalogueDefaults : public testing::TestWithParam<DefaultCase> {};

// Compares only the kind, which holds the settings, because the id is generated and differs on
// each call.
TEST_P(CatalogueDefaults, NewActionsGetTheMenuDefaultsAndAFreshId)
{
    const RuleAction made = newCatalogueAction(QString::fromUtf8(GetParam().typeId));
    EXPECT_EQ(made.kind, GetParam().expected.kind);
    // Random is UUID version 4. A string that is no UUID would parse to a null one and fail here
    // too.
    EXPECT_EQ(QUuid::fromString(made.id).version(), QUuid::Random);
    EXPECT_NE(newCatalogueAction(QString::fromUtf8(GetParam().typeId)).id, made.id);
}

// The type ids double as test names, which works because they consist of letters and underscores,
// as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Table, CatalogueDefaults,
    testing::Values(
        DefaultCase{"send", RuleAction(SendToWindowAction{.appendNewline = true})},
        DefaultCase{"beep", RuleAction(BeepAction{.frequency = 1000, .durationMs = 200})},
        DefaultCase{"delay", RuleAction(DelayAction{.durationMs = 250})},
        DefaultCase{"copy_to_clipboard",
                    RuleAction(CopyToClipboardAction{.templateText = u"[value]"_s})},
        DefaultCase{"play_sound", RuleAction(PlaySoundAction{})},
        DefaultCase{"send_keystrokes",
                    RuleAction(SendKeystrokesAction{
                        .steps = {KeystrokeStep{SpecialKeystrokeStep{.key = SpecialKey::tab}}}})},
        DefaultCase{"manipulate", RuleAction(ManipulateAction{})},
        DefaultCase{"if", RuleAction(IfAction{})},
        DefaultCase{"serial_port_send", RuleAction(SerialPortSendAction{})}),
    [](const auto &info) { return std::string(info.param.typeId); });

// Catalogue ids and JSON tags are separate names: the menu's id for this action is "send". The
// exception is caught by hand so that its message can be checked as well as its type.
TEST(ActionCatalogue, UnknownTypeIsRefused)
{
    try {
        newCatalogueAction(u"send_to_window"_s); // a JSON tag, not a catalogue id
        FAIL() << "accepted";
    } catch (const std::invalid_argument &error) {
        EXPECT_STREQ(error.what(), "unknown action type: send_to_window");
    }
}

TEST(RecentActionTypes, KeepsFiveNewestFirstWithoutRepeats)
{
    RecentActionTypes &recent = RecentActionTypes::instance();
    // The instance is shared by the whole process, so entries from elsewhere would shift the
    // expected lists.
    recent.clear();
    // Six types for five places: "beep", the oldest, drops out.
    for (const QString &type :
         {u"beep"_s, u"delay"_s, u"if"_s, u"send"_s, u"manipulate"_s, u"csv_lookup"_s}) {
        recent.record(type);
    }
    EXPECT_EQ(recent.types(),
              (QStringList{u"csv_lookup"_s, u"manipulate"_s, u"send"_s, u"if"_s, u"delay"_s}));
    // "if" is already in fourth place. It moves to the front instead of appearing twice, and
    // nothing drops out.
    recent.record(u"if"_s);
    EXPECT_EQ(recent.types(),
              (QStringList{u"if"_s, u"csv_lookup"_s, u"manipulate"_s, u"send"_s, u"delay"_s}));
    recent.clear();
}

// Uses each id as the name too, since the rules tested with these workflows depend on ids and
// order.
QList<Workflow> workflows(const QStringList &ids)
{
    QList<Workflow> result;
    for (const QString &id : ids) {
        result.append(Workflow(id, id));
    }
    return result;
}

// The selection before, the ids of the workflows that exist, and the selection expected after;
// nullopt means that nothing is selected.
struct SelectionCase {
    const char *name;
    std::optional<QString> selected;
    QStringList workflows;
    std::optional<QString> expected;
};

class SelectionRule : public testing::TestWithParam<SelectionCase> {};

// Selects first and only then hands over the list, so the selected id may be one that no longer
// exists.
TEST_P(SelectionRule, KeepsExistingOrFallsBackToFirst)
{
    WorkflowsTabState state;
    state.select(GetParam().selected);
    state.keepSelection(workflows(GetParam().workflows));
    EXPECT_EQ(state.selectedId(), GetParam().expected);
}

// A selection still in the list is kept even when it isn't first. A missing or absent one becomes
// the first workflow, and an empty list leaves none.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionRule,
    testing::Values(SelectionCase{"first_display", std::nullopt, {u"a"_s, u"b"_s}, u"a"_s},
                    SelectionCase{"kept", u"b"_s, {u"a"_s, u"b"_s}, u"b"_s},
                    SelectionCase{"deleted", u"c"_s, {u"a"_s, u"b"_s}, u"a"_s},
                    SelectionCase{"last_deleted", u"a"_s, {}, std::nullopt},
                    SelectionCase{"none", std::nullopt, {}, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// Runs through the ways a selected trace is kept or dropped, using one state in which each step
// builds on the one before.
TEST(WorkflowsTabState, SelectingAnotherWorkflowOrHidingThePanelClearsTheTrace)
{
    WorkflowsTabState state;
    state.select(u"a"_s);
    TraceEntry trace;
    trace.timestamp = ScanTime::fromMicroseconds(5, false);
    state.setDiagnosticsVisible(true);
    state.toggleTrace(trace);
    // Selecting the workflow that is already selected must leave the trace alone.
    state.select(u"a"_s);
    EXPECT_TRUE(state.selectedTrace());
    state.select(u"b"_s);
    EXPECT_FALSE(state.selectedTrace());
    state.toggleTrace(trace);
    TraceEntry other = trace;
    other.rawValue = u"same time"_s; // traces are told apart by their time
    EXPECT_TRUE(state.isSelectedTrace(other));
    // Toggling a trace with the same time counts as a second click on the selected one and takes
    // it off, although its value differs.
    state.toggleTrace(other);
    EXPECT_FALSE(state.selectedTrace());
    state.toggleTrace(trace);
    state.setDiagnosticsVisible(false);
    EXPECT_FALSE(state.selectedTrace());
}

// The position asked for, the window size, and the position the panel may take.
struct PanelCase {
    QPointF wanted;
    QSize window;
    QPointF expected;
};

class PanelClamp : public testing::TestWithParam<PanelCase> {};

TEST_P(PanelClamp, StaysInsideTheWindow)
{
    EXPECT_EQ(WorkflowsTabState::clampPanel(GetParam().wanted, GetParam().window),
              GetParam().expected);
}

// The limits are the window width less 270 and its height less 100: 1000 - 270 = 730 and 700 - 100
// = 600. In the 200 × 80 window both would be negative, -70 and -20, and the lower bound of 0 must
// win so that the panel's top left corner stays visible.
INSTANTIATE_TEST_SUITE_P(Cases, PanelClamp,
                         testing::Values(PanelCase{{20, 50}, {1000, 700}, {20, 50}},
                                         PanelCase{{900, 50}, {1000, 700}, {730, 50}},
                                         PanelCase{{-30, -5}, {1000, 700}, {0, 0}},
                                         PanelCase{{20, 650}, {1000, 700}, {20, 600}},
                                         PanelCase{{20, 50}, {200, 80}, {0, 0}}));

// The share is 0.65: 600 gives 390. For 300 it would be 195, which is raised to 280, and for 2000
// it would be 1300, which is capped at 580.
TEST(WorkflowsTabState, PanelHeightIsAShareOfTheWindowWithinBounds)
{
    EXPECT_EQ(WorkflowsTabState::panelHeight(300), 280);
    EXPECT_EQ(WorkflowsTabState::panelHeight(600), 390);
    EXPECT_EQ(WorkflowsTabState::panelHeight(2000), 580);
}

// Export mode ticks everything at first, so toggling "b" once removes it, while "a" is removed and
// ticked again.
TEST(WorkflowsTabState, ExportStartsWithAllTickedAndCollectsInListOrder)
{
    WorkflowsTabState state;
    const QList<Workflow> list = workflows({u"a"_s, u"b"_s, u"c"_s});
    state.enterExportMode(list);
    EXPECT_EQ(state.exportChoice(list).size(), 3);
    state.toggleExport(u"b"_s);
    state.toggleExport(u"a"_s);
    state.toggleExport(u"a"_s);
    const QList<Workflow> chosen = state.exportChoice(list);
    ASSERT_EQ(chosen.size(), 2);
    // "a" was ticked last but still comes first: the choice follows the list, not the order of
    // ticking.
    EXPECT_EQ(chosen[0].id, u"a"_s);
    EXPECT_EQ(chosen[1].id, u"c"_s);
    // Leaving drops the ticks as well as the mode, so none carry over to the next export.
    state.leaveExportMode();
    EXPECT_FALSE(state.exportMode());
    EXPECT_TRUE(state.exportSelection().isEmpty());
}

} // namespace
