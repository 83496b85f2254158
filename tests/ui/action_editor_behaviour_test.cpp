#include "editor_test_support.h"

#include "records/rule_action.h"
#include "ui/controls/info_box.h"
#include "ui/controls/labeled_field.h"
#include "ui/controls/toggle_pair.h"
#include "ui/workflows/action_editor.h"
#include "ui/workflows/editors/keystrokes_editor.h"
#include "ui/workflows/editors/output_editors.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using edittest::apply;
using edittest::Edit;
using edittest::Host;
using edittest::shownControl;

namespace {

// An editor in a shown window over a record of its own.
struct EditorUnderTest {
    Host host;
    RuleAction record;
    std::unique_ptr<ActionEditor> editor;

    explicit EditorUnderTest(RuleAction action) : record(std::move(action))
    {
        editor = createActionEditor(
            record, [] {}, &host.window);
        host.layout->addWidget(editor.get());
        host.show();
    }

    QWidget *control(const QString &name, int index = 0)
    {
        return shownControl(editor.get(), name, index);
    }
    bool shows(const QString &name) { return control(name) != nullptr; }
    template <typename Kind> Kind &kind() { return std::get<Kind>(record.kind); }
};

struct NumberCase {
    const char *name;
    RuleAction action;
    QString control;
    QString typed;
    qint64 expected;
    std::function<qint64(const RuleAction &)> read;
};

void PrintTo(const NumberCase &c, std::ostream *os)
{
    *os << c.name;
}

template <typename Kind, typename Member> auto reader(Member member)
{
    return [member](const RuleAction &a) { return std::get<Kind>(a.kind).*member; };
}

QList<NumberCase> numberCases()
{
    DelayAction delay;
    delay.durationMs = 750;
    BeepAction beep;
    beep.frequency = 440;
    beep.durationMs = 90;
    SpecialKeystrokeStep key;
    key.repeat = 3;
    SendKeystrokesAction keys;
    keys.steps = {KeystrokeStep{key}};
    HttpRequestAction http;
    http.timeoutSeconds = 30;
    TcpSendAction tcp;
    tcp.port = 4000;
    SendEmailAction mail;
    mail.smtpPort = 25;
    CsvLookupAction csv;
    csv.matchColumn = 4;
    csv.returnColumn = 5;
    const auto delayMs = reader<DelayAction>(&DelayAction::durationMs);
    const auto frequency = reader<BeepAction>(&BeepAction::frequency);
    const auto beepMs = reader<BeepAction>(&BeepAction::durationMs);
    const auto repeat = [](const RuleAction &a) {
        return std::get<SpecialKeystrokeStep>(std::get<SendKeystrokesAction>(a.kind).steps[0].kind)
            .repeat;
    };
    const auto timeout = reader<HttpRequestAction>(&HttpRequestAction::timeoutSeconds);
    const auto port = reader<TcpSendAction>(&TcpSendAction::port);
    const auto smtpPort = reader<SendEmailAction>(&SendEmailAction::smtpPort);
    const auto match = reader<CsvLookupAction>(&CsvLookupAction::matchColumn);
    const auto ret = reader<CsvLookupAction>(&CsvLookupAction::returnColumn);
    const QString huge = u"99999999999999999999"_s;
    return {
        {"delay_typed", RuleAction(delay), u"durationMs"_s, u"1200"_s, 1200, delayMs},
        {"delay_zero", RuleAction(delay), u"durationMs"_s, u"0"_s, 0, delayMs},
        {"delay_cleared_keeps", RuleAction(delay), u"durationMs"_s, {}, 750, delayMs},
        {"delay_letters_refused", RuleAction(delay), u"durationMs"_s, u"a-b"_s, 750, delayMs},
        // Typed key by key: the last value that fitted stays.
        {"delay_beyond_range_keeps", RuleAction(delay), u"durationMs"_s, huge,
         999'999'999'999'999'999, delayMs},
        {"beep_frequency_typed", RuleAction(beep), u"frequency"_s, u"32767"_s, 32767, frequency},
        {"beep_frequency_cleared", RuleAction(beep), u"frequency"_s, {}, 1000, frequency},
        {"beep_frequency_unclamped", RuleAction(beep), u"frequency"_s, u"5"_s, 5, frequency},
        {"beep_duration_cleared", RuleAction(beep), u"durationMs"_s, {}, 200, beepMs},
        {"beep_duration_beyond_range", RuleAction(beep), u"durationMs"_s, huge, 200, beepMs},
        {"repeat_typed", RuleAction(keys), u"stepRepeat"_s, u"12"_s, 12, repeat},
        {"repeat_zero_keeps", RuleAction(keys), u"stepRepeat"_s, u"0"_s, 3, repeat},
        {"repeat_cleared_keeps", RuleAction(keys), u"stepRepeat"_s, {}, 3, repeat},
        {"timeout_typed", RuleAction(http), u"timeoutSeconds"_s, u"5"_s, 5, timeout},
        {"timeout_letters", RuleAction(http), u"timeoutSeconds"_s, u"ten"_s, 10, timeout},
        {"timeout_negative_unclamped", RuleAction(http), u"timeoutSeconds"_s, u"-5"_s, -5, timeout},
        {"timeout_beyond_range", RuleAction(http), u"timeoutSeconds"_s, huge, 10, timeout},
        {"tcp_port_letters", RuleAction(tcp), u"port"_s, u"abc"_s, 9000, port},
        {"tcp_port_cleared", RuleAction(tcp), u"port"_s, {}, 9000, port},
        {"tcp_port_unclamped", RuleAction(tcp), u"port"_s, u"70000"_s, 70000, port},
        {"smtp_port_letters", RuleAction(mail), u"smtpPort"_s, u"x"_s, 587, smtpPort},
        {"smtp_port_typed", RuleAction(mail), u"smtpPort"_s, u"2525"_s, 2525, smtpPort},
        {"match_column_letters", RuleAction(csv), u"matchColumn"_s, u"B"_s, 0, match},
        {"return_column_zero", RuleAction(csv), u"returnColumn"_s, u"0"_s, 0, ret},
        {"return_column_cleared", RuleAction(csv), u"returnColumn"_s, {}, 1, ret},
    };
}

class NumberField : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberField, StoresTheParsedValueTheFallbackOrKeepsTheRecord)
{
    const NumberCase &c = GetParam();
    EditorUnderTest t(c.action);
    QWidget *field = t.control(c.control);
    ASSERT_NE(field, nullptr);
    edittest::retype(field, c.typed);
    EXPECT_EQ(c.read(t.record), c.expected);
    // The refresh after the keystroke leaves the typed text alone.
    const QString shown = qobject_cast<QLineEdit *>(field)->text();
    t.editor->refresh();
    EXPECT_EQ(qobject_cast<QLineEdit *>(field)->text(), shown);
}

INSTANTIATE_TEST_SUITE_P(Table, NumberField, testing::ValuesIn(numberCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(StringEvalEditor, EmptinessOperatorsHideValueAndCaseAndKeepTheOperand)
{
    StringEvalAction eval;
    eval.operand = u"ITEM-"_s;
    EditorUnderTest t{RuleAction(eval)};
    apply(t.editor.get(), {Edit::choose, u"operator"_s, u"isEmpty"_s});
    EXPECT_FALSE(t.shows(u"operand"_s));
    EXPECT_FALSE(t.shows(u"caseSensitive"_s));
    apply(t.editor.get(), {Edit::choose, u"operator"_s, u"contains"_s});
    ASSERT_TRUE(t.shows(u"operand"_s));
    EXPECT_TRUE(t.shows(u"caseSensitive"_s));
    EXPECT_EQ(qobject_cast<QLineEdit *>(t.control(u"operand"_s))->text(), u"ITEM-"_s);
    EXPECT_EQ(t.kind<StringEvalAction>().operand, u"ITEM-"_s);
}

TEST(IfConditionEditor, MatchedFieldOffersTwoOperatorsAndTheTrueFalsePair)
{
    IfAction branch;
    branch.condition.op = IfOperator::contains;
    EditorUnderTest t{RuleAction(branch)};
    auto *op = qobject_cast<QComboBox *>(t.control(u"operator"_s));
    EXPECT_EQ(op->count(), 6);
    apply(t.editor.get(), {Edit::choose, u"field"_s, u"matched"_s});
    const IfCondition &condition = t.kind<IfAction>().condition;
    EXPECT_EQ(condition.op, IfOperator::equals);
    EXPECT_EQ(condition.value, u"true"_s);
    EXPECT_EQ(op->count(), 2);
    EXPECT_FALSE(t.shows(u"value"_s));
    auto *pair = qobject_cast<TogglePair *>(t.control(u"valueChoice"_s));
    ASSERT_NE(pair, nullptr);
    QTest::mouseClick(pair->chip(false), Qt::LeftButton);
    EXPECT_EQ(condition.value, u"false"_s);
    QTest::mouseClick(pair->chip(true), Qt::LeftButton);
    apply(t.editor.get(), {Edit::choose, u"field"_s, u"value"_s});
    EXPECT_EQ(condition.op, IfOperator::equals);
    EXPECT_EQ(qobject_cast<QLineEdit *>(t.control(u"value"_s))->text(), u"true"_s);
}

TEST(IfConditionEditor, AnOperatorNotOfferedShowsTheFirstWithoutStoringIt)
{
    IfAction branch;
    branch.condition.field = IfConditionField::matched;
    branch.condition.op = IfOperator::matches;
    EditorUnderTest t{RuleAction(branch)};
    EXPECT_EQ(qobject_cast<QComboBox *>(t.control(u"operator"_s))->currentText(), u"equals"_s);
    EXPECT_EQ(t.kind<IfAction>().condition.op, IfOperator::matches);
}

TEST(HttpRequestEditor, ContentTypeAndBodyBelongToPostAndStayInTheRecordForGet)
{
    HttpRequestAction http;
    http.bodyTemplate = u"{}"_s;
    EditorUnderTest t{RuleAction(http)};
    EXPECT_FALSE(t.shows(u"contentType"_s));
    EXPECT_FALSE(t.shows(u"bodyTemplate"_s));
    EXPECT_TRUE(t.shows(u"urlTemplate"_s));
    EXPECT_TRUE(t.shows(u"timeoutSeconds"_s));
    apply(t.editor.get(), {Edit::choose, u"method"_s, u"POST"_s});
    EXPECT_TRUE(t.shows(u"contentType"_s));
    ASSERT_TRUE(t.shows(u"bodyTemplate"_s));
    edittest::retype(t.control(u"bodyTemplate"_s), u"a=[value]"_s);
    apply(t.editor.get(), {Edit::choose, u"method"_s, u"GET"_s});
    EXPECT_FALSE(t.shows(u"bodyTemplate"_s));
    EXPECT_EQ(t.kind<HttpRequestAction>().bodyTemplate, u"a=[value]"_s);
    EXPECT_EQ(t.kind<HttpRequestAction>().contentType, u"application/json"_s);
}

TEST(SerialPortSendEditor, AnUnlistedRateShowsAs9600UntilTheUserChooses)
{
    SerialPortSendAction serial;
    serial.baudRate = 14400;
    EditorUnderTest t{RuleAction(serial)};
    auto *rate = qobject_cast<QComboBox *>(t.control(u"baudRate"_s));
    EXPECT_EQ(rate->currentText(), u"9600"_s);
    t.editor->refresh();
    EXPECT_EQ(t.kind<SerialPortSendAction>().baudRate, 14400);
    apply(t.editor.get(), {Edit::choose, u"baudRate"_s, u"9600"_s});
    EXPECT_EQ(t.kind<SerialPortSendAction>().baudRate, 9600);
}

TEST(DatabaseEditors, ConnectionHintFollowsTheType)
{
    EditorUnderTest t{RuleAction(DatabaseLookupAction{})};
    auto *connection = qobject_cast<QLineEdit *>(t.control(u"connectionString"_s));
    EXPECT_TRUE(connection->placeholderText().startsWith(u"Server="_s));
    apply(t.editor.get(), {Edit::choose, u"dbType"_s, u"odbc"_s});
    EXPECT_TRUE(connection->placeholderText().startsWith(u"Driver="_s));
}

TEST(ManipulateEditor, OperationChoosesLabelsFiltersAndHintKeepingParameters)
{
    ManipulateAction manipulate;
    manipulate.param1 = u"abc"_s;
    manipulate.param2 = u"x"_s;
    EditorUnderTest t{RuleAction(manipulate)};
    EXPECT_FALSE(t.shows(u"param1"_s));
    EXPECT_FALSE(t.shows(u"param2"_s));
    auto hint = [&] {
        for (InfoBox *box : t.editor->findChildren<InfoBox *>()) {
            if (box->isVisibleTo(t.editor.get())) {
                return box->text();
            }
        }
        return QString();
    };
    EXPECT_EQ(hint(), u"Converts all characters to uppercase."_s);
    apply(t.editor.get(), {Edit::choose, u"operation"_s, u"substring"_s});
    auto *start = qobject_cast<QLineEdit *>(t.control(u"param1"_s));
    ASSERT_NE(start, nullptr);
    EXPECT_NE(start->validator(), nullptr);
    EXPECT_EQ(qobject_cast<QLineEdit *>(t.control(u"param2"_s))->text(), u"x"_s);
    EXPECT_EQ(hint(), QString());
    const auto labels = t.editor->findChildren<LabeledField *>();
    ASSERT_EQ(labels.size(), 2);
    apply(t.editor.get(), {Edit::choose, u"operation"_s, u"prepend"_s});
    EXPECT_EQ(start->validator(), nullptr);
    EXPECT_FALSE(t.shows(u"param2"_s));
    EXPECT_EQ(t.kind<ManipulateAction>().param1, u"abc"_s);
    EXPECT_EQ(t.kind<ManipulateAction>().param2, u"x"_s);
    EXPECT_EQ(hint(), u"Adds text before the barcode value."_s);
}

TEST(SendKeystrokesEditor, EmptyListAndMoveButtonsAtTheEnds)
{
    SendKeystrokesAction keys;
    keys.steps.clear();
    EditorUnderTest t{RuleAction(keys)};
    auto *editor = static_cast<SendKeystrokesEditor *>(t.editor.get());
    auto emptyShown = [&] {
        for (QLabel *label : editor->findChildren<QLabel *>()) {
            if (label->text() == u"No steps yet. Add a text run or a key press below."_s) {
                return label->isVisibleTo(editor);
            }
        }
        return false;
    };
    EXPECT_TRUE(emptyShown());
    apply(editor, {Edit::click, u"addTextStep"_s});
    apply(editor, {Edit::click, u"addKeyStep"_s});
    EXPECT_FALSE(emptyShown());
    EXPECT_EQ(editor->rowCount(), 2);
    EXPECT_FALSE(t.control(u"moveUp"_s, 0)->isEnabled());
    EXPECT_TRUE(t.control(u"moveDown"_s, 0)->isEnabled());
    EXPECT_TRUE(t.control(u"moveUp"_s, 1)->isEnabled());
    EXPECT_FALSE(t.control(u"moveDown"_s, 1)->isEnabled());
    const auto &steps = t.kind<SendKeystrokesAction>().steps;
    EXPECT_EQ(std::get<TextKeystrokeStep>(steps[0].kind).text, u"[value]"_s);
    EXPECT_EQ(std::get<SpecialKeystrokeStep>(steps[1].kind), SpecialKeystrokeStep{});
}

// The workflow editor refreshes after every keystroke and may move the record
// in memory; typing must keep every character, the focus and the cursor.
TEST(ActionEditor, TypingThroughRefreshesAndMovesKeepsTextFocusAndCursor)
{
    Host host;
    QList<RuleAction> draft{RuleAction(AppendToFileAction{})};
    ActionEditor *editor = nullptr;
    auto changed = [&] {
        // Another action inserted before it: the record moves.
        draft.prepend(RuleAction(DelayAction{}));
        editor->bind(draft.last());
        editor->refresh();
    };
    std::unique_ptr<ActionEditor> made = createActionEditor(draft[0], changed, &host.window);
    editor = made.get();
    host.layout->addWidget(editor);
    host.show();
    auto *line = qobject_cast<QLineEdit *>(shownControl(editor, u"template"_s));
    line->setFocus();
    line->setCursorPosition(1);
    const QString typed = u"fast typing, every key"_s;
    QTest::keyClicks(line, typed);
    const QString expected = u"["_s + typed + u"value]"_s;
    EXPECT_EQ(std::get<AppendToFileAction>(draft.last().kind).templateText, expected);
    EXPECT_EQ(line->text(), expected);
    EXPECT_EQ(line->cursorPosition(), 1 + typed.size());
    EXPECT_TRUE(line->hasFocus());
    EXPECT_EQ(draft.size(), typed.size() + 1);
}

QString shownTexts(const QWidget *editor)
{
    QStringList all;
    for (const QLabel *label : editor->findChildren<QLabel *>()) {
        if (label->isVisibleTo(editor)) {
            all.append(label->text());
        }
    }
    return all.join(u'\n');
}

// What the editors tell the user for each way of typing: XTEST needs an X11
// session; the portal types into the focused window once the user allows it.
struct TypingTextsCase {
    const char *name;
    TypingRoute route;
    QString warning;
    QString sendInfo;
    QString keystrokesInfo;
};

class TypingTextsTest : public ::testing::TestWithParam<TypingTextsCase> {};

TEST_P(TypingTextsTest, TrustWarningFollowsTheQueryOnReturnToTheForeground)
{
    const TypingTextsCase &c = GetParam();
    Host host;
    host.platform.keystrokes.typingRoute = c.route;
    host.platform.keystrokes.trusted = false;
    RuleAction record{SendToWindowAction{}};
    std::unique_ptr<ActionEditor> made = createActionEditor(
        record, [] {}, &host.window);
    auto *editor = static_cast<SendToWindowEditor *>(made.get());
    host.layout->addWidget(editor);
    host.show();
    EXPECT_TRUE(editor->showsTrustWarning());
    EXPECT_TRUE(shownTexts(editor).contains(c.warning)) << shownTexts(editor).toStdString();
    EXPECT_TRUE(shownTexts(editor).contains(c.sendInfo));
    EXPECT_FALSE(shownTexts(editor).contains(u"System Settings"_s));
    EXPECT_TRUE(editor->findChildren<QPushButton *>().isEmpty()); // nothing opens elsewhere

    host.platform.keystrokes.trusted = true;
    EXPECT_TRUE(editor->showsTrustWarning()); // asked again only on return
    // The offscreen platform never leaves the foreground: announce what the
    // desktop would when the station goes to the background and comes back.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(editor->showsTrustWarning());
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(editor->showsTrustWarning());
    EXPECT_TRUE(shownTexts(editor).contains(c.sendInfo));
    host.platform.keystrokes.trusted = false;
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(editor->showsTrustWarning());
    EXPECT_TRUE(host.platform.urlOpener.opened.isEmpty());
}

TEST_P(TypingTextsTest, KeystrokesEditorSaysHowKeysAreTyped)
{
    Host host;
    host.platform.keystrokes.typingRoute = GetParam().route;
    RuleAction record{SendKeystrokesAction{}};
    std::unique_ptr<ActionEditor> editor = createActionEditor(
        record, [] {}, &host.window);
    host.layout->addWidget(editor.get());
    host.show();
    EXPECT_TRUE(shownTexts(editor.get()).contains(GetParam().keystrokesInfo));
}

INSTANTIATE_TEST_SUITE_P(
    Routes, TypingTextsTest,
    ::testing::Values(TypingTextsCase{"xtest", TypingRoute::xtest,
                                      u"Log in to an X11 session, or to a Wayland session"_s,
                                      u"was in the foreground when the scan arrived"_s,
                                      u"typed through X11 (XTEST)"_s},
                      TypingTextsCase{"remote_desktop", TypingRoute::remoteDesktop,
                                      u"It asks again at the next scan: allow remote control of "
                                      u"the keyboard when the desktop asks"_s,
                                      u"whatever window has the keyboard focus: on Wayland the "
                                      u"station cannot see other windows"_s,
                                      u"Allow remote control of the keyboard when the desktop "
                                      u"asks"_s}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
