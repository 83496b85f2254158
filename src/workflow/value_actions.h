#pragma once

#include "core/base/scan_entry.h"
#include "records/conditions.h"
#include "records/rule_action.h"
#include "records/scan_evaluation.h"
#include "workflow/chain_context.h"

#include <QString>

// The value operations of a workflow: they run at once and never wait. The
// manipulations and scan conditions it shares with export columns are in
// scan_evaluation.h.

// Sets `matched` from comparing the chosen field with the resolved operand.
ChainContext evaluateString(const StringEvalAction &action, const ChainContext &context,
                            const ScanEntry &scan);

// Sets `matched` and `group0`…`group3` from the first match in the current value.
ChainContext evaluateRegex(const RegexEvalAction &action, const ChainContext &context);

// Whether an If condition holds on the context. The value is used as typed.
bool evaluateIfCondition(const IfCondition &condition, const ChainContext &context);
