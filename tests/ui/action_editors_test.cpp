#include "editor_test_support.h"

#include "core/base/json_util.h"
#include "records/rule_action.h"
#include "ui/workflows/action_editor.h"
#include "ui/workflows/editors/output_editors.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using edittest::apply;
using edittest::Edit;
using edittest::Host;

namespace {

struct KindCase {
    const char *name;
    RuleAction action;
    QList<Edit> edits;
    std::function<void(RuleAction &)> expect;
};

void PrintTo(const KindCase &c, std::ostream *os)
{
    *os << c.name;
}

template <typename Kind> Kind &as(RuleAction &action)
{
    return std::get<Kind>(action.kind);
}

const Edit::Op retype = Edit::retype;
const Edit::Op choose = Edit::choose;
const Edit::Op click = Edit::click;

QList<KindCase> kindCases()
{
    SendKeystrokesAction keys;
    keys.steps = {KeystrokeStep{TextKeystrokeStep{u"[value]"_s}},
                  KeystrokeStep{SpecialKeystrokeStep{}}};
    return {
        {"send_keystrokes",
         RuleAction(keys),
         {{retype, u"stepText"_s, u"ID:[value]"_s},
          {choose, u"stepKey"_s, u"enter"_s},
          {click, u"stepCtrl"_s},
          {click, u"stepMeta"_s},
          {retype, u"stepRepeat"_s, u"3"_s},
          {click, u"addTextStep"_s},
          {click, u"addKeyStep"_s},
          {click, u"moveUp"_s}, // disabled on the first step
          {click, u"moveDown"_s},
          {click, u"removeStep"_s, {}, 3}},
         [](RuleAction &a) {
             SpecialKeystrokeStep enter;
             enter.key = SpecialKey::enter;
             enter.ctrl = true;
             enter.meta = true;
             enter.repeat = 3;
             as<SendKeystrokesAction>(a).steps = {KeystrokeStep{enter},
                                                  KeystrokeStep{TextKeystrokeStep{u"ID:[value]"_s}},
                                                  KeystrokeStep{TextKeystrokeStep{u"[value]"_s}}};
         }},
        {"send_to_window",
         RuleAction(SendToWindowAction{}),
         {{click, u"appendNewline"_s}},
         [](RuleAction &a) { as<SendToWindowAction>(a).appendNewline = false; }},
        {"copy_to_clipboard",
         RuleAction(CopyToClipboardAction{}),
         {{retype, u"template"_s, u"<[value]> "_s}},
         [](RuleAction &a) { as<CopyToClipboardAction>(a).templateText = u"<[value]> "_s; }},
        {"beep",
         RuleAction(BeepAction{}),
         {{retype, u"frequency"_s, u"880"_s}, {retype, u"durationMs"_s, u"150"_s}},
         [](RuleAction &a) {
             as<BeepAction>(a).frequency = 880;
             as<BeepAction>(a).durationMs = 150;
         }},
        {"play_sound",
         RuleAction(PlaySoundAction{}),
         {{retype, u"filePath"_s, u"/tmp/ding.wav"_s}},
         [](RuleAction &a) { as<PlaySoundAction>(a).filePath = u"/tmp/ding.wav"_s; }},
        {"toast_notification",
         RuleAction(ToastNotificationAction{}),
         {{retype, u"title"_s, u"Scan"_s}, {retype, u"message"_s, u"Got [value]"_s}},
         [](RuleAction &a) {
             as<ToastNotificationAction>(a).title = u"Scan"_s;
             as<ToastNotificationAction>(a).message = u"Got [value]"_s;
         }},
        {"manipulate",
         RuleAction(ManipulateAction{}),
         {{choose, u"operation"_s, u"replace"_s},
          {retype, u"param1"_s, u"-"_s},
          {retype, u"param2"_s, u"_"_s}},
         [](RuleAction &a) {
             as<ManipulateAction>(a).operation = ManipulateOp::replace;
             as<ManipulateAction>(a).param1 = u"-"_s;
             as<ManipulateAction>(a).param2 = u"_"_s;
         }},
        {"string_eval",
         RuleAction(StringEvalAction{}),
         {{choose, u"field"_s, u"lookupResult"_s},
          {choose, u"operator"_s, u"startsWith"_s},
          {retype, u"operand"_s, u"ITEM-"_s},
          {click, u"caseSensitive"_s}},
         [](RuleAction &a) {
             auto &e = as<StringEvalAction>(a);
             e.field = IfConditionField::lookupResult;
             e.op = StringOperator::startsWith;
             e.operand = u"ITEM-"_s;
             e.caseSensitive = true;
         }},
        {"regex_eval",
         RuleAction(RegexEvalAction{}),
         {{retype, u"pattern"_s, u"^A(\\d+)$"_s}, {click, u"caseSensitive"_s}},
         [](RuleAction &a) {
             as<RegexEvalAction>(a).pattern = u"^A(\\d+)$"_s;
             as<RegexEvalAction>(a).caseSensitive = false;
         }},
        {"if",
         RuleAction(IfAction{}),
         {{choose, u"field"_s, u"lookupResult"_s},
          {choose, u"operator"_s, u"contains"_s},
          {retype, u"value"_s, u"ok"_s}},
         [](RuleAction &a) {
             as<IfAction>(a).condition = {IfConditionField::lookupResult, IfOperator::contains,
                                          u"ok"_s};
         }},
        {"delay",
         RuleAction(DelayAction{}),
         {{retype, u"durationMs"_s, u"500"_s}},
         [](RuleAction &a) { as<DelayAction>(a).durationMs = 500; }},
        {"append_to_file",
         RuleAction(AppendToFileAction{}),
         {{retype, u"filePath"_s, u"/tmp/scans.txt"_s}, {retype, u"template"_s, u"[value];"_s}},
         [](RuleAction &a) {
             as<AppendToFileAction>(a).filePath = u"/tmp/scans.txt"_s;
             as<AppendToFileAction>(a).templateText = u"[value];"_s;
         }},
        {"append_to_csv",
         RuleAction(AppendToCsvAction{}),
         {{retype, u"filePath"_s, u"/tmp/scans.csv"_s},
          {click, u"writeHeader"_s},
          {retype, u"columnName"_s, u"Barcode"_s},
          {click, u"removeColumn"_s, {}, 3},
          {click, u"addColumn"_s}},
         [](RuleAction &a) {
             auto &csv = as<AppendToCsvAction>(a);
             csv.filePath = u"/tmp/scans.csv"_s;
             csv.writeHeader = false;
             csv.headers = {u"Barcode"_s, u"Symbology"_s, u"Device"_s, u"col4"_s};
             csv.templates = {u"[value]"_s, u"[symbology]"_s, u"[deviceName]"_s, u"[value]"_s};
         }},
        {"append_to_excel",
         RuleAction(AppendToExcelAction{}),
         {{retype, u"filePath"_s, u"/tmp/scans.xlsx"_s},
          {retype, u"sheetName"_s, u"Scans"_s},
          {click, u"writeHeader"_s},
          {retype, u"columnTemplate"_s, u"[barcode]"_s, 1}},
         [](RuleAction &a) {
             auto &xlsx = as<AppendToExcelAction>(a);
             xlsx.filePath = u"/tmp/scans.xlsx"_s;
             xlsx.sheetName = u"Scans"_s;
             xlsx.writeHeader = false;
             xlsx.templates[1] = u"[barcode]"_s;
         }},
        {"database_insert",
         RuleAction(DatabaseInsertAction{}),
         {{choose, u"dbType"_s, u"odbc"_s},
          {retype, u"connectionString"_s, u"DSN=scans"_s},
          {retype, u"tableName"_s, u"log"_s},
          {click, u"addColumn"_s}},
         [](RuleAction &a) {
             auto &db = as<DatabaseInsertAction>(a);
             db.dbType = u"odbc"_s;
             db.connectionString = u"DSN=scans"_s;
             db.tableName = u"log"_s;
             db.columnNames = {u"value"_s, u"col2"_s};
             db.columnTemplates = {u"[value]"_s, u"[value]"_s};
         }},
        {"http_request",
         RuleAction(HttpRequestAction{}),
         {{choose, u"method"_s, u"POST"_s},
          {retype, u"urlTemplate"_s, u"http://127.0.0.1/s?c=[value]"_s},
          {choose, u"contentType"_s, u"text/plain"_s},
          {retype, u"bodyTemplate"_s, u"code=[value]"_s},
          {retype, u"timeoutSeconds"_s, u"30"_s}},
         [](RuleAction &a) {
             auto &http = as<HttpRequestAction>(a);
             http.method = u"POST"_s;
             http.urlTemplate = u"http://127.0.0.1/s?c=[value]"_s;
             http.contentType = u"text/plain"_s;
             http.bodyTemplate = u"code=[value]"_s;
             http.timeoutSeconds = 30;
         }},
        {"tcp_send",
         RuleAction(TcpSendAction{}),
         {{retype, u"host"_s, u"127.0.0.1"_s},
          {retype, u"port"_s, u"9100"_s},
          {retype, u"template"_s, u"[value];"_s},
          {click, u"appendNewline"_s}},
         [](RuleAction &a) {
             auto &tcp = as<TcpSendAction>(a);
             tcp.host = u"127.0.0.1"_s;
             tcp.port = 9100;
             tcp.templateText = u"[value];"_s;
             tcp.appendNewline = false;
         }},
        {"send_email",
         RuleAction(SendEmailAction{}),
         {{retype, u"smtpHost"_s, u"mail.local"_s},
          {retype, u"smtpPort"_s, u"465"_s},
          {click, u"useTls"_s},
          {retype, u"username"_s, u"me"_s},
          {retype, u"password"_s, u"p w"_s},
          {retype, u"fromAddress"_s, u"a@b.c"_s},
          {retype, u"toAddress"_s, u"d@e.f"_s},
          {retype, u"subject"_s, u"S [value]"_s},
          {retype, u"body"_s, u"B [value]"_s}},
         [](RuleAction &a) {
             auto &mail = as<SendEmailAction>(a);
             mail.smtpHost = u"mail.local"_s;
             mail.smtpPort = 465;
             mail.useTls = false;
             mail.username = u"me"_s;
             mail.password = u"p w"_s;
             mail.fromAddress = u"a@b.c"_s;
             mail.toAddress = u"d@e.f"_s;
             mail.subject = u"S [value]"_s;
             mail.body = u"B [value]"_s;
         }},
        {"run_executable",
         RuleAction(RunExecutableAction{}),
         {{retype, u"executablePath"_s, u"/bin/echo"_s},
          {retype, u"arguments"_s, u"--code [value]"_s},
          {click, u"waitForExit"_s}},
         [](RuleAction &a) {
             auto &run = as<RunExecutableAction>(a);
             run.executablePath = u"/bin/echo"_s;
             run.arguments = u"--code [value]"_s;
             run.waitForExit = true;
         }},
        {"serial_port_send",
         RuleAction(SerialPortSendAction{}),
         {{retype, u"portName"_s, u"/dev/ttyS1"_s},
          {choose, u"baudRate"_s, u"115200"_s},
          {retype, u"template"_s, u"[value]!"_s},
          {click, u"appendNewline"_s}},
         [](RuleAction &a) {
             auto &serial = as<SerialPortSendAction>(a);
             serial.portName = u"/dev/ttyS1"_s;
             serial.baudRate = 115200;
             serial.templateText = u"[value]!"_s;
             serial.appendNewline = false;
         }},
        {"csv_lookup",
         RuleAction(CsvLookupAction{}),
         {{retype, u"filePath"_s, u"/tmp/p.csv"_s},
          {click, u"hasHeader"_s},
          {retype, u"matchColumn"_s, u"2"_s},
          {retype, u"matchTemplate"_s, u"[barcode]"_s},
          {retype, u"returnColumn"_s, u"3"_s},
          {retype, u"defaultValue"_s, u"none"_s}},
         [](RuleAction &a) {
             auto &csv = as<CsvLookupAction>(a);
             csv.filePath = u"/tmp/p.csv"_s;
             csv.hasHeader = false;
             csv.matchColumn = 2;
             csv.matchTemplate = u"[barcode]"_s;
             csv.returnColumn = 3;
             csv.defaultValue = u"none"_s;
         }},
        {"database_lookup",
         RuleAction(DatabaseLookupAction{}),
         {{choose, u"dbType"_s, u"odbc"_s},
          {retype, u"connectionString"_s, u"DSN=p"_s},
          {retype, u"queryTemplate"_s, u"SELECT 1"_s},
          {retype, u"defaultValue"_s, u"-"_s}},
         [](RuleAction &a) {
             auto &db = as<DatabaseLookupAction>(a);
             db.dbType = u"odbc"_s;
             db.connectionString = u"DSN=p"_s;
             db.queryTemplate = u"SELECT 1"_s;
             db.defaultValue = u"-"_s;
         }},
    };
}

class EveryActionEditor : public testing::TestWithParam<KindCase> {};

TEST_P(EveryActionEditor, WritesEachControlIntoTheRecord)
{
    const KindCase &c = GetParam();
    Host host;
    RuleAction record = c.action;
    int changes = 0;
    std::unique_ptr<ActionEditor> editor = createActionEditor(
        record, [&] { ++changes; }, &host.window);
    host.layout->addWidget(editor.get());
    host.show();
    for (const Edit &edit : c.edits) {
        apply(editor.get(), edit);
    }
    RuleAction expected = c.action;
    c.expect(expected);
    EXPECT_EQ(json::dumpString(record.toJson()), json::dumpString(expected.toJson()));
    EXPECT_TRUE(record == expected); // also what JSON leaves out (the password)
    EXPECT_GE(changes, static_cast<int>(c.edits.size()) - 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryActionEditor, testing::ValuesIn(kindCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(EveryActionEditor, CoversEveryKind)
{
    QStringList types;
    for (const KindCase &c : kindCases()) {
        types.append(c.action.type());
    }
    types.removeDuplicates();
    EXPECT_EQ(types.size(), static_cast<qsizetype>(std::variant_size_v<ActionKind>));
}

} // namespace
