#pragma once

#include "export/export_table.h"

#include <QString>

// Excel's limits: a cell holds at most 32767 characters, a sheet 1048576 rows and
// 16384 columns.
inline constexpr qsizetype kXlsxMaxCellLength = 32767;
inline constexpr qsizetype kXlsxMaxRows = 1048576;
inline constexpr qsizetype kXlsxMaxColumns = 16384;

// Writes the table as a new workbook with the one worksheet "Sheet1": row i of the
// table is sheet row i + 1, every cell a text cell, no styles. Rows are streamed to
// disk as they are written, so memory stays flat however long the table is. The
// workbook is assembled in a temporary file beside `path` and replaces `path` only
// once complete. Throws ExportError with the reason.
void writeXlsxFile(const ExportTable &table, const QString &path);
