#include "workflow/started_actions.h"

#include "workflow/keystroke_actions.h"
#include "workflow/writer_sender_actions.h"

QCoro::Task<> runKeystrokeAction(RuleAction action, ChainContext context,
                                 const ActionEnvironment &environment)
{
    // Copied before the first wait: the environment belongs to the caller.
    KeystrokeSender *sender = environment.services.keystrokes;
    const std::optional<qint64> pid = environment.foregroundHwnd;
    if (const auto *window = action.as<SendToWindowAction>()) {
        co_await sendToWindow(sender, pid, context.data, window->appendNewline);
    } else if (const auto *keys = action.as<SendKeystrokesAction>()) {
        co_await sendKeystrokes(sender, pid, *keys, context, environment.scan);
    }
}

void startSideEffectAction(const RuleAction &action, const ChainContext &context,
                           const ActionEnvironment &environment)
{
    startWriterSenderAction(action, context.data, environment.scan, environment.services,
                            *environment.clock);
}

bool isStartedAction(const RuleAction &action)
{
    return std::visit(
        [](const auto &kind) {
            using Kind = std::decay_t<decltype(kind)>;
            return std::is_same_v<Kind, SerialPortSendAction> ||
                   std::is_same_v<Kind, CopyToClipboardAction> ||
                   std::is_same_v<Kind, ToastNotificationAction> ||
                   std::is_same_v<Kind, SendEmailAction> || std::is_same_v<Kind, TcpSendAction> ||
                   std::is_same_v<Kind, DatabaseInsertAction> ||
                   std::is_same_v<Kind, AppendToExcelAction> ||
                   std::is_same_v<Kind, AppendToCsvAction> ||
                   std::is_same_v<Kind, AppendToFileAction> ||
                   std::is_same_v<Kind, RunExecutableAction> ||
                   std::is_same_v<Kind, PlaySoundAction> || std::is_same_v<Kind, BeepAction>;
        },
        action.kind);
}
