#pragma once

#include <QString>
#include <QStringView>

#include <memory>
#include <stdexcept>
#include <string>

// The one XLSX codec of the station: how a text becomes a cell, how cells are
// named, and how a new workbook reaches its file.

// Excel's limits: a cell holds at most 32767 characters, a sheet 1048576 rows and
// 16384 columns.
inline constexpr qsizetype kXlsxMaxCellLength = 32767;
inline constexpr qsizetype kXlsxMaxRows = 1048576;
inline constexpr qsizetype kXlsxMaxColumns = 16384;

// The text a cell stores so that readers show `text`: a typed "_xHHHH_" (which
// readers decode as the character HHHH) gets its underscore escaped, and the
// result is cut to the cell limit without splitting a surrogate pair. Control
// characters are left to the writer of the XML.
QString xlsxCellText(QStringView text);

// `xlsxCellText` with control characters (and U+FFFE, U+FFFF) written as
// "_xHHHH_" too, for cells written into sheet XML directly.
std::string xlsxXmlCellText(QStringView text);

// "B3" for the zero-based row 2 and column 1.
std::string xlsxCellName(int row, int column);

// The zero-based column of a cell name ("B3" → 1); -1 when it starts with no letter.
int xlsxColumnOfCell(const std::string &cellName);

// The zero-based row of a cell name ("B3" → 2); 0 when it has no digits.
long xlsxRowOfCell(const std::string &cellName);

// Where creating a new workbook failed, with the reason.
class XlsxError : public std::runtime_error {
public:
    enum class Step { reserve, create, addSheet, writeCell, close, rename };

    XlsxError(Step step, const QString &reason)
        : std::runtime_error(reason.toStdString()), m_step(step), m_reason(reason)
    {
    }
    Step step() const { return m_step; }
    const QString &reason() const { return m_reason; }

private:
    Step m_step;
    QString m_reason;
};

// A new workbook of one sheet of text cells, stored inline in the sheet. Rows go
// to disk as they are written, so they must come in order, and memory stays flat
// however long the sheet is. The workbook is assembled in a temporary file beside
// `path` that replaces `path` in one step by commit(); until then, and whenever
// anything fails, `path` is untouched and the temporary file is removed. Every
// step throws XlsxError.
class XlsxNewWorkbook {
public:
    XlsxNewWorkbook(const QString &path, const QString &sheetName);
    ~XlsxNewWorkbook();
    XlsxNewWorkbook(const XlsxNewWorkbook &) = delete;
    XlsxNewWorkbook &operator=(const XlsxNewWorkbook &) = delete;

    // Writes xlsxCellText(text) as a text cell; an empty text leaves the cell absent.
    void writeText(int row, int column, const QString &text);

    void commit();

private:
    struct State;
    std::unique_ptr<State> m_state;
};
