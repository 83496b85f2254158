#include "codec/csv.h"
#include "codec/xlsx.h"
#include "export/read_back.h"
#include "export/xlsx_writer.h"
#include "workflow/xlsx_append.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// One field as each CSV use writes or reads it. An export quotes a carriage
// return only together with a line feed; an appended line quotes it on its own.
// The lookup reads the appended form back field by field.
struct CsvCase {
    const char *name;
    QString field;
    QString exported;
    QString appended;
};

const CsvCase kCsvCases[] = {
    {"plain", u"abc"_s, u"abc"_s, u"abc"_s},
    {"empty", QString(), QString(), QString()},
    {"comma", u"a,b"_s, u"\"a,b\""_s, u"\"a,b\""_s},
    {"quotes doubled", u"say \"hi\""_s, u"\"say \"\"hi\"\"\""_s, u"\"say \"\"hi\"\"\""_s},
    {"quotes and a comma", u"a \"q\", b"_s, u"\"a \"\"q\"\", b\""_s, u"\"a \"\"q\"\", b\""_s},
    {"lone quote", u"\""_s, u"\"\"\"\""_s, u"\"\"\"\""_s},
    {"line feed", u"x\ny"_s, u"\"x\ny\""_s, u"\"x\ny\""_s},
    {"carriage return and line feed", u"x\r\ny"_s, u"\"x\r\ny\""_s, u"\"x\r\ny\""_s},
    {"carriage return", u"cr\ronly"_s, u"cr\ronly"_s, u"\"cr\ronly\""_s},
    {"tab and spaces kept", u" t\tab "_s, u" t\tab "_s, u" t\tab "_s},
    {"non-ASCII", u"ünï 漢字 😀"_s, u"ünï 漢字 😀"_s, u"ünï 漢字 😀"_s},
};

TEST(CodecUses, CsvFieldsPerUse)
{
    for (const CsvCase &c : kCsvCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(csvEscape(c.field), c.exported);
        EXPECT_EQ(csvAppendField(c.field), c.appended);
        // The streaming form the export file writer uses gives the same text.
        QString streamed;
        writeCsvField(c.field, CsvQuoting::exportFile,
                      [&streamed](QStringView piece) { streamed += piece; });
        EXPECT_EQ(streamed, c.exported);
        if (!c.field.contains(u'\n') && !c.field.contains(u'\r')) {
            EXPECT_EQ(splitCsvLine(c.appended + u',' + c.exported),
                      QStringList({c.field, c.field}));
        }
    }
}

TEST(CodecUses, CsvLookupSplitsEveryLineBreakEvenInsideQuotes)
{
    // The lookup reads a file line by line: a quoted line break of a written
    // field ends the line there, where a CSV reader would keep it in the field.
    EXPECT_EQ(splitLines(u"a\r\nb\rc\nd\n"_s), QStringList({u"a"_s, u"b"_s, u"c"_s, u"d"_s}));
    EXPECT_EQ(splitLines(csvAppendField(u"x\ry"_s)), QStringList({u"\"x"_s, u"y\""_s}));
    EXPECT_EQ(splitCsvLine(u""_s), QStringList({QString()}));
    EXPECT_EQ(splitCsvLine(u"a,,\"b\"c"_s), QStringList({u"a"_s, QString(), u"bc"_s}));
}

// One cell text and what a reader shows after each XLSX use wrote it.
struct XlsxCase {
    const char *name;
    QString text;
    QString shown;
};

QList<XlsxCase> xlsxCases()
{
    const QString full(kXlsxMaxCellLength, u'x');
    return {
        {"plain", u"0815"_s, u"0815"_s},
        {"typed escape", u"_x0041_"_s, u"_x0041_"_s},
        {"escapes sharing an underscore", u"_x0041_x0042_"_s, u"_x0041_x0042_"_s},
        {"no escape", u"_x00G1_ _X0041_"_s, u"_x00G1_ _X0041_"_s},
        {"control characters", u"bell\u0007\ttab"_s, u"bell\u0007\ttab"_s},
        {"at the limit", full, full},
        {"over the limit", full + u"yz"_s, full},
        {"pair across the limit", full.left(kXlsxMaxCellLength - 1) + u"😀"_s,
         full.left(kXlsxMaxCellLength - 1)},
    };
}

// The shown texts of row `row`, from column `first` on.
QStringList shownRow(const Json &rows, std::size_t row, std::size_t first)
{
    QStringList out;
    const Json &cells = rows.at(row);
    for (std::size_t c = first; c < cells.size(); ++c) {
        out.append(cells.at(c).is_null() ? QString() : cells.at(c).at(1).get<QString>());
    }
    return out;
}

TEST(CodecUses, XlsxCellsReadBackTheSameFromEveryWriter)
{
    QTemporaryDir dir;
    // The cases start at column AA, so cell names beyond one letter are used.
    const qsizetype first = 26;
    QStringList cells(first, u"pad"_s);
    QStringList shown;
    for (const XlsxCase &c : xlsxCases()) {
        cells.append(c.text);
        shown.append(c.shown);
    }

    const QString exported = dir.filePath(u"export.xlsx"_s);
    ExportTable table;
    table.rowCount = 1;
    table.columnCount = cells.size();
    table.cells.append(cells);
    writeXlsxFile(table, exported);

    // The first append makes a new workbook, the second edits the existing one.
    const QString appended = dir.filePath(u"append.xlsx"_s);
    ASSERT_EQ(appendRowToWorkbook(appended, u"Log"_s, {}, cells), QString());
    ASSERT_EQ(appendRowToWorkbook(appended, u"Log"_s, {}, cells), QString());

    const Json exportRows = vztest::readBack(u"xlsx"_s, exported).at("rows");
    const Json appendRows = vztest::readBack(u"xlsx"_s, appended).at("rows");
    ASSERT_EQ(exportRows.size(), 1u);
    ASSERT_EQ(appendRows.size(), 2u);
    const QList<XlsxCase> cases = xlsxCases();
    const QStringList fromExport = shownRow(exportRows, 0, first);
    const QStringList fromNew = shownRow(appendRows, 0, first);
    const QStringList fromExisting = shownRow(appendRows, 1, first);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(fromExport.value(i), shown[i]);
        EXPECT_EQ(fromNew.value(i), shown[i]);
        EXPECT_EQ(fromExisting.value(i), shown[i]);
    }
    // New workbooks are renamed into place: no partial file stays behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({u"append.xlsx"_s, u"export.xlsx"_s}));
}

TEST(CodecUses, XlsxNewWorkbookThatCannotBeWrittenLeavesNothing)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(u"missing/new.xlsx"_s);
    EXPECT_NE(appendRowToWorkbook(missing, u"Log"_s, {}, {u"x"_s}), QString());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST(CodecUses, XlsxCellNames)
{
    const struct {
        int row;
        int column;
        const char *name;
    } cases[] = {
        {0, 0, "A1"}, {2, 1, "B3"}, {9, 25, "Z10"}, {0, 26, "AA1"}, {1048575, 16383, "XFD1048576"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xlsxCellName(c.row, c.column), c.name);
        EXPECT_EQ(xlsxColumnOfCell(c.name), c.column);
        EXPECT_EQ(xlsxRowOfCell(c.name), c.row);
    }
    EXPECT_EQ(xlsxColumnOfCell("12"), -1);
    EXPECT_EQ(xlsxRowOfCell("C"), 0);
}

} // namespace
