#include "platform/fake_platform.h"
#include "records/conditions.h"
#include "records/workflow.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace {

Json parse(const char *text)
{
    return Json::parse(text);
}

std::string decodeError(const std::function<void()> &decode)
{
    try {
        decode();
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    return "(no error)";
}

// Stored JSON with keys missing or null decodes with the defaults for missing keys
// and writes every key back in its fixed order.
struct DecodeCase {
    const char *name;
    const char *input;
    const char *expected;
};

class ActionDecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(ActionDecodeTest, FillsDefaultsAndWritesKeysInOrder)
{
    const RuleAction action = RuleAction::fromJson(parse(GetParam().input));
    EXPECT_EQ(action.toJson().dump(), parse(GetParam().expected).dump());
}

INSTANTIATE_TEST_SUITE_P(
    Records, ActionDecodeTest,
    testing::Values(
        DecodeCase{"delay", R"({"type":"delay","id":"a"})",
                   R"({"type":"delay","id":"a","durationMs":250})"},
        DecodeCase{"emailHasOneLineBody", R"({"type":"send_email","id":"e"})",
                   R"({"type":"send_email","id":"e","smtpHost":"","smtpPort":587,"useTls":true,
                       "username":"","fromAddress":"","toAddress":"",
                       "subject":"Barcode scanned: [value]","body":"Barcode: [value]"})"},
        DecodeCase{"csvHasOneColumn", R"({"type":"append_to_csv","id":"c"})",
                   R"({"type":"append_to_csv","id":"c","filePath":"","headers":["Value"],
                       "templates":["[value]"],"writeHeader":true})"},
        DecodeCase{"excel", R"({"type":"append_to_excel","id":"x","headers":null})",
                   R"({"type":"append_to_excel","id":"x","filePath":"","sheetName":"Sheet1",
                       "headers":["Value"],"templates":["[value]"],"writeHeader":true})"},
        DecodeCase{"wrongCaseKeyIsTab",
                   R"({"type":"send_keystrokes","id":"k","steps":[{"kind":"key","key":"F5"},
                       {"kind":"text"}]})",
                   R"({"type":"send_keystrokes","id":"k","steps":[
                       {"kind":"key","key":"tab","ctrl":false,"shift":false,"alt":false,
                        "meta":false,"repeat":1},{"kind":"text","text":""}]})"},
        DecodeCase{"keystrokesWithoutSteps", R"({"type":"send_keystrokes","id":"k"})",
                   R"({"type":"send_keystrokes","id":"k","steps":[]})"},
        DecodeCase{"unknownOperationIsUppercase",
                   R"({"type":"manipulate","id":"m","operation":"reverse","param1":null})",
                   R"({"type":"manipulate","id":"m","operation":"uppercase","param1":"",
                       "param2":""})"},
        DecodeCase{"stringEval", R"({"type":"string_eval","id":"s","operator":"EQUALS"})",
                   R"({"type":"string_eval","id":"s","field":"value","operator":"equals",
                       "operand":"","caseSensitive":false})"},
        DecodeCase{"regexIsCaseSensitive", R"({"type":"regex_eval","id":"r"})",
                   R"({"type":"regex_eval","id":"r","pattern":"","caseSensitive":true})"},
        DecodeCase{"ifFromEmpty", R"({"type":"if","id":"i"})",
                   R"({"type":"if","id":"i","condition":{"field":"value","operator":"equals",
                       "value":""},"then":[],"else":[]})"},
        DecodeCase{"http", R"({"type":"http_request","id":"h","timeoutSeconds":3.0})",
                   R"({"type":"http_request","id":"h","method":"GET","urlTemplate":"",
                       "bodyTemplate":"","contentType":"application/json",
                       "timeoutSeconds":3})"},
        DecodeCase{"outOfRangeKeptAsStored", R"({"type":"tcp_send","id":"t","port":0})",
                   R"({"type":"tcp_send","id":"t","host":"","port":0,"template":"[value]",
                       "appendNewline":true})"},
        DecodeCase{"serial", R"({"type":"serial_port_send","id":"p"})",
                   R"({"type":"serial_port_send","id":"p","portName":"/dev/ttyUSB0","baudRate":9600,
                       "template":"[value]","appendNewline":true})"},
        DecodeCase{"csvLookup", R"({"type":"csv_lookup","id":"l","extra":[1,2]})",
                   R"({"type":"csv_lookup","id":"l","filePath":"","matchColumn":0,
                       "matchTemplate":"[value]","returnColumn":1,"hasHeader":true,
                       "defaultValue":""})"},
        DecodeCase{"databaseLookup", R"({"type":"database_lookup","id":"d"})",
                   R"({"type":"database_lookup","id":"d","dbType":"sqlserver",
                       "connectionString":"","queryTemplate":"","defaultValue":""})"},
        DecodeCase{"databaseInsert", R"({"type":"database_insert","id":"d"})",
                   R"({"type":"database_insert","id":"d","dbType":"sqlserver",
                       "connectionString":"","tableName":"","columnNames":["value"],
                       "columnTemplates":["[value]"]})"},
        DecodeCase{"toast", R"({"type":"toast_notification","id":"n"})",
                   R"({"type":"toast_notification","id":"n","title":"Barcode Scanned",
                       "message":"[value]"})"},
        DecodeCase{"beep", R"({"type":"beep","id":"b"})",
                   R"({"type":"beep","id":"b","frequency":1000,"durationMs":200})"},
        DecodeCase{"run", R"({"type":"run_executable","id":"x"})",
                   R"({"type":"run_executable","id":"x","executablePath":"",
                       "arguments":"[value]","waitForExit":false})"}),
    [](const auto &info) { return std::string(info.param.name); });

// Every kind survives a round trip with values that differ from all defaults.
TEST(ActionRecords, EveryKindRoundTripsThroughJson)
{
    IfAction branch;
    branch.condition = {IfConditionField::httpResponse, IfOperator::matches, QStringLiteral("^o")};
    branch.thenActions = {RuleAction(DelayAction{-5}, QStringLiteral("d1"))};
    branch.elseActions = {RuleAction(BeepAction{440, 50})};
    const QList<RuleAction> all{
        RuleAction(SendKeystrokesAction{
            {KeystrokeStep{TextKeystrokeStep{QStringLiteral("[value]")}},
             KeystrokeStep{SpecialKeystrokeStep{SpecialKey::del, true, false, true, false, 500}}}}),
        RuleAction(SendToWindowAction{false}),
        RuleAction(CopyToClipboardAction{QStringLiteral("c")}),
        RuleAction(BeepAction{1, 2}),
        RuleAction(PlaySoundAction{QStringLiteral("/s.wav")}),
        RuleAction(ToastNotificationAction{QStringLiteral("t"), QStringLiteral("m")}),
        RuleAction(
            ManipulateAction{ManipulateOp::replaceChar, QStringLiteral("9"), QStringLiteral(",")}),
        RuleAction(StringEvalAction{IfConditionField::lookupResult, StringOperator::isNotEmpty,
                                    QStringLiteral("o"), true}),
        RuleAction(RegexEvalAction{QStringLiteral("(\\d+)"), false}),
        RuleAction(branch),
        RuleAction(DelayAction{0}),
        RuleAction(AppendToFileAction{QStringLiteral("/f"), QStringLiteral("t")}),
        RuleAction(AppendToCsvAction{QStringLiteral("/c"), {}, {QStringLiteral("a")}, false}),
        RuleAction(AppendToExcelAction{
            QStringLiteral("/x"), QStringLiteral("S"), {QStringLiteral("h")}, {}, false}),
        RuleAction(DatabaseInsertAction{
            QStringLiteral("odbc"), QStringLiteral("DSN=x"), QStringLiteral("t"), {}, {}}),
        RuleAction(HttpRequestAction{QStringLiteral("POST"), QStringLiteral("u"),
                                     QStringLiteral("b"), QStringLiteral("text/plain"), 0}),
        RuleAction(TcpSendAction{QStringLiteral("h"), 1, QStringLiteral("t"), false}),
        RuleAction(SendEmailAction{QStringLiteral("smtp"), 465, false, QStringLiteral("u"),
                                   QString(), QStringLiteral("f"), QStringLiteral("a,b"),
                                   QStringLiteral("s"), QStringLiteral("b")}),
        RuleAction(RunExecutableAction{QStringLiteral("/bin/x"), QStringLiteral("-v"), true}),
        RuleAction(SerialPortSendAction{QStringLiteral("/dev/ttyS0"), 115200, QString(), false}),
        RuleAction(CsvLookupAction{QStringLiteral("/l.csv"), 2, QStringLiteral("[barcode]"), 3,
                                   false, QStringLiteral("none")}),
        RuleAction(DatabaseLookupAction{QStringLiteral("odbc"), QStringLiteral("DSN=x"),
                                        QStringLiteral("q"), QStringLiteral("d")}),
    };
    ASSERT_EQ(all.size(), static_cast<qsizetype>(std::variant_size_v<ActionKind>));
    for (const RuleAction &action : all) {
        SCOPED_TRACE(action.type().toStdString());
        const Json json = action.toJson();
        EXPECT_EQ(json.begin().key(), "type");
        EXPECT_EQ(std::next(json.begin()).key(), "id");
        EXPECT_EQ(RuleAction::fromJson(json), action);
    }
}

TEST(ActionRecords, NewRecordsHaveEditorDefaults)
{
    const SendEmailAction email;
    EXPECT_EQ(email.body,
              QStringLiteral("Barcode: [value]\nSymbology: [symbology]\nDevice: [deviceName]"));
    const AppendToCsvAction csv;
    EXPECT_EQ(csv.headers.size(), 4);
    EXPECT_EQ(csv.templates.last(), QStringLiteral("[scanCount]"));
    const SendKeystrokesAction keys;
    ASSERT_EQ(keys.steps.size(), 1);
    EXPECT_EQ(keys.steps.first(), KeystrokeStep{SpecialKeystrokeStep{}});

    const RuleAction a(DelayAction{});
    const RuleAction b(DelayAction{});
    EXPECT_EQ(a.id.size(), 36);
    EXPECT_EQ(a.id, a.id.toLower());
    EXPECT_NE(a.id, b.id);
}

TEST(ActionRecords, Labels)
{
    const struct {
        RuleAction action;
        const char *label;
    } cases[] = {
        {RuleAction(DelayAction{}), "Delay 250ms"},
        {RuleAction(SendToWindowAction{true}), "Send to active window (+ Enter)"},
        {RuleAction(SendToWindowAction{false}), "Send to active window"},
        {RuleAction(ManipulateAction{ManipulateOp::replaceChar, {}, {}}),
         "Find & replace by char code"},
        {RuleAction(IfAction{}), "If / Else branch"},
        {RuleAction(ToastNotificationAction{}), "Desktop notification"},
        {RuleAction(TcpSendAction{}), "Send via TCP socket"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.action.label(), QString::fromUtf8(c.label));
    }
}

TEST(ActionRecords, EnumerationNamesRoundTrip)
{
    for (const SpecialKeyInfo &info : kSpecialKeys) {
        SCOPED_TRACE(info.name);
        const KeystrokeStep step =
            KeystrokeStep::fromJson(Json{{"kind", "key"}, {"key", info.name}, {"repeat", 2}});
        EXPECT_EQ(std::get<SpecialKeystrokeStep>(step.kind).key, info.key);
        EXPECT_EQ(step.toJson()["key"], info.name);
    }
    for (const ManipulateOpInfo &info : kManipulateOps) {
        SCOPED_TRACE(info.name);
        const RuleAction action = RuleAction::fromJson(
            Json{{"type", "manipulate"}, {"id", "m"}, {"operation", info.name}});
        EXPECT_EQ(action.as<ManipulateAction>()->operation, info.op);
    }
    EXPECT_EQ(param2Label(ManipulateOp::trim), QString());
    EXPECT_EQ(hint(ManipulateOp::substring), QString());
    EXPECT_EQ(label(StringOperator::notContains), QStringLiteral("does not contain"));
    EXPECT_EQ(label(IfOperator::matches), QStringLiteral("matches regex"));
}

struct ErrorCase {
    const char *name;
    const char *workflow;
    const char *error;
};

class WorkflowDecodeErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(WorkflowDecodeErrorTest, FailsWithText)
{
    const std::string error = decodeError([] { Workflow::fromJson(parse(GetParam().workflow)); });
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Records, WorkflowDecodeErrorTest,
    testing::Values(
        ErrorCase{"unknownType", R"({"id":"w","actions":[{"type":"frobnicate","id":"a"}]})",
                  "Unknown action type: frobnicate"},
        ErrorCase{"unknownTypeInBranch",
                  R"({"id":"w","actions":[{"type":"if","id":"i","else":[{"type":"x","id":"b"}]}]})",
                  "Unknown action type: x"},
        ErrorCase{"unknownKind",
                  R"({"id":"w","actions":[{"type":"send_keystrokes","id":"k",
                      "steps":[{"kind":"mouse"}]}]})",
                  "Unknown keystroke kind: mouse"},
        ErrorCase{"missingKind",
                  R"({"id":"w","actions":[{"type":"send_keystrokes","id":"k","steps":[{}]}]})",
                  "kind"},
        ErrorCase{"missingType", R"({"id":"w","actions":[{"id":"a"}]})", "type"},
        ErrorCase{"actionIdNotText", R"({"id":"w","actions":[{"type":"beep","id":7}]})", "id"},
        ErrorCase{"missingWorkflowId", R"({"name":"n"})", "id"},
        ErrorCase{"nameNotText", R"({"id":"w","name":5})", "\"name\""},
        ErrorCase{"enabledNotBoolean", R"({"id":"w","enabled":"yes"})", "\"enabled\""},
        ErrorCase{"portWithFraction",
                  R"({"id":"w","actions":[{"type":"tcp_send","id":"t","port":1.5}]})", "\"port\""},
        ErrorCase{"headerNotText",
                  R"({"id":"w","actions":[{"type":"append_to_csv","id":"c","headers":["a",1]}]})",
                  "\"headers\""},
        ErrorCase{"actionNotObject", R"({"id":"w","actions":[3]})", "object"},
        ErrorCase{"actionsNotList", R"({"id":"w","actions":{}})", "\"actions\""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WorkflowRecord, NullNameAndKeyOrder)
{
    const Workflow w = Workflow::fromJson(parse(R"({"enabled":false,"name":null,"id":"w"})"));
    EXPECT_EQ(w.name, QStringLiteral("Workflow"));
    EXPECT_FALSE(w.enabled);
    EXPECT_EQ(w.toJson().dump(), R"({"id":"w","name":"Workflow","enabled":false,"actions":[]})");
}

TEST(WorkflowRecord, IfRoundTripKeepsNestedIds)
{
    IfAction branch;
    branch.thenActions = {RuleAction(ManipulateAction{}), RuleAction(DelayAction{})};
    branch.elseActions = {RuleAction(IfAction{})};
    const Workflow w(QStringLiteral("W"), newUuid(), true, {RuleAction(branch)});
    const Json json = w.toJson();
    const Json &ifJson = json["actions"][0];
    EXPECT_TRUE(ifJson.contains("condition"));
    EXPECT_TRUE(ifJson.contains("then"));
    EXPECT_TRUE(ifJson.contains("else"));
    const Workflow back = Workflow::fromJson(json);
    EXPECT_EQ(back, w);
    EXPECT_EQ(back.actions[0].as<IfAction>()->thenActions[1].id, branch.thenActions[1].id);
}

TEST(WorkflowRecord, DeepCopyKeepsIdsAndSharesNothing)
{
    IfAction branch;
    branch.thenActions = {RuleAction(ManipulateAction{})};
    Workflow original(QStringLiteral("W"), newUuid(), true, {RuleAction(branch)});
    Workflow copy = original.deepCopy();
    EXPECT_EQ(copy.id, original.id);
    EXPECT_EQ(copy.actions[0].id, original.actions[0].id);

    copy.actions[0].as<IfAction>()->thenActions.append(RuleAction(DelayAction{}));
    copy.actions[0].as<IfAction>()->thenActions[0].as<ManipulateAction>()->param1 =
        QStringLiteral("changed");
    copy.actions.append(RuleAction(BeepAction{}));

    EXPECT_EQ(original.actions.size(), 1);
    const IfAction *originalBranch = original.actions[0].as<IfAction>();
    ASSERT_EQ(originalBranch->thenActions.size(), 1);
    EXPECT_EQ(originalBranch->thenActions[0].as<ManipulateAction>()->param1, QString());
}

TEST(WorkflowRecord, EmailPasswordStaysOutOfJson)
{
    IfAction branch;
    SendEmailAction nested;
    nested.password = QStringLiteral("inner");
    branch.elseActions = {RuleAction(nested, QStringLiteral("e2"))};
    SendEmailAction top;
    top.password = QStringLiteral("s3cret");
    const Workflow w(QStringLiteral("W"), QStringLiteral("w"), true,
                     {RuleAction(top, QStringLiteral("e1")), RuleAction(branch)});

    const std::string stored = w.toJson().dump();
    EXPECT_EQ(stored.find("password"), std::string::npos);
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);

    // A copy carries the password in memory.
    EXPECT_EQ(w.deepCopy().actions[0].as<SendEmailAction>()->password, QStringLiteral("s3cret"));

    QStringList found;
    forEachEmailAction(w.actions, [&found](const QString &id, const SendEmailAction &email) {
        found << id + u'=' + email.password;
    });
    EXPECT_EQ(found, (QStringList{QStringLiteral("e1=s3cret"), QStringLiteral("e2=inner")}));
    EXPECT_NE(emailPasswordKey(QStringLiteral("e1")), emailPasswordKey(QStringLiteral("e2")));
    EXPECT_TRUE(emailPasswordKey(QStringLiteral("e1")).contains(u"e1"));

    // Files of earlier versions carried the password inline; it is still read.
    const RuleAction legacy = RuleAction::fromJson(
        parse(R"({"type":"send_email","id":"e","password":"old","username":"u"})"));
    EXPECT_EQ(legacy.as<SendEmailAction>()->password, QStringLiteral("old"));
    EXPECT_FALSE(legacy.toJson().contains("password"));
}

TEST(WorkflowRecord, EmailPasswordsGoThroughTheCredentialStore)
{
    SendEmailAction withPassword;
    withPassword.password = QStringLiteral("pw");
    IfAction branch;
    branch.thenActions = {RuleAction(SendEmailAction{}, QStringLiteral("empty"))};
    const Workflow saved(QStringLiteral("W"), QStringLiteral("w"), true,
                         {RuleAction(withPassword, QStringLiteral("e1")), RuleAction(branch)});
    FakeCredentialStore store;
    store.secrets.insert(emailPasswordKey(QStringLiteral("empty")), QStringLiteral("stale"));
    storeEmailPasswords(saved, store);
    EXPECT_EQ(store.secrets, (QHash<QString, QString>{
                                 {emailPasswordKey(QStringLiteral("e1")), QStringLiteral("pw")}}));

    // The stored JSON carries no password; loading brings it back from the store.
    Workflow loaded = Workflow::fromJson(saved.toJson());
    EXPECT_TRUE(loaded.actions[0].as<SendEmailAction>()->password.isEmpty());
    loadEmailPasswords(loaded, store);
    EXPECT_EQ(loaded, saved);

    removeEmailPasswords(saved, store);
    EXPECT_TRUE(store.secrets.isEmpty());
}

TEST(ConditionRecords, GroupItemsAndDefaults)
{
    const ConditionGroup g = ConditionGroup::fromJson(parse(
        R"({"logic":"or","items":[{"logic":"and","items":[]},{"kind":"condition"},
            {"kind":"condition","field":"symbology","operator":"endsWith","value":"13"}]})"));
    EXPECT_EQ(g.logic, GroupLogic::or_);
    ASSERT_EQ(g.items.size(), 3);
    EXPECT_TRUE(std::holds_alternative<ConditionGroup>(g.items[0].node));
    EXPECT_EQ(std::get<ScanCondition>(g.items[1].node), ScanCondition{});
    EXPECT_EQ(g.toJson().dump(),
              R"({"logic":"or","items":[{"logic":"and","items":[]},)"
              R"({"kind":"condition","field":"rawValue","operator":"equals","value":""},)"
              R"({"kind":"condition","field":"symbology","operator":"endsWith","value":"13"}]})");
    EXPECT_EQ(ConditionGroup::fromJson(g.toJson()), g);
    EXPECT_EQ(ConditionGroup::fromJson(parse(R"({"logic":"xor"})")).logic, GroupLogic::and_);

    ConditionGroup copy = g.deepCopy();
    std::get<ConditionGroup>(copy.items[0].node).items.append({ScanCondition{}});
    EXPECT_TRUE(std::get<ConditionGroup>(g.items[0].node).items.isEmpty());
}

} // namespace
