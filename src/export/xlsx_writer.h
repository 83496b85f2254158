#pragma once

#include "codec/xlsx.h"
#include "export/export_table.h"

#include <QString>

// Writes the table as a new workbook with the one worksheet "Sheet1": row i of the
// table is sheet row i + 1, every cell a text cell, no styles. Rows are streamed to
// disk as they are written, so memory stays flat however long the table is. The
// workbook is assembled in a temporary file beside `path` and replaces `path` only
// once complete. Throws ExportError with the reason.
void writeXlsxFile(const ExportTable &table, const QString &path);
