#include "export/xlsx_writer.h"

#include "codec/xlsx.h"
#include "export/export_error.h"

namespace {

QString failure(const XlsxError &error, const QString &path)
{
    switch (error.step()) {
    case XlsxError::Step::create:
        return QStringLiteral("Could not create the workbook %1.").arg(path);
    case XlsxError::Step::addSheet:
        return QStringLiteral("Could not create the worksheet.");
    case XlsxError::Step::reserve:
    case XlsxError::Step::writeCell:
    case XlsxError::Step::close:
    case XlsxError::Step::rename:
        break;
    }
    return QStringLiteral("Could not write %1: %2").arg(path, error.reason());
}

} // namespace

void writeXlsxFile(const ExportTable &table, const QString &path)
{
    if (table.rowCount > kXlsxMaxRows) {
        throw ExportError(
            QStringLiteral("The table has %1 rows; an Excel worksheet holds at most %2.")
                .arg(table.rowCount)
                .arg(kXlsxMaxRows));
    }
    if (table.columnCount > kXlsxMaxColumns) {
        throw ExportError(
            QStringLiteral("The table has %1 columns; an Excel worksheet holds at most %2.")
                .arg(table.columnCount)
                .arg(kXlsxMaxColumns));
    }

    try {
        XlsxNewWorkbook workbook(path, QStringLiteral("Sheet1"));
        for (qsizetype r = 0; r < table.rowCount; ++r) {
            for (qsizetype c = 0; c < table.columnCount; ++c) {
                try {
                    workbook.writeText(static_cast<int>(r), static_cast<int>(c), table.cell(r, c));
                } catch (const XlsxError &error) {
                    throw ExportError(QStringLiteral("Could not write row %1, column %2: %3")
                                          .arg(r + 1)
                                          .arg(c + 1)
                                          .arg(error.reason()));
                }
            }
        }
        workbook.commit();
    } catch (const XlsxError &error) {
        throw ExportError(failure(error, path));
    }
}
