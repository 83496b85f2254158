#include "export/xlsx_writer.h"

#include "export/export_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <filesystem>
#include <memory>
#include <system_error>

namespace {

// Frees an unfinished workbook without assembling it; workbook_close takes over on success.
struct WorkbookFree {
    void operator()(lxw_workbook *workbook) const { lxw_workbook_free(workbook); }
};
using WorkbookPtr = std::unique_ptr<lxw_workbook, WorkbookFree>;

QString lxwText(lxw_error error)
{
    return QString::fromUtf8(lxw_strerror(error));
}

// Excel refuses longer cells; cut at the limit without splitting a surrogate pair.
// (Returns a view into `cell`, which must outlive it.)
QStringView fitCell(const QString &cell)
{
    if (cell.size() <= kXlsxMaxCellLength) {
        return cell;
    }
    qsizetype length = kXlsxMaxCellLength;
    if (cell.at(length - 1).isHighSurrogate()) {
        --length;
    }
    return QStringView(cell).first(length);
}

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Readers decode "_xHHHH_" in cell text as the character HHHH (that is how control
// characters are stored). The library escapes control characters that way but
// leaves such sequences typed by a user alone, so Excel would turn a scanned
// "_x0041_" into "A". Escaping the underscore ("_x005F_") keeps the text as it is.
QString escapeLiteralEscapes(QStringView cell)
{
    QString out;
    qsizetype copied = 0;
    for (qsizetype i = 0; i + 6 < cell.size(); ++i) {
        if (cell[i] == u'_' && cell[i + 1] == u'x' && isHex(cell[i + 2]) && isHex(cell[i + 3]) &&
            isHex(cell[i + 4]) && isHex(cell[i + 5]) && cell[i + 6] == u'_') {
            out += cell.sliced(copied, i - copied);
            out += QStringLiteral("_x005F");
            copied = i;
        }
    }
    if (copied == 0 && out.isEmpty()) {
        return cell.toString();
    }
    out += cell.sliced(copied);
    return out;
}

void writeRows(lxw_worksheet *sheet, const ExportTable &table)
{
    QByteArray utf8;
    for (qsizetype r = 0; r < table.rowCount; ++r) {
        for (qsizetype c = 0; c < table.columnCount; ++c) {
            const QString &cell = table.cell(r, c);
            if (cell.isEmpty()) {
                continue; // the sheet has no empty text cells; an absent cell reads as empty
            }
            if (cell.contains(u"_x")) {
                utf8 = fitCell(escapeLiteralEscapes(cell)).toUtf8();
            } else {
                utf8 = fitCell(cell).toUtf8();
            }
            const lxw_error error =
                worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                                       utf8.constData(), nullptr);
            if (error != LXW_NO_ERROR) {
                throw ExportError(QStringLiteral("Could not write row %1, column %2: %3")
                                      .arg(r + 1)
                                      .arg(c + 1)
                                      .arg(lxwText(error)));
            }
        }
    }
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

    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    // Reserves a unique name beside the target; it is removed again unless renamed.
    QTemporaryFile partial(
        QDir(folder).filePath(QStringLiteral(".%1.XXXXXX.part").arg(target.fileName())));
    if (!partial.open()) {
        throw ExportError(
            QStringLiteral("Could not write %1: %2").arg(path, partial.errorString()));
    }
    partial.close();
    const QByteArray partialPath = QFile::encodeName(partial.fileName());
    // Row data is spooled beside the target rather than in a possibly memory-backed /tmp.
    QByteArray tmpdir = QFile::encodeName(folder);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir.data();

    {
        WorkbookPtr workbook(workbook_new_opt(partialPath.constData(), &options));
        if (!workbook) {
            throw ExportError(QStringLiteral("Could not create the workbook %1.").arg(path));
        }
        lxw_worksheet *sheet = workbook_add_worksheet(workbook.get(), "Sheet1");
        if (!sheet) {
            throw ExportError(QStringLiteral("Could not create the worksheet."));
        }
        writeRows(sheet, table);
        const lxw_error error = workbook_close(workbook.release());
        if (error != LXW_NO_ERROR) {
            throw ExportError(QStringLiteral("Could not write %1: %2").arg(path, lxwText(error)));
        }
    }

    // Replaces an existing file of that name in one step.
    std::error_code error;
    std::filesystem::rename(partialPath.toStdString(), QFile::encodeName(path).toStdString(),
                            error);
    if (error) {
        throw ExportError(QStringLiteral("Could not write %1: %2")
                              .arg(path, QString::fromLocal8Bit(error.message())));
    }
    partial.setAutoRemove(false);
}
