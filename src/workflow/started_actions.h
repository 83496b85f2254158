#pragma once

#include "workflow/action_environment.h"
#include "workflow/chain_context.h"
#include "workflow/records/rule_action.h"

#include <QCoro/QCoroTask>

// Actions the chain waits for although they only act outside the station: send to
// window and send keystrokes. They never fail the chain.
QCoro::Task<> runKeystrokeAction(RuleAction action, ChainContext context,
                                 const ActionEnvironment &environment);

// Writers, senders and system actions: started, not waited for. What they do
// before their first wait happens before the chain goes on; afterwards they swallow
// their own failures and report nothing.
void startSideEffectAction(const RuleAction &action, const ChainContext &context,
                           const ActionEnvironment &environment);

// Whether `action` is one of the started-and-not-awaited kinds.
bool isStartedAction(const RuleAction &action);
