#pragma once

#include "core/base/scan_entry.h"
#include "records/conditions.h"
#include "records/rule_action.h"

#include <QString>

// The pure evaluation that workflows and export columns share: manipulations of a
// text and scan conditions. Nothing here waits, reads files or keeps state.

// Applies a manipulation to `s`. Throws ActionError for a character code outside
// 0…1114111. Lengths and positions count UTF-16 code units.
QString applyManipulate(const ManipulateAction &action, const QString &s);

// Whether a scan satisfies a group of scan conditions (values used literally).
bool matchExportGroup(const ConditionGroup &group, const ScanEntry &scan);
