#pragma once

#include "core/base/json_util.h"
#include "core/base/uuid.h"
#include "records/conditions.h"
#include "records/keystroke_step.h"
#include "records/workflow_enums.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <type_traits>
#include <variant>

// The 22 action records. Each struct holds the action's own fields with the
// defaults of a newly created action; `fromJson` applies the (sometimes different)
// defaults for keys missing from stored JSON. The id lives in RuleAction.
//
// Fields named like C++ keywords take a trailing word: `templateText` for
// "template", `op` for "operator".

struct RuleAction;

struct SendKeystrokesAction {
    QList<KeystrokeStep> steps{KeystrokeStep{SpecialKeystrokeStep{}}};
    bool operator==(const SendKeystrokesAction &) const = default;
};

struct SendToWindowAction {
    bool appendNewline = true;
    bool operator==(const SendToWindowAction &) const = default;
};

struct CopyToClipboardAction {
    QString templateText = QStringLiteral("[value]");
    bool operator==(const CopyToClipboardAction &) const = default;
};

struct BeepAction {
    qint64 frequency = 1000;
    qint64 durationMs = 200;
    bool operator==(const BeepAction &) const = default;
};

struct PlaySoundAction {
    QString filePath;
    bool operator==(const PlaySoundAction &) const = default;
};

struct ToastNotificationAction {
    QString title = QStringLiteral("Barcode Scanned");
    QString message = QStringLiteral("[value]");
    bool operator==(const ToastNotificationAction &) const = default;
};

struct ManipulateAction {
    ManipulateOp operation = ManipulateOp::uppercase;
    QString param1;
    QString param2;
    bool operator==(const ManipulateAction &) const = default;
};

struct StringEvalAction {
    IfConditionField field = IfConditionField::value;
    StringOperator op = StringOperator::equals;
    QString operand;
    bool caseSensitive = false;
    bool operator==(const StringEvalAction &) const = default;
};

struct RegexEvalAction {
    QString pattern;
    bool caseSensitive = true;
    bool operator==(const RegexEvalAction &) const = default;
};

struct IfAction {
    IfCondition condition;
    QList<RuleAction> thenActions;
    QList<RuleAction> elseActions;
    bool operator==(const IfAction &other) const;
};

struct DelayAction {
    qint64 durationMs = 250;
    bool operator==(const DelayAction &) const = default;
};

struct AppendToFileAction {
    QString filePath;
    QString templateText = QStringLiteral("[value]");
    bool operator==(const AppendToFileAction &) const = default;
};

struct AppendToCsvAction {
    QString filePath;
    QStringList headers{QStringLiteral("Value"), QStringLiteral("Symbology"),
                        QStringLiteral("Device"), QStringLiteral("Count")};
    QStringList templates{QStringLiteral("[value]"), QStringLiteral("[symbology]"),
                          QStringLiteral("[deviceName]"), QStringLiteral("[scanCount]")};
    bool writeHeader = true;
    bool operator==(const AppendToCsvAction &) const = default;
};

struct AppendToExcelAction {
    QString filePath;
    QString sheetName = QStringLiteral("Sheet1");
    QStringList headers{QStringLiteral("Value"), QStringLiteral("Symbology"),
                        QStringLiteral("Device"), QStringLiteral("Count")};
    QStringList templates{QStringLiteral("[value]"), QStringLiteral("[symbology]"),
                          QStringLiteral("[deviceName]"), QStringLiteral("[scanCount]")};
    bool writeHeader = true;
    bool operator==(const AppendToExcelAction &) const = default;
};

struct DatabaseInsertAction {
    QString dbType = QStringLiteral("sqlserver");
    QString connectionString;
    QString tableName;
    QStringList columnNames{QStringLiteral("value")};
    QStringList columnTemplates{QStringLiteral("[value]")};
    bool operator==(const DatabaseInsertAction &) const = default;
};

struct HttpRequestAction {
    QString method = QStringLiteral("GET");
    QString urlTemplate;
    QString bodyTemplate;
    QString contentType = QStringLiteral("application/json");
    qint64 timeoutSeconds = 10;
    bool operator==(const HttpRequestAction &) const = default;
};

struct TcpSendAction {
    QString host;
    qint64 port = 9000;
    QString templateText = QStringLiteral("[value]");
    bool appendNewline = true;
    bool operator==(const TcpSendAction &) const = default;
};

struct SendEmailAction {
    QString smtpHost;
    qint64 smtpPort = 587;
    bool useTls = true;
    QString username;
    // Never written to JSON: it lives in the credential store (emailPasswordKey).
    QString password;
    QString fromAddress;
    QString toAddress;
    QString subject = QStringLiteral("Barcode scanned: [value]");
    QString body = QStringLiteral("Barcode: [value]\nSymbology: [symbology]\nDevice: [deviceName]");
    bool operator==(const SendEmailAction &) const = default;
};

struct RunExecutableAction {
    QString executablePath;
    QString arguments = QStringLiteral("[value]");
    bool waitForExit = false;
    bool operator==(const RunExecutableAction &) const = default;
};

struct SerialPortSendAction {
    // The first USB serial adapter, the usual serial port of a Linux desk.
    QString portName = QStringLiteral("/dev/ttyUSB0");
    qint64 baudRate = 9600;
    QString templateText = QStringLiteral("[value]");
    bool appendNewline = true;
    bool operator==(const SerialPortSendAction &) const = default;
};

struct CsvLookupAction {
    QString filePath;
    qint64 matchColumn = 0;
    QString matchTemplate = QStringLiteral("[value]");
    qint64 returnColumn = 1;
    bool hasHeader = true;
    QString defaultValue;
    bool operator==(const CsvLookupAction &) const = default;
};

struct DatabaseLookupAction {
    QString dbType = QStringLiteral("sqlserver");
    QString connectionString;
    QString queryTemplate;
    QString defaultValue;
    bool operator==(const DatabaseLookupAction &) const = default;
};

using ActionKind =
    std::variant<SendKeystrokesAction, SendToWindowAction, CopyToClipboardAction, BeepAction,
                 PlaySoundAction, ToastNotificationAction, ManipulateAction, StringEvalAction,
                 RegexEvalAction, IfAction, DelayAction, AppendToFileAction, AppendToCsvAction,
                 AppendToExcelAction, DatabaseInsertAction, HttpRequestAction, TcpSendAction,
                 SendEmailAction, RunExecutableAction, SerialPortSendAction, CsvLookupAction,
                 DatabaseLookupAction>;

// One action of a workflow: its id and its kind. A plain value; copying it copies
// nested actions and steps and keeps every id.
struct RuleAction {
    QString id;
    ActionKind kind;

    // A new action of the given kind with a fresh id unless one is given.
    template <typename Kind>
    requires(!std::is_same_v<std::decay_t<Kind>, RuleAction>) explicit RuleAction(
        Kind action, QString actionId = newUuid())
        : id(std::move(actionId)), kind(std::move(action))
    {
    }

    // Dispatches on "type"; throws std::runtime_error ("Unknown action type: …")
    // when the JSON is not a valid action.
    static RuleAction fromJson(const Json &json);
    // "type" first, "id" second, then the action's own keys.
    Json toJson() const;
    RuleAction deepCopy() const { return *this; }

    // The snake_case type tag, e.g. "send_keystrokes".
    QString type() const;
    // English display label.
    QString label() const;

    template <typename Kind> Kind *as() { return std::get_if<Kind>(&kind); }
    template <typename Kind> const Kind *as() const { return std::get_if<Kind>(&kind); }

    bool operator==(const RuleAction &) const = default;
};

// Where an e-mail action's SMTP password is filed in the credential store.
QString emailPasswordKey(const QString &actionId);

// Calls `visit` for every e-mail action in `actions`, If branches included.
template <typename Visit> void forEachEmailAction(QList<RuleAction> &actions, const Visit &visit)
{
    for (RuleAction &action : actions) {
        if (auto *email = action.as<SendEmailAction>()) {
            visit(action.id, *email);
        } else if (auto *branch = action.as<IfAction>()) {
            forEachEmailAction(branch->thenActions, visit);
            forEachEmailAction(branch->elseActions, visit);
        }
    }
}

template <typename Visit>
void forEachEmailAction(const QList<RuleAction> &actions, const Visit &visit)
{
    for (const RuleAction &action : actions) {
        if (const auto *email = action.as<SendEmailAction>()) {
            visit(action.id, *email);
        } else if (const auto *branch = action.as<IfAction>()) {
            forEachEmailAction(branch->thenActions, visit);
            forEachEmailAction(branch->elseActions, visit);
        }
    }
}
