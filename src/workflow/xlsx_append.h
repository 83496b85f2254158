#pragma once

#include <QString>
#include <QStringList>

// Adds rows of text cells to a sheet of an XLSX workbook.
//
// An existing workbook is edited as a package: only the target sheet, and when
// the sheet is new the workbook, its relationships and the content types, are
// rewritten; every other part (other sheets, styles, shared strings, formulas)
// is copied unchanged. A missing file becomes a new workbook with that one
// sheet. A file that is not a workbook, or cannot be written, is left as it was.
//
// `header` is written first when the sheet has no rows yet and it is not empty.
// Returns an error text, empty on success.
QString appendRowToWorkbook(const QString &path, const QString &sheetName,
                            const QStringList &header, const QStringList &row);

// Whether Excel accepts the text as a sheet name.
bool isValidSheetName(const QString &name);
