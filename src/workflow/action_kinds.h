#pragma once

#include "records/rule_action.h"

#include <concepts>

// Whether `Kind` is one of `Kinds`.
template <typename Kind, typename... Kinds>
concept OneOf = (std::same_as<Kind, Kinds> || ...);

// How a chain runs each kind of action. Every kind is in exactly one group. The
// visits that dispatch on a kind name the groups or the kinds themselves and have
// no catch-all, so a new kind fails to compile until it is placed in a group and
// every visit handles it.

// Value operations: they run at once and give the next context.
template <typename Kind>
concept ValueKind = OneOf<Kind, ManipulateAction, StringEvalAction, RegexEvalAction>;

// Actions the chain waits for: a delay, the lookups, the HTTP request and the
// keystroke actions.
template <typename Kind>
concept WaitedKind = OneOf<Kind, DelayAction, CsvLookupAction, DatabaseLookupAction,
                           HttpRequestAction, SendToWindowAction, SendKeystrokesAction>;

// Writers, senders and system actions: started, not waited for.
template <typename Kind>
concept StartedKind =
    OneOf<Kind, AppendToFileAction, AppendToCsvAction, AppendToExcelAction, DatabaseInsertAction,
          TcpSendAction, SerialPortSendAction, SendEmailAction, RunExecutableAction,
          PlaySoundAction, BeepAction, ToastNotificationAction, CopyToClipboardAction>;

// The If action, which runs one of its two chains.
template <typename Kind>
concept BranchKind = std::same_as<Kind, IfAction>;
