#pragma once

#include "core/base/scan_entry.h"
#include "workflow/chain_context.h"
#include "workflow/records/conditions.h"
#include "workflow/records/rule_action.h"

#include <QString>

// The value operations of a workflow: they run at once and never wait.

// Applies a manipulation to `s`. Throws ActionError for a character code outside
// 0…1114111. Lengths and positions count UTF-16 code units.
QString applyManipulate(const ManipulateAction &action, const QString &s);

// Sets `matched` from comparing the chosen field with the resolved operand.
ChainContext evaluateString(const StringEvalAction &action, const ChainContext &context,
                            const ScanEntry &scan);

// Sets `matched` and `group0`…`group3` from the first match in the current value.
ChainContext evaluateRegex(const RegexEvalAction &action, const ChainContext &context);

// Whether an If condition holds on the context. The value is used as typed.
bool evaluateIfCondition(const IfCondition &condition, const ChainContext &context);

// Whether a scan satisfies a group of scan conditions (values used literally).
bool matchExportGroup(const ConditionGroup &group, const ScanEntry &scan);
