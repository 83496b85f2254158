/*
 * Checks which window activations, texts and key presses the keystroke actions ask of the
 * platform. The fixture's run() wraps a list of actions in one workflow, passes it to the engine
 * together with a scan and the captured process id, and waits for the end. The fake platform
 * records the requests as a list of strings and can be told to fail, and the trace of the run
 * shows how the steps ended.
 */
#include "workflow/rule_engine.h"

#include "platform/fake_platform.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace {

// The device name is there for the [deviceName] placeholder in the step texts.
ScanEntry typedScan(const QString &value)
{
    ScanEntry scan;
    scan.id = QStringLiteral("scan-1");
    scan.rawValue = value;
    scan.symbology = QStringLiteral("EAN13");
    scan.deviceName = QStringLiteral("Phone");
    return scan;
}

// The flags come in the order shift, ctrl, meta, which is not the order of KeyModifiers, where
// shift is the second member.
SpecialKeystrokeStep key(SpecialKey k, qint64 repeat, bool shift = false, bool ctrl = false,
                         bool meta = false)
{
    SpecialKeystrokeStep step;
    step.key = k;
    step.repeat = repeat;
    step.shift = shift;
    step.ctrl = ctrl;
    step.meta = meta;
    return step;
}

// Keystroke actions run through the engine with recording platform services.
class KeystrokeActionsTest : public ::testing::Test {
protected:
    void run(QList<RuleAction> actions, std::optional<qint64> pid, const QString &value)
    {
        const QList<Workflow> workflows{
            Workflow(QStringLiteral("w"), QStringLiteral("w"), true, std::move(actions))};
        engine.evaluateAll(
            workflows, typedScan(value), pid, [this](const TraceEntry &t) { trace = t; },
            [](const QString &, const QString &, const QString &) {});
        // A failed assertion leaves this helper but not the calling test, which goes on with its
        // own checks.
        ASSERT_TRUE(vztest::waitUntil([this] { return engine.runsInProgress() == 0; }));
    }

    // Must stay above the engine: members are built in the order of declaration, and the engine
    // takes its services from here.
    FakePlatform fake;
    RuleEngine engine{fake.services()};
    TraceEntry trace;
};

TEST_F(KeystrokeActionsTest, SendToWindowActivatesTheCapturedAppThenTypesValueAndLineFeed)
{
    // The flag asks for the line feed, which is typed together with the value as one text.
    run({RuleAction(SendToWindowAction{true})}, 4242, QStringLiteral("AB"));
    EXPECT_EQ(fake.keystrokes.events, (QStringList{u"<activate 4242>"_qs, u"AB\n"_qs}));
}

TEST_F(KeystrokeActionsTest, NothingHappensWithoutACapturedApp)
{
    SendKeystrokesAction keys;
    keys.steps = {KeystrokeStep{TextKeystrokeStep{QStringLiteral("[value]")}}};
    run({RuleAction(SendToWindowAction{true}), RuleAction(keys)}, std::nullopt,
        QStringLiteral("AB"));
    EXPECT_TRUE(fake.keystrokes.events.isEmpty());
}

TEST_F(KeystrokeActionsTest, StepsRunInOrderWithResolvedTextsAndClampedRepeats)
{
    SendKeystrokesAction keys;
    // Repeats are held between 1 and 100: 0 and -4 become 1, 500 becomes 100, and 3 stays. The
    // empty text step leaves no event.
    keys.steps = {KeystrokeStep{TextKeystrokeStep{QStringLiteral("[value]-[deviceName]")}},
                  KeystrokeStep{key(SpecialKey::tab, 3, true)},
                  KeystrokeStep{TextKeystrokeStep{QStringLiteral("")}},
                  KeystrokeStep{key(SpecialKey::f5, 0, false, true, true)},
                  KeystrokeStep{key(SpecialKey::enter, 500)},
                  KeystrokeStep{key(SpecialKey::arrowUp, -4)}};
    run({RuleAction(keys)}, 7, QStringLiteral("4711"));
    EXPECT_EQ(fake.keystrokes.events,
              (QStringList{u"<activate 7>"_qs, u"4711-Phone"_qs,
                           QStringLiteral("<key %1 x3>").arg(int(NamedKey::tab)),
                           QStringLiteral("<key %1 x1>").arg(int(NamedKey::f5)),
                           QStringLiteral("<key %1 x100>").arg(int(NamedKey::enter)),
                           QStringLiteral("<key %1 x1>").arg(int(NamedKey::arrowUp))}));
    ASSERT_EQ(fake.keystrokes.pressed.size(), 4);
    // The first recorded press is the tab with shift, the second is f5 with ctrl and meta.
    EXPECT_EQ(fake.keystrokes.pressed[0].modifiers, (KeyModifiers{false, true, false, false}));
    EXPECT_EQ(fake.keystrokes.pressed[1].modifiers, (KeyModifiers{true, false, false, true}));
}

// A typing the desktop refused (the user declined, the session closed) is an
// action error: an error step with the reason, and the chain ends there.
TEST_F(KeystrokeActionsTest, RefusedTypingIsAnErrorStepThatEndsTheChain)
{
    const QString reason = QStringLiteral("The desktop did not allow remote control");
    fake.keystrokes.failure = reason;
    SendKeystrokesAction keys;
    keys.steps = {KeystrokeStep{TextKeystrokeStep{QStringLiteral("[value]")}}};
    for (const RuleAction &typing : {RuleAction(SendToWindowAction{true}), RuleAction(keys)}) {
        SCOPED_TRACE(typing.type().toStdString());
        run({typing, RuleAction(CopyToClipboardAction{})}, 7, QStringLiteral("AB"));
        // The single step is the typing itself; the clipboard action behind it was not reached and
        // left no step.
        ASSERT_EQ(trace.steps.size(), 1);
        EXPECT_EQ(trace.steps[0].status, TraceStepStatus::error);
        EXPECT_EQ(trace.steps[0].detail, reason);
        EXPECT_EQ(trace.steps[0].outputValue, QStringLiteral("AB"));
    }
    EXPECT_TRUE(fake.clipboard.texts.isEmpty());
}

// Nothing to type asks the desktop nothing: no consent dialog for an empty value.
TEST_F(KeystrokeActionsTest, NothingToTypeDoesNotType)
{
    // Any attempt to type would now fail, so a trace without errors shows that none was made. Both
    // actions still activate the window.
    fake.keystrokes.failure = QStringLiteral("would ask");
    SendKeystrokesAction keys;
    keys.steps = {KeystrokeStep{TextKeystrokeStep{QStringLiteral("[value]")}}};
    run({RuleAction(SendToWindowAction{false}), RuleAction(keys)}, 7, QString());
    EXPECT_EQ(fake.keystrokes.events, (QStringList{u"<activate 7>"_qs, u"<activate 7>"_qs}));
    EXPECT_FALSE(trace.hasErrors());
}

// A list without steps does not even activate the window, unlike a step whose text turns out
// empty.
TEST_F(KeystrokeActionsTest, EmptyStepListDoesNotActivate)
{
    SendKeystrokesAction keys;
    keys.steps.clear();
    run({RuleAction(keys)}, 7, QStringLiteral("x"));
    EXPECT_TRUE(fake.keystrokes.events.isEmpty());
}

} // namespace
