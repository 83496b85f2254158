/*
 * Converts workflow actions between JSON and a variant of per-kind structs, and gives each kind
 * its tag and label. Every kind supplies four overloads, tag, labelOf, decode and encode, and the
 * generic code near the end picks among them by type. Reading matches the "type" text against the
 * tags and then calls that kind's decode; writing visits the variant and calls encode. If actions
 * hold further actions, so both directions recurse through actionsFrom and actionsJson. A new kind
 * must be added to ActionKind and given all four overloads, or the generic code does not compile.
 */
#include "records/rule_action.h"

#include "records/record_json.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

using namespace recordjson;

namespace {

// A missing or null key gives an empty list. A single bad element throws out of the whole load,
// because RuleAction::fromJson is not caught here.
QList<RuleAction> actionsFrom(const Json &json, const char *key)
{
    QList<RuleAction> out;
    if (const Json *list = array(json, key)) {
        out.reserve(static_cast<qsizetype>(list->size()));
        for (const Json &item : *list) {
            out.append(RuleAction::fromJson(item));
        }
    }
    return out;
}

// Starts from an explicit array so that no actions are written as [] and not as null.
Json actionsJson(const QList<RuleAction> &actions)
{
    Json list = Json::array();
    for (const RuleAction &action : actions) {
        list.push_back(action.toJson());
    }
    return list;
}

// Per kind: its type tag, its English label, decoding with the defaults for
// missing keys, and writing its own keys in their fixed order.

const char *tag(const SendKeystrokesAction &)
{
    return "send_keystrokes";
}
QString labelOf(const SendKeystrokesAction &)
{
    return QStringLiteral("Send keystrokes");
}
// The unnamed pointer parameter carries no data. Overloads cannot differ by return type alone, so
// its type is what selects the decode of one kind.
SendKeystrokesAction decode(const Json &j, SendKeystrokesAction *)
{
    QList<KeystrokeStep> steps;
    // A missing "steps" leaves the list empty, whereas a newly created action starts with one
    // special keystroke step. Falling back to the struct default here would add a keystroke to
    // stored actions that have none.
    if (const Json *list = array(j, "steps")) {
        for (const Json &item : *list) {
            steps.append(KeystrokeStep::fromJson(item));
        }
    }
    return {.steps = std::move(steps)};
}
void encode(Json &j, const SendKeystrokesAction &a)
{
    Json steps = Json::array();
    for (const KeystrokeStep &step : a.steps) {
        steps.push_back(step.toJson());
    }
    j["steps"] = std::move(steps);
}

const char *tag(const SendToWindowAction &)
{
    return "send_to_window";
}
// The label depends on the field, so two actions of this kind can show different texts while
// sharing one tag.
QString labelOf(const SendToWindowAction &a)
{
    return a.appendNewline ? QStringLiteral("Send to active window (+ Enter)")
                           : QStringLiteral("Send to active window");
}
SendToWindowAction decode(const Json &j, SendToWindowAction *)
{
    return {.appendNewline = flag(j, "appendNewline", true)};
}
void encode(Json &j, const SendToWindowAction &a)
{
    j["appendNewline"] = a.appendNewline;
}

const char *tag(const CopyToClipboardAction &)
{
    return "copy_to_clipboard";
}
QString labelOf(const CopyToClipboardAction &)
{
    return QStringLiteral("Copy to clipboard");
}
// The stored key is "template", while the field is templateText. The same mapping returns in the
// file, TCP and serial kinds, and decode and encode must agree on it.
CopyToClipboardAction decode(const Json &j, CopyToClipboardAction *)
{
    return {.templateText = text(j, "template", QStringLiteral("[value]"))};
}
void encode(Json &j, const CopyToClipboardAction &a)
{
    j["template"] = a.templateText;
}

const char *tag(const BeepAction &)
{
    return "beep";
}
QString labelOf(const BeepAction &)
{
    return QStringLiteral("Beep");
}
BeepAction decode(const Json &j, BeepAction *)
{
    // Designated initializers must follow the field order of the struct, so reordering fields in
    // the header means reordering them here. They are also evaluated in that order, so with
    // several bad keys the first field is the one reported.
    return {.frequency = integer(j, "frequency", 1000),
            .durationMs = integer(j, "durationMs", 200)};
}
void encode(Json &j, const BeepAction &a)
{
    j["frequency"] = a.frequency;
    j["durationMs"] = a.durationMs;
}

const char *tag(const PlaySoundAction &)
{
    return "play_sound";
}
QString labelOf(const PlaySoundAction &)
{
    return QStringLiteral("Play sound file");
}
PlaySoundAction decode(const Json &j, PlaySoundAction *)
{
    return {.filePath = text(j, "filePath", QString())};
}
void encode(Json &j, const PlaySoundAction &a)
{
    j["filePath"] = a.filePath;
}

const char *tag(const ToastNotificationAction &)
{
    return "toast_notification";
}
QString labelOf(const ToastNotificationAction &)
{
    return QStringLiteral("Desktop notification");
}
// Only a missing or null key takes the fallback. A stored empty title or message stays empty.
ToastNotificationAction decode(const Json &j, ToastNotificationAction *)
{
    return {.title = text(j, "title", QStringLiteral("Barcode Scanned")),
            .message = text(j, "message", QStringLiteral("[value]"))};
}
void encode(Json &j, const ToastNotificationAction &a)
{
    j["title"] = a.title;
    j["message"] = a.message;
}

const char *tag(const ManipulateAction &)
{
    return "manipulate";
}
// Takes the label of the chosen operation, so the general kind is never named.
QString labelOf(const ManipulateAction &a)
{
    return label(a.operation);
}
ManipulateAction decode(const Json &j, ManipulateAction *)
{
    // An operation name that is not recognised silently becomes uppercase, while a value that is
    // not a text throws. Saving afterwards writes the uppercase name in place of the unknown one.
    return {.operation =
                enumeration(j, "operation", ManipulateOp::uppercase, &manipulateOpFromName),
            .param1 = text(j, "param1", QString()),
            .param2 = text(j, "param2", QString())};
}
void encode(Json &j, const ManipulateAction &a)
{
    j["operation"] = enumName(a.operation);
    j["param1"] = a.param1;
    j["param2"] = a.param2;
}

const char *tag(const StringEvalAction &)
{
    return "string_eval";
}
QString labelOf(const StringEvalAction &)
{
    return QStringLiteral("Evaluate string");
}
StringEvalAction decode(const Json &j, StringEvalAction *)
{
    // Comparison ignores case unless the JSON says otherwise, the opposite of the fallback for
    // regex actions below. Unknown field or operator names fall back to value and equals.
    return {.field = enumeration(j, "field", IfConditionField::value, &ifConditionFieldFromName),
            .op = enumeration(j, "operator", StringOperator::equals, &stringOperatorFromName),
            .operand = text(j, "operand", QString()),
            .caseSensitive = flag(j, "caseSensitive", false)};
}
void encode(Json &j, const StringEvalAction &a)
{
    j["field"] = enumName(a.field);
    j["operator"] = enumName(a.op);
    j["operand"] = a.operand;
    j["caseSensitive"] = a.caseSensitive;
}

const char *tag(const RegexEvalAction &)
{
    return "regex_eval";
}
QString labelOf(const RegexEvalAction &)
{
    return QStringLiteral("Evaluate regex");
}
RegexEvalAction decode(const Json &j, RegexEvalAction *)
{
    // An absent "caseSensitive" means true here, so this default must not be shared with the
    // string evaluation above.
    return {.pattern = text(j, "pattern", QString()),
            .caseSensitive = flag(j, "caseSensitive", true)};
}
void encode(Json &j, const RegexEvalAction &a)
{
    j["pattern"] = a.pattern;
    j["caseSensitive"] = a.caseSensitive;
}

const char *tag(const IfAction &)
{
    return "if";
}
QString labelOf(const IfAction &)
{
    return QStringLiteral("If / Else branch");
}
IfAction decode(const Json &j, IfAction *)
{
    const Json *condition = object(j, "condition");
    // A missing condition is decoded from an empty object, which leaves the defaults to
    // IfCondition::fromJson. The temporary object lives until the end of this full expression,
    // long enough for the call.
    return {.condition = IfCondition::fromJson(condition ? *condition : Json::object()),
            .thenActions = actionsFrom(j, "then"),
            .elseActions = actionsFrom(j, "else")};
}
void encode(Json &j, const IfAction &a)
{
    // The condition and both branches are written even when empty, so a saved If action has all
    // three keys.
    j["condition"] = a.condition.toJson();
    j["then"] = actionsJson(a.thenActions);
    j["else"] = actionsJson(a.elseActions);
}

const char *tag(const DelayAction &)
{
    return "delay";
}
// The duration is part of the text: 250 gives "Delay 250ms".
QString labelOf(const DelayAction &a)
{
    return QStringLiteral("Delay %1ms").arg(a.durationMs);
}
DelayAction decode(const Json &j, DelayAction *)
{
    return {.durationMs = integer(j, "durationMs", 250)};
}
void encode(Json &j, const DelayAction &a)
{
    j["durationMs"] = a.durationMs;
}

const char *tag(const AppendToFileAction &)
{
    return "append_to_file";
}
QString labelOf(const AppendToFileAction &)
{
    return QStringLiteral("Append to text file");
}
AppendToFileAction decode(const Json &j, AppendToFileAction *)
{
    // An absent path becomes an empty text without an error, so a loaded action can have no file
    // set.
    return {.filePath = text(j, "filePath", QString()),
            .templateText = text(j, "template", QStringLiteral("[value]"))};
}
void encode(Json &j, const AppendToFileAction &a)
{
    j["filePath"] = a.filePath;
    j["template"] = a.templateText;
}

const char *tag(const AppendToCsvAction &)
{
    return "append_to_csv";
}
QString labelOf(const AppendToCsvAction &)
{
    return QStringLiteral("Append to CSV file");
}
AppendToCsvAction decode(const Json &j, AppendToCsvAction *)
{
    // Records without these lists get one column, "Value" filled from "[value]", not the four
    // columns of a newly created action. Using the struct defaults here would add columns to the
    // output of such records.
    return {.filePath = text(j, "filePath", QString()),
            .headers = texts(j, "headers", {QStringLiteral("Value")}),
            .templates = texts(j, "templates", {QStringLiteral("[value]")}),
            .writeHeader = flag(j, "writeHeader", true)};
}
void encode(Json &j, const AppendToCsvAction &a)
{
    j["filePath"] = a.filePath;
    // The lists are stored as two parallel arrays, not as pairs, so reordering columns means
    // changing both.
    j["headers"] = json::fromStringList(a.headers);
    j["templates"] = json::fromStringList(a.templates);
    j["writeHeader"] = a.writeHeader;
}

const char *tag(const AppendToExcelAction &)
{
    return "append_to_excel";
}
QString labelOf(const AppendToExcelAction &)
{
    return QStringLiteral("Append to Excel file");
}
AppendToExcelAction decode(const Json &j, AppendToExcelAction *)
{
    // As for CSV, absent lists give one column although a new action has four. The sheet name
    // falls back to "Sheet1" when its key is absent, but a stored empty name is kept.
    return {.filePath = text(j, "filePath", QString()),
            .sheetName = text(j, "sheetName", QStringLiteral("Sheet1")),
            .headers = texts(j, "headers", {QStringLiteral("Value")}),
            .templates = texts(j, "templates", {QStringLiteral("[value]")}),
            .writeHeader = flag(j, "writeHeader", true)};
}
void encode(Json &j, const AppendToExcelAction &a)
{
    j["filePath"] = a.filePath;
    j["sheetName"] = a.sheetName;
    j["headers"] = json::fromStringList(a.headers);
    j["templates"] = json::fromStringList(a.templates);
    j["writeHeader"] = a.writeHeader;
}

const char *tag(const DatabaseInsertAction &)
{
    return "database_insert";
}
QString labelOf(const DatabaseInsertAction &)
{
    return QStringLiteral("Database insert");
}
DatabaseInsertAction decode(const Json &j, DatabaseInsertAction *)
{
    // Column names and templates are read separately, each with its own one-element fallback. A
    // record holding just "columnNames" with three entries therefore loads three names and one
    // template, since the lengths are not compared here.
    return {.dbType = text(j, "dbType", QStringLiteral("sqlserver")),
            .connectionString = text(j, "connectionString", QString()),
            .tableName = text(j, "tableName", QString()),
            .columnNames = texts(j, "columnNames", {QStringLiteral("value")}),
            .columnTemplates = texts(j, "columnTemplates", {QStringLiteral("[value]")})};
}
void encode(Json &j, const DatabaseInsertAction &a)
{
    j["dbType"] = a.dbType;
    j["connectionString"] = a.connectionString;
    j["tableName"] = a.tableName;
    j["columnNames"] = json::fromStringList(a.columnNames);
    j["columnTemplates"] = json::fromStringList(a.columnTemplates);
}

const char *tag(const HttpRequestAction &)
{
    return "http_request";
}
QString labelOf(const HttpRequestAction &)
{
    return QStringLiteral("HTTP request");
}
HttpRequestAction decode(const Json &j, HttpRequestAction *)
{
    // The method is kept as plain text, not as an enumeration, so a stored value passes through
    // unchanged, letter case included.
    return {.method = text(j, "method", QStringLiteral("GET")),
            .urlTemplate = text(j, "urlTemplate", QString()),
            .bodyTemplate = text(j, "bodyTemplate", QString()),
            .contentType = text(j, "contentType", QStringLiteral("application/json")),
            .timeoutSeconds = integer(j, "timeoutSeconds", 10)};
}
void encode(Json &j, const HttpRequestAction &a)
{
    j["method"] = a.method;
    j["urlTemplate"] = a.urlTemplate;
    j["bodyTemplate"] = a.bodyTemplate;
    j["contentType"] = a.contentType;
    j["timeoutSeconds"] = a.timeoutSeconds;
}

const char *tag(const TcpSendAction &)
{
    return "tcp_send";
}
QString labelOf(const TcpSendAction &)
{
    return QStringLiteral("Send via TCP socket");
}
TcpSendAction decode(const Json &j, TcpSendAction *)
{
    // The port goes through integer, so 9000 and 9000.0 both load as 9000, while the text "9000"
    // throws.
    return {.host = text(j, "host", QString()),
            .port = integer(j, "port", 9000),
            .templateText = text(j, "template", QStringLiteral("[value]")),
            .appendNewline = flag(j, "appendNewline", true)};
}
void encode(Json &j, const TcpSendAction &a)
{
    j["host"] = a.host;
    j["port"] = a.port;
    j["template"] = a.templateText;
    j["appendNewline"] = a.appendNewline;
}

const char *tag(const SendEmailAction &)
{
    return "send_email";
}
QString labelOf(const SendEmailAction &)
{
    return QStringLiteral("Send email");
}
SendEmailAction decode(const Json &j, SendEmailAction *)
{
    // The body fallback is the single line "Barcode: [value]", shorter than the three-line body of
    // a new action, so records without the key keep the short form.
    return {.smtpHost = text(j, "smtpHost", QString()),
            .smtpPort = integer(j, "smtpPort", 587),
            .useTls = flag(j, "useTls", true),
            .username = text(j, "username", QString()),
            // Older files carried the password inline; it is kept in memory and
            // moves to the credential store at the next save.
            .password = text(j, "password", QString()),
            .fromAddress = text(j, "fromAddress", QString()),
            .toAddress = text(j, "toAddress", QString()),
            .subject = text(j, "subject", QStringLiteral("Barcode scanned: [value]")),
            .body = text(j, "body", QStringLiteral("Barcode: [value]"))};
}
// The password is left out on purpose, so reading back what this wrote gives an empty one. Code
// that saves an action has to store the password separately under emailPasswordKey. Adding it here
// would put it in plain text in the JSON.
void encode(Json &j, const SendEmailAction &a)
{
    j["smtpHost"] = a.smtpHost;
    j["smtpPort"] = a.smtpPort;
    j["useTls"] = a.useTls;
    j["username"] = a.username;
    j["fromAddress"] = a.fromAddress;
    j["toAddress"] = a.toAddress;
    j["subject"] = a.subject;
    j["body"] = a.body;
}

const char *tag(const RunExecutableAction &)
{
    return "run_executable";
}
QString labelOf(const RunExecutableAction &)
{
    return QStringLiteral("Run executable");
}
RunExecutableAction decode(const Json &j, RunExecutableAction *)
{
    // The arguments form one text, not a list, and this code does not split or quote them. An
    // absent key gives "[value]", while a stored empty text means no arguments.
    return {.executablePath = text(j, "executablePath", QString()),
            .arguments = text(j, "arguments", QStringLiteral("[value]")),
            .waitForExit = flag(j, "waitForExit", false)};
}
void encode(Json &j, const RunExecutableAction &a)
{
    j["executablePath"] = a.executablePath;
    j["arguments"] = a.arguments;
    j["waitForExit"] = a.waitForExit;
}

const char *tag(const SerialPortSendAction &)
{
    return "serial_port_send";
}
QString labelOf(const SerialPortSendAction &)
{
    return QStringLiteral("Send to serial port");
}
SerialPortSendAction decode(const Json &j, SerialPortSendAction *)
{
    // The fallback port name is a Linux device path. It applies only when the key is absent or
    // null, so names stored on another platform are kept.
    return {.portName = text(j, "portName", QStringLiteral("/dev/ttyUSB0")),
            .baudRate = integer(j, "baudRate", 9600),
            .templateText = text(j, "template", QStringLiteral("[value]")),
            .appendNewline = flag(j, "appendNewline", true)};
}
void encode(Json &j, const SerialPortSendAction &a)
{
    j["portName"] = a.portName;
    j["baudRate"] = a.baudRate;
    j["template"] = a.templateText;
    j["appendNewline"] = a.appendNewline;
}

const char *tag(const CsvLookupAction &)
{
    return "csv_lookup";
}
QString labelOf(const CsvLookupAction &)
{
    return QStringLiteral("CSV lookup");
}
CsvLookupAction decode(const Json &j, CsvLookupAction *)
{
    // The fallbacks 0 and 1 are two different columns. An absent "defaultValue" and a stored empty
    // one both load as an empty text and cannot be told apart later.
    return {.filePath = text(j, "filePath", QString()),
            .matchColumn = integer(j, "matchColumn", 0),
            .matchTemplate = text(j, "matchTemplate", QStringLiteral("[value]")),
            .returnColumn = integer(j, "returnColumn", 1),
            .hasHeader = flag(j, "hasHeader", true),
            .defaultValue = text(j, "defaultValue", QString())};
}
void encode(Json &j, const CsvLookupAction &a)
{
    j["filePath"] = a.filePath;
    j["matchColumn"] = a.matchColumn;
    j["matchTemplate"] = a.matchTemplate;
    j["returnColumn"] = a.returnColumn;
    j["hasHeader"] = a.hasHeader;
    j["defaultValue"] = a.defaultValue;
}

const char *tag(const DatabaseLookupAction &)
{
    return "database_lookup";
}
QString labelOf(const DatabaseLookupAction &)
{
    return QStringLiteral("Database lookup");
}
DatabaseLookupAction decode(const Json &j, DatabaseLookupAction *)
{
    // Without "queryTemplate" the query is empty and no error is raised here.
    return {.dbType = text(j, "dbType", QStringLiteral("sqlserver")),
            .connectionString = text(j, "connectionString", QString()),
            .queryTemplate = text(j, "queryTemplate", QString()),
            .defaultValue = text(j, "defaultValue", QString())};
}
void encode(Json &j, const DatabaseLookupAction &a)
{
    j["dbType"] = a.dbType;
    j["connectionString"] = a.connectionString;
    j["queryTemplate"] = a.queryTemplate;
    j["defaultValue"] = a.defaultValue;
}

// Finds the kind whose tag is `type` and decodes it.
template <std::size_t I = 0> ActionKind decodeKind(const std::string &type, const Json &json)
{
    // Recursion over the variant index happens at compile time. The last instantiation, one past
    // the final alternative, has no kind left to try and reports the type it was given.
    if constexpr (I == std::variant_size_v<ActionKind>) {
        throw std::runtime_error("Unknown action type: " + type);
    } else {
        using Kind = std::variant_alternative_t<I, ActionKind>;
        // A default-constructed Kind serves just to select the tag overload. The first match wins,
        // so tags must be unique, and the comparison is exact: "Beep" does not match "beep".
        if (type == tag(Kind{})) {
            // The null pointer is never dereferenced; it only passes the type to overload
            // resolution.
            return decode(json, static_cast<Kind *>(nullptr));
        }
        return decodeKind<I + 1>(type, json);
    }
}

} // namespace

// Defined here because RuleAction is still incomplete where the struct is declared. Comparing the
// lists compares nested actions with their ids, so branches with equal content but different ids
// are unequal.
bool IfAction::operator==(const IfAction &other) const
{
    return condition == other.condition && thenActions == other.thenActions &&
           elseActions == other.elseActions;
}

// Checks run in the order object, type, the kind's own fields, id. Nested actions are decoded with
// those fields, so an error inside a branch is reported before a missing id on the outer action.
RuleAction RuleAction::fromJson(const Json &json)
{
    requireObject(json, "action");
    const auto typeIt = json.find("type");
    if (typeIt == json.end() || !typeIt->is_string()) {
        throw std::runtime_error("action has no text \"type\"");
    }
    const std::string type = typeIt->get<std::string>();
    // The type is checked before the id so an unknown type reports itself.
    ActionKind kind = decodeKind(type, json);
    // The template constructor takes the whole variant as its Kind and moves it into place.
    // Passing the id keeps the stored one; without it the default argument would create a fresh
    // id.
    return RuleAction(std::move(kind), requiredId(json, "action"));
}

Json RuleAction::toJson() const
{
    Json j = Json::object();
    std::visit(
        [&j, this](const auto &action) {
            // These two keys are shared by all kinds and are set before encode runs, so an encode
            // that wrote "type" or "id" would overwrite them.
            j["type"] = tag(action);
            j["id"] = id;
            encode(j, action);
        },
        kind);
    return j;
}

// The tags are plain ASCII, so Latin-1 conversion gives exactly the text that toJson stores.
QString RuleAction::type() const
{
    return std::visit([](const auto &action) { return QString::fromLatin1(tag(action)); }, kind);
}

QString RuleAction::label() const
{
    return std::visit([](const auto &action) { return labelOf(action); }, kind);
}

// The key depends on the action id alone: id "a1" gives "workflow.sendEmail.a1.password". Changing
// the id or this pattern makes a stored password unreachable, and a copy made with deepCopy keeps
// the id and so shares the entry.
QString emailPasswordKey(const QString &actionId)
{
    return QStringLiteral("workflow.sendEmail.%1.password").arg(actionId);
}
