#pragma once

#include "core/base/scan_entry.h"
#include "platform/keystroke_sender.h"
#include "records/rule_action.h"
#include "workflow/chain_context.h"

#include <QCoro/QCoroTask>

#include <optional>

// The key of the platform layer that a special key of a keystroke step presses.
NamedKey namedKeyFor(SpecialKey key);

// A step's repeat count as pressed: at least 1, at most 100.
int clampedRepeat(qint64 repeat);

// Types the value (and a line feed) into the application that was in front when
// the scan arrived, after bringing it back to the front and letting it settle.
// Does nothing without a captured process or a keystroke service; throws an
// ActionError when the desktop refuses the typing.
QCoro::Task<> sendToWindow(KeystrokeSender *sender, std::optional<qint64> pid, QString value,
                           bool appendNewline);

// Runs the steps of a keystroke action the same way: text steps resolved with
// the scan, the value and the named outputs; special keys with their modifiers.
QCoro::Task<> sendKeystrokes(KeystrokeSender *sender, std::optional<qint64> pid,
                             SendKeystrokesAction action, ChainContext context, ScanEntry scan);
