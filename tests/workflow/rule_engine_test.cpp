/*
 * Runs small workflows through the rule engine and checks which values come out, what the trace
 * says of the steps, and when the work happens. The fixture hands a workflow list and a scan to
 * evaluateAll, which queues the work and returns; its two recorders later append to the shared
 * outputs and traces, while waitForRuns waits until no run is left. Final results are read after
 * that wait. Both lists keep growing within a test, so passes in a loop clear them first.
 */
#include "support/captured_log.h"
#include "support/test_env.h"
#include "workflow/action_trace.h"
#include "workflow/rule_engine.h"
#include "workflow/writer_sender_actions.h"
#include "workflow_test_support.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;

struct Output {
    QString scanId;
    QString workflowId;
    QString value;
    bool operator==(const Output &) const = default;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Output. A mismatch then prints as s/A=ABC instead of a dump of the object's bytes.
void PrintTo(const Output &o, std::ostream *os)
{
    *os << o.scanId.toStdString() << '/' << o.workflowId.toStdString() << '='
        << o.value.toStdString();
}

ScanEntry scanOf(const QString &id, const QString &raw)
{
    ScanEntry scan;
    scan.id = id;
    scan.rawValue = raw;
    scan.symbology = QStringLiteral("CODE128");
    scan.deviceName = QStringLiteral("Dock");
    return scan;
}

RuleAction manipulate(ManipulateOp op, const QString &p1 = QString(), const QString &id = newUuid())
{
    return RuleAction(ManipulateAction{op, p1, QString()}, id);
}

Workflow workflowOf(const QString &id, QList<RuleAction> actions, bool enabled = true)
{
    return Workflow(id, id, enabled, std::move(actions));
}

// GoogleTest builds a new fixture for each test, so the engine and the lists start fresh there.
// The recorders made in start() hold a pointer to the fixture, so a test has to wait for its runs
// before it ends.
class RuleEngineTest : public testing::Test {
protected:
    // Runs the workflows on one scan and waits for every run to report.
    void run(const QList<Workflow> &workflows, const ScanEntry &scan, bool traced)
    {
        start(workflows, scan, traced);
        waitForRuns();
    }

    void start(const QList<Workflow> &workflows, const ScanEntry &scan, bool traced)
    {
        // Left empty, the recorder makes the run an untraced one. This changes more than the
        // trace: after a failed action an untraced run reports the raw value, a traced one the
        // value it had reached.
        TraceRecorder recorder;
        if (traced) {
            recorder = [this](const TraceEntry &t) { traces.append(t); };
        }
        engine.evaluateAll(workflows, scan, std::nullopt, recorder,
                           [this](const QString &s, const QString &w, const QString &v) {
                               outputs.append({s, w, v});
                           });
    }

    void waitForRuns()
    {
        // evaluateAll raises the count before it returns, so this wait is valid right after
        // start(). On a timeout ASSERT_TRUE leaves this function alone; the calling test goes on
        // with whatever was recorded.
        ASSERT_TRUE(vztest::waitUntil([this] { return engine.runsInProgress() == 0; }));
    }

    // Declared before the engine because members are initialised in the order of declaration and
    // the engine is constructed with the clock.
    FixedClock clock{ScanTime::fromMicroseconds(1'700'000'000'000'000, true)};
    RuleEngine engine{{}, clock};
    QList<Output> outputs;
    QList<TraceEntry> traces;
};

// The workflows of a scan don't feed each other: B gives abc-b, where chaining after A would give
// ABC-b. The disabled workflow between them leaves neither an output nor a trace.
TEST_F(RuleEngineTest, EachWorkflowStartsFromTheRawValue)
{
    const QList<Workflow> workflows{
        workflowOf(QStringLiteral("A"), {manipulate(ManipulateOp::uppercase)}),
        workflowOf(QStringLiteral("off"), {manipulate(ManipulateOp::append, QStringLiteral("!"))},
                   false),
        workflowOf(QStringLiteral("B"), {manipulate(ManipulateOp::append, QStringLiteral("-b"))}),
    };
    // The traced pass has to come last, since the checks after the loop read the entries it leaves
    // in traces.
    for (bool traced : {false, true}) {
        SCOPED_TRACE(traced);
        outputs.clear();
        traces.clear();
        run(workflows, scanOf(QStringLiteral("s"), QStringLiteral("abc")), traced);
        EXPECT_EQ(
            outputs,
            (QList<Output>{{QStringLiteral("s"), QStringLiteral("A"), QStringLiteral("ABC")},
                           {QStringLiteral("s"), QStringLiteral("B"), QStringLiteral("abc-b")}}));
        EXPECT_EQ(traces.size(), traced ? 2 : 0);
    }
    ASSERT_EQ(traces.size(), 2);
    EXPECT_EQ(traces[0].workflowId, QStringLiteral("A"));
    EXPECT_EQ(traces[0].rawValue, QStringLiteral("abc"));
    EXPECT_EQ(traces[0].timestamp, clock.now().toLocal());
    EXPECT_FALSE(traces[0].timestamp.isUtc());
}

TEST_F(RuleEngineTest, EvaluateAllReturnsBeforeAnythingRuns)
{
    QList<Workflow> workflows{workflowOf(QStringLiteral("A"), {manipulate(ManipulateOp::trim)})};
    start(workflows, scanOf(QStringLiteral("s"), QStringLiteral(" x ")), true);
    EXPECT_TRUE(outputs.isEmpty());
    // The run counts as in progress before it has started. If it didn't, waitForRuns would see
    // zero and return before the output exists.
    EXPECT_EQ(engine.runsInProgress(), 1);
    // The run works on the list as it was handed over.
    workflows[0].actions.clear();
    waitForRuns();
    ASSERT_EQ(outputs.size(), 1);
    // The spaces are gone, so the trim action did run. With the caller's emptied list the raw
    // value would have come out unchanged.
    EXPECT_EQ(outputs[0].value, QStringLiteral("x"));
}

// A scan with no enabled workflow to run costs no run at all.
TEST_F(RuleEngineTest, NothingRunsWithoutAnEnabledWorkflow)
{
    for (const QList<Workflow> &workflows :
         {QList<Workflow>{}, QList<Workflow>{workflowOf(
                                 QStringLiteral("A"), {manipulate(ManipulateOp::trim)}, false)}}) {
        start(workflows, scanOf(QStringLiteral("s"), QStringLiteral(" x ")), true);
        EXPECT_EQ(engine.runsInProgress(), 0);
        // Gives a wrongly queued run the chance to start, without which the two empty lists below
        // would prove little.
        QCoreApplication::processEvents();
        EXPECT_TRUE(outputs.isEmpty());
        EXPECT_TRUE(traces.isEmpty());
    }
}

// Follows one failure through both modes. The value goes from abc to ABC, then replaceChar fails
// and the append is not reached. Untraced, the finished uppercase step is dropped as well and abc
// comes out; traced, the result is ABC.
TEST_F(RuleEngineTest, FailureUntracedGivesRawValueTracedGivesValueReached)
{
    const RuleAction failing = manipulate(ManipulateOp::replaceChar, QStringLiteral("1114112"));
    const Workflow w =
        workflowOf(QStringLiteral("W"), {manipulate(ManipulateOp::uppercase), failing,
                                         manipulate(ManipulateOp::append, QStringLiteral("X"))});
    run({w}, scanOf(QStringLiteral("s"), QStringLiteral("abc")), false);
    run({w}, scanOf(QStringLiteral("s"), QStringLiteral("abc")), true);

    ASSERT_EQ(outputs.size(), 2);
    EXPECT_EQ(outputs[0].value, QStringLiteral("abc"));
    EXPECT_EQ(outputs[1].value, QStringLiteral("ABC"));
    ASSERT_EQ(traces.size(), 1);
    const TraceEntry &t = traces[0];
    // Three actions but two steps: the trace ends with the failing one.
    ASSERT_EQ(t.steps.size(), 2);
    EXPECT_TRUE(t.hasErrors());
    const TraceStep &error = t.steps[1];
    EXPECT_EQ(error.status, TraceStepStatus::error);
    EXPECT_EQ(error.actionId, failing.id);
    EXPECT_EQ(error.inputValue, QStringLiteral("ABC"));
    EXPECT_EQ(error.outputValue, QStringLiteral("ABC"));
    ASSERT_TRUE(error.detail.has_value());
    EXPECT_TRUE(error.detail->contains(u"1114112")) << error.detail->toStdString();
    // The error step still shows the action's properties.
    ASSERT_TRUE(error.props.has_value());
    EXPECT_EQ(error.props->value(0).first, QStringLiteral("op"));
}

// Traced, the value goes from a to a1, the second branch action fails, the append of 2 is skipped,
// and the workflow carries on after the branch to a13. Untraced, the same failure gives up the
// whole workflow and the raw a comes out.
TEST_F(RuleEngineTest, FailureInsideBranchStopsOnlyTheBranchWhenTraced)
{
    IfAction branch;
    branch.condition = {IfConditionField::value, IfOperator::startsWith, QStringLiteral("a")};
    branch.thenActions = {manipulate(ManipulateOp::append, QStringLiteral("1")),
                          manipulate(ManipulateOp::replaceChar, QStringLiteral("-1")),
                          manipulate(ManipulateOp::append, QStringLiteral("2"))};
    const RuleAction ifAction(branch);
    const Workflow w = workflowOf(
        QStringLiteral("W"), {ifAction, manipulate(ManipulateOp::append, QStringLiteral("3"))});
    run({w}, scanOf(QStringLiteral("s"), QStringLiteral("a")), false);
    run({w}, scanOf(QStringLiteral("s"), QStringLiteral("a")), true);

    ASSERT_EQ(outputs.size(), 2);
    EXPECT_EQ(outputs[0].value, QStringLiteral("a"));
    EXPECT_EQ(outputs[1].value, QStringLiteral("a13"));
    const TraceEntry &t = traces.at(0);
    ASSERT_EQ(t.steps.size(), 2);
    const TraceStep &ifStep = t.steps[0];
    // The branch step itself counts as ran, as the failure belongs to its second child.
    // hasErrors() further down has to report it all the same, so it must take the children into
    // account.
    EXPECT_EQ(ifStep.status, TraceStepStatus::ran);
    EXPECT_EQ(ifStep.actionId, ifAction.id);
    EXPECT_EQ(ifStep.detail, QStringLiteral("then"));
    EXPECT_FALSE(ifStep.props.has_value());
    EXPECT_EQ(ifStep.outputValue, QStringLiteral("a1"));
    ASSERT_EQ(ifStep.children.size(), 2);
    EXPECT_EQ(ifStep.children[1].status, TraceStepStatus::error);
    EXPECT_TRUE(ifStep.hasErrors());
    EXPECT_EQ(t.steps[1].inputValue, QStringLiteral("a1"));
}

// Takes ab12 through five top-level actions. The first branch runs the regular expression, which
// sets matched to true and group1 to 12 without changing the value; the second takes its empty
// else side. The final prepend shows that even a name that is set by then isn't filled into a
// manipulation.
TEST_F(RuleEngineTest, BranchesAndNamedOutputs)
{
    IfAction onMatched;
    // Nothing has set matched when this is tested, and the condition reads that as false, so the
    // then side runs. A placeholder for the same unset name behaves differently and stays as
    // typed.
    onMatched.condition = {IfConditionField::matched, IfOperator::equals, QStringLiteral("false")};
    onMatched.thenActions = {RuleAction(RegexEvalAction{QStringLiteral("(\\d+)"), true})};
    IfAction emptyElse;
    emptyElse.condition = {IfConditionField::value, IfOperator::equals, QStringLiteral("nope")};
    // Outputs set inside a branch stay visible after it.
    const Workflow w =
        workflowOf(QStringLiteral("W"),
                   {RuleAction(CopyToClipboardAction{QStringLiteral("[matched]/[value]")}),
                    RuleAction(onMatched), RuleAction(emptyElse),
                    RuleAction(CopyToClipboardAction{QStringLiteral("[matched]:[group1]")}),
                    manipulate(ManipulateOp::prepend, QStringLiteral("[group1]"))});
    run({w}, scanOf(QStringLiteral("s"), QStringLiteral("ab12")), true);

    const QList<TraceStep> &steps = traces.at(0).steps;
    ASSERT_EQ(steps.size(), 5);
    EXPECT_EQ(steps[0].props,
              (TraceProps{{QStringLiteral("value"), QStringLiteral("[matched]/ab12")}}));
    EXPECT_EQ(steps[1].detail, QStringLiteral("then"));
    ASSERT_EQ(steps[1].children.size(), 1);
    EXPECT_EQ(steps[1].children[0].detail, QStringLiteral("matched: true"));
    EXPECT_FALSE(steps[1].children[0].props.has_value());
    EXPECT_EQ(steps[2].detail, QStringLiteral("else (empty)"));
    EXPECT_TRUE(steps[2].children.isEmpty());
    EXPECT_EQ(steps[3].props, (TraceProps{{QStringLiteral("value"), QStringLiteral("true:12")}}));
    // Manipulation parameters are used as typed.
    EXPECT_EQ(outputs.at(0).value, QStringLiteral("[group1]ab12"));
}

// Runs the whole table as one traced workflow, so that step i belongs to case i. An expected
// nullopt means that the step carries no properties, which isn't the same as an empty list.
TEST_F(RuleEngineTest, TracePropsOfEveryKind)
{
    ScanEntry scan = scanOf(QStringLiteral("s"), QStringLiteral("v1"));
    scan.scanCount = 3;
    // The writers and the program start really run: every path is inside the test's folder.
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto in = [&dir](const char *name) { return dir.filePath(QString::fromUtf8(name)); };
    SendKeystrokesAction keys;
    // The table expects a count of 2 after this one append, because the action already starts with
    // one step.
    keys.steps.append(KeystrokeStep{TextKeystrokeStep{QStringLiteral("[value]")}});
    SendEmailAction email;
    email.toAddress = QStringLiteral("[deviceName]@example.org");
    // The order matters: the checks at the end pick the two lookups by their indexes 14 and 15.
    // Several properties show text with its placeholders filled in, such as c/v1.csv for
    // c/[value].csv, but the sound file and the lookup file appear as typed. The query of 70
    // letters and a placeholder is cut to 60 letters plus three dots. The prepend without a
    // parameter and the trim with one show no properties.
    const struct {
        RuleAction action;
        std::optional<TraceProps> props;
    } cases[] = {
        {RuleAction(keys), TraceProps{{QStringLiteral("steps"), QStringLiteral("2")}}},
        {RuleAction(SendToWindowAction{}), std::nullopt},
        {RuleAction(DelayAction{0}),
         TraceProps{{QStringLiteral("duration"), QStringLiteral("0ms")}}},
        {RuleAction(BeepAction{}), TraceProps{{QStringLiteral("freq"), QStringLiteral("1000Hz")},
                                              {QStringLiteral("dur"), QStringLiteral("200ms")}}},
        {RuleAction(PlaySoundAction{in("[value].wav")}),
         TraceProps{{QStringLiteral("file"), in("[value].wav")}}},
        {RuleAction(ToastNotificationAction{}),
         TraceProps{{QStringLiteral("title"), QStringLiteral("Barcode Scanned")},
                    {QStringLiteral("message"), QStringLiteral("v1")}}},
        {RuleAction(email),
         TraceProps{{QStringLiteral("to"), QStringLiteral("Dock@example.org")},
                    {QStringLiteral("subject"), QStringLiteral("Barcode scanned: v1")}}},
        {RuleAction(TcpSendAction{QStringLiteral("[symbology]"), 0, {}, true}),
         TraceProps{{QStringLiteral("host"), QStringLiteral("CODE128")},
                    {QStringLiteral("port"), QStringLiteral("0")}}},
        {RuleAction(SerialPortSendAction{}),
         TraceProps{{QStringLiteral("port"), QStringLiteral("/dev/ttyUSB0")},
                    {QStringLiteral("baud"), QStringLiteral("9600")}}},
        {RuleAction(DatabaseInsertAction{{}, {}, QStringLiteral("t_[scanCount]"), {}, {}}),
         TraceProps{{QStringLiteral("table"), QStringLiteral("t_3")}}},
        {RuleAction(AppendToExcelAction{
             in("x/[value].xlsx"), QStringLiteral("[deviceName]"), {}, {}, true}),
         TraceProps{{QStringLiteral("file"), in("x/v1.xlsx")},
                    {QStringLiteral("sheet"), QStringLiteral("Dock")}}},
        {RuleAction(AppendToCsvAction{in("c/[value].csv"), {}, {}, true}),
         TraceProps{{QStringLiteral("file"), in("c/v1.csv")}}},
        {RuleAction(AppendToFileAction{in("f"), QStringLiteral("<[value]>")}),
         TraceProps{{QStringLiteral("file"), in("f")},
                    {QStringLiteral("template"), QStringLiteral("<v1>")}}},
        {RuleAction(RunExecutableAction{in("bin/[value]"), {}, false}),
         TraceProps{{QStringLiteral("exe"), in("bin/v1")}}},
        {RuleAction(CsvLookupAction{
             in("nonexistent/[value].csv"), 0, {}, 1, true, QStringLiteral("dflt")}),
         TraceProps{{QStringLiteral("file"), in("nonexistent/[value].csv")}}},
        {RuleAction(
             DatabaseLookupAction{{}, {}, QString(70, u'q') + QStringLiteral("[value]"), {}}),
         TraceProps{{QStringLiteral("query"), QString(60, u'q') + QStringLiteral("...")}}},
        {RuleAction(StringEvalAction{}), std::nullopt},
        {manipulate(ManipulateOp::prepend), std::nullopt},
        {manipulate(ManipulateOp::trim, QStringLiteral("x")), std::nullopt},
        {manipulate(ManipulateOp::removeSuffix, QStringLiteral("-01")),
         TraceProps{{QStringLiteral("op"), QStringLiteral("Remove suffix")},
                    {QStringLiteral("param"), QStringLiteral("-01")}}},
    };
    Workflow w(QStringLiteral("W"));
    for (const auto &c : cases) {
        w.actions.append(c.action);
    }
    run({w}, scan, true);
    const QList<TraceStep> &steps = traces.at(0).steps;
    // Ends the test on a mismatch, since the loop and the fixed indexes below would otherwise pair
    // the wrong entries or reach past the end.
    ASSERT_EQ(steps.size(), std::ssize(cases));
    for (qsizetype i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(cases[i].action.type().toStdString());
        EXPECT_EQ(steps[i].status, TraceStepStatus::ran);
        EXPECT_EQ(steps[i].props, cases[i].props);
    }
    // The lookup file doesn't exist, so the default given in the action becomes the result. The
    // database lookup ends with an empty result instead.
    EXPECT_EQ(steps[14].detail, QStringLiteral("result: dflt"));
    EXPECT_EQ(steps[15].detail, QStringLiteral("result: "));
    EXPECT_FALSE(steps[0].detail.has_value());
    // Background writes finish before the folder goes.
    waitForWriterSenderWork();
}

// A failure outside the guard of each action (here the recorders) ends the run:
// the run is no longer counted and the failure is in the diagnostic log.
TEST_F(RuleEngineTest, RunThatThrowsOutsideAnActionIsLoggedAndNotCountedAnyMore)
{
    CapturedLog log;
    const Workflow w = workflowOf(QStringLiteral("W"), {manipulate(ManipulateOp::uppercase)});
    const auto fail = [](auto &&...) { throw std::runtime_error("recorder broke"); };
    const struct {
        const char *name;
        TraceRecorder traces;
        OutputRecorder outputs;
    } cases[] = {
        {"output recorder", {}, fail},
        {"trace recorder", fail, {}},
    };
    int logged = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Called directly because start() would install the fixture's own recorders. The workflow
        // is listed twice to show that the first throw ends the whole run: if the second one still
        // ran, it would log the message again.
        engine.evaluateAll({w, w}, scanOf(QStringLiteral("s"), QStringLiteral("x")), std::nullopt,
                           c.traces, c.outputs);
        waitForRuns();
        EXPECT_EQ(log.count(QStringLiteral("ERROR Workflow run for scan s: recorder broke")),
                  ++logged);
    }
}

// Runs of different scans interleave at their waits; the workflows of one scan
// run strictly one after the other. A check due before the slow delay ends
// finds the slow run still waiting: Qt runs due timers in the order of their
// deadlines, however late the loop gets round to them.
TEST_F(RuleEngineTest, ScansInterleaveAtWaits)
{
    // Quick is due after 30 ms, the check after 200 and slow after 300, so the output of quick
    // comes first and the check falls into the slow delay.
    const Workflow slow =
        workflowOf(QStringLiteral("slow"), {RuleAction(DelayAction{300}),
                                            manipulate(ManipulateOp::append, QStringLiteral("!"))});
    const Workflow quick = workflowOf(QStringLiteral("quick"), {RuleAction(DelayAction{30})});
    // Has no actions and so no wait of its own. Its output still has to come last, which shows
    // that it is held back until slow, of the same scan, is done.
    const Workflow after = workflowOf(QStringLiteral("after"), {});

    // Empty until the timer fires, so a check that never ran isn't mistaken for one that found
    // slow finished.
    std::optional<bool> slowWaitingAtCheck;
    QTimer check;
    check.setSingleShot(true);
    check.setTimerType(Qt::PreciseTimer);
    QObject::connect(&check, &QTimer::timeout, [&] {
        slowWaitingAtCheck = std::none_of(outputs.cbegin(), outputs.cend(),
                                          [](const Output &o) { return o.workflowId == u"slow"; });
    });
    start({slow, after}, scanOf(QStringLiteral("s1"), QStringLiteral("one")), false);
    start({quick}, scanOf(QStringLiteral("s2"), QStringLiteral("two")), true);
    check.start(200ms);
    waitForRuns();

    EXPECT_EQ(outputs, (QList<Output>{
                           {QStringLiteral("s2"), QStringLiteral("quick"), QStringLiteral("two")},
                           {QStringLiteral("s1"), QStringLiteral("slow"), QStringLiteral("one!")},
                           {QStringLiteral("s1"), QStringLiteral("after"), QStringLiteral("one")},
                       }));
    EXPECT_EQ(slowWaitingAtCheck, std::optional<bool>(true));
}

// A delay below one millisecond goes on at once: the run ends on the turn of
// the loop that starts it, without waiting for a timer, while a delay of one
// waits for its timer. Each is a step of the trace.
TEST_F(RuleEngineTest, DelayBelowOneDoesNotPause)
{
    const struct {
        const char *name;
        int durationMs;
        bool pauses;
    } cases[] = {{"zero", 0, false}, {"negative", -5, false}, {"one", 1, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        outputs.clear();
        traces.clear();
        const Workflow w = workflowOf(QStringLiteral("W"),
                                      {RuleAction(DelayAction{c.durationMs}),
                                       manipulate(ManipulateOp::append, QStringLiteral("!"))});
        start({w}, scanOf(QStringLiteral("s"), QStringLiteral("x")), true);
        // Starts the run and handles no timer.
        QCoreApplication::sendPostedEvents();
        // With a pause the append hasn't run yet, however much time has passed, because the timer
        // isn't handled until waitForRuns lets the loop turn.
        EXPECT_EQ(outputs.size(), c.pauses ? 0 : 1);
        waitForRuns();
        EXPECT_EQ(outputs, (QList<Output>{
                               {QStringLiteral("s"), QStringLiteral("W"), QStringLiteral("x!")}}));
        ASSERT_EQ(traces.size(), 1);
        EXPECT_EQ(traces[0].steps.size(), 2);
    }
}

} // namespace
