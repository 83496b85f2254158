#pragma once

#include "core/base/scan_entry.h"
#include "records/rule_action.h"
#include "records/trace.h"
#include "workflow/chain_context.h"

#include <QString>

#include <optional>

// Texts a trace step shows for an action.

using TraceProps = QList<QPair<QString, QString>>;

// Display properties computed from the context before the action; templates are
// resolved with the named outputs. Nothing for actions without properties.
std::optional<TraceProps> actionProps(const RuleAction &action, const ChainContext &before,
                                      const ScanEntry &scan);

// Short result text computed from the context after the action.
std::optional<QString> actionDetail(const RuleAction &action, const ChainContext &after);

// `text` cut to its first `n` UTF-16 code units followed by "..." when longer.
QString shortenText(const QString &text, qsizetype n);
