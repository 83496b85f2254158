#pragma once

#include "core/base/json_util.h"

#include <QString>

namespace vztest {

// Reads an export file with Python's csv module ("csv") or openpyxl ("xlsx") and
// returns what read_table.py prints. Fails the current test when the reader fails.
Json readBack(const QString &kind, const QString &path);

} // namespace vztest
