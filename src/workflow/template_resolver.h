#pragma once

#include "core/base/scan_entry.h"
#include "workflow/chain_context.h"

#include <QString>

// Replaces the placeholders of a template one kind after the other: [value],
// [barcode], [rawValue], [symbology], [deviceName], [scanCount], then, when `vars`
// is given, each named output in its order. Each step works on the text the
// previous steps produced; unknown bracketed text stays as typed.
QString resolveTemplate(const QString &templateText, const QString &value, const ScanEntry &scan,
                        const ChainVars *vars = nullptr);
