#include "workflow/started_actions.h"

// The effects of these actions are added with their own families; until then the
// chain treats them as completed without effect.

QCoro::Task<> runKeystrokeAction(RuleAction action, ChainContext context,
                                 const ActionEnvironment &environment)
{
    Q_UNUSED(action);
    Q_UNUSED(context);
    Q_UNUSED(environment);
    co_return;
}

void startSideEffectAction(const RuleAction &action, const ChainContext &context,
                           const ActionEnvironment &environment)
{
    Q_UNUSED(action);
    Q_UNUSED(context);
    Q_UNUSED(environment);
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
