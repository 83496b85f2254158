/*
 * Writes small tables through the CSV and XLSX writers into a temporary folder, then checks the
 * raw bytes on disk or the JSON that vztest::readBack() gives for the file. The two round-trip
 * tests share one list of awkward cells, while the ExportWriterFiles tests run once per format
 * through a function pointer and cover replacing, failing and file modes. The remaining tests
 * check the row limit, generated file names and creation of the export folder.
 */
#include "export/csv_writer.h"
#include "export/export_error.h"
#include "export/export_file.h"
#include "export/read_back.h"
#include "export/xlsx_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Flattens the rows into one list, row after row, so cell (r, c) sits at r * columns + c and each
// row needs exactly that many strings. The column count is passed separately because a table may
// have rows but no cells.
ExportTable tableOf(const QList<QStringList> &rows, qsizetype columns)
{
    ExportTable table;
    table.columnCount = columns;
    table.rowCount = rows.size();
    for (const QStringList &row : rows) {
        table.cells.append(row);
    }
    return table;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

QStringList entriesOf(const QString &folder)
{
    // Hidden entries count too, so a leftover temporary file with a leading dot can't slip past
    // the checks on folder contents.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Cells that stress quoting, whitespace, control characters and non-ASCII text.
const QStringList kAwkwardCells = {
    u"plain"_s,
    u"a,b"_s,
    u"say \"hi\", then go"_s,
    u"line1\nline2"_s,
    u"tab\there"_s,
    u"  spaced  "_s,
    u"ünïcødé 漢字 😀"_s,
    u"0012"_s,
    u"=1+1"_s,
    u"3/7/2026 9:05\u202FAM"_s,
    u"_x0041_ stays"_s,
    u"bell\u0007"_s,
};

class ExportWriters : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
};

TEST_F(ExportWriters, CsvBytesAreUtf8WithLineFeedsAndNoByteOrderMark)
{
    const ExportTable table =
        tableOf({{u"Barcode"_s, u"Count"_s}, {u"a,\"b\""_s, u"12"_s}, {u"c\rd"_s, u"ü"_s}}, 2);
    writeCsvFile(table, path(u"t.csv"_s));
    // The cell with a comma is quoted and its inner quotes doubled, the lone carriage return stays
    // unquoted, and ü becomes the two bytes C3 BC.
    EXPECT_EQ(readFile(path(u"t.csv"_s)),
              QByteArray("Barcode,Count\n\"a,\"\"b\"\"\",12\nc\rd,\xc3\xbc\n"));
}

TEST_F(ExportWriters, CsvCellEndingInHalfAnEmojiKeepsTheReplacementInItsOwnCell)
{
    // A substring transform can cut "😀" (D83D DE00) in half; each cell is encoded on its own.
    const QString high(QChar(0xD83D));
    const QString low(QChar(0xDE00));
    // The second row ends in the high half and the third begins with the low one. Each must become
    // U+FFFD (EF BF BD) by itself, not pair up across the line break, while the whole emoji in the
    // last cell stays F0 9F 98 80.
    const ExportTable table = tableOf({{u"ab"_s + high, u"x,y"_s},
                                       {u"say \"hi\""_s + high, u"z"_s + high},
                                       {low + u"next"_s, u"😀"_s}},
                                      2);
    writeCsvFile(table, path(u"t.csv"_s));
    EXPECT_EQ(readFile(path(u"t.csv"_s)),
              QByteArray("ab\xef\xbf\xbd,\"x,y\"\n"
                         "\"say \"\"hi\"\"\xef\xbf\xbd\",z\xef\xbf\xbd\n"
                         "\xef\xbf\xbdnext,\xf0\x9f\x98\x80\n"));
}

TEST_F(ExportWriters, TableWithoutColumnsGivesOneEmptyLinePerRow)
{
    writeCsvFile(tableOf({{}, {}, {}}, 0), path(u"t.csv"_s));
    EXPECT_EQ(readFile(path(u"t.csv"_s)), QByteArray("\n\n\n"));
}

TEST_F(ExportWriters, CsvReadsBackThroughARealParser)
{
    QList<QStringList> rows = {{u"A"_s, u"B"_s}};
    for (const QString &cell : kAwkwardCells) {
        rows.append({cell, u"x"_s + cell});
    }
    // A row of two null strings must still be read as a row with two cells; QString compares null
    // and empty as equal.
    rows.append({QString(), QString()});
    writeCsvFile(tableOf(rows, 2), path(u"t.csv"_s));

    const Json read = vztest::readBack(u"csv"_s, path(u"t.csv"_s));
    ASSERT_EQ(read.size(), static_cast<size_t>(rows.size()));
    for (qsizetype r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(r);
        ASSERT_EQ(read.at(r).size(), 2u);
        EXPECT_EQ(read.at(r).at(0).get<QString>(), rows.at(r).at(0));
        EXPECT_EQ(read.at(r).at(1).get<QString>(), rows.at(r).at(1));
    }
}

TEST_F(ExportWriters, XlsxReadsBackAsTextCellsOnSheet1)
{
    QList<QStringList> rows = {{u"Barcode"_s, u"Count"_s, u"Scanned At"_s}};
    // In XLSX text _x0041_ is itself an escape for the letter A, so it survives only if the writer
    // escapes it. U+0007 isn't allowed in XML 1.0 and needs such an escape to get through.
    for (const QString &cell : kAwkwardCells) {
        rows.append({cell, u"12"_s, u"x"_s + cell});
    }
    // XML parsers turn a raw carriage return into a line feed, so this one has to be written as an
    // escape. 1.5 and TRUE look like a number and a boolean but must stay text.
    rows.append({u"cr\ronly"_s, u"1.5"_s, u"TRUE"_s});
    writeXlsxFile(tableOf(rows, 3), path(u"t.xlsx"_s));

    const Json read = vztest::readBack(u"xlsx"_s, path(u"t.xlsx"_s));
    EXPECT_EQ(read.at("sheets"), Json::array({"Sheet1"}));
    const Json &sheetRows = read.at("rows");
    ASSERT_EQ(sheetRows.size(), static_cast<size_t>(rows.size()));
    for (qsizetype r = 0; r < rows.size(); ++r) {
        for (qsizetype c = 0; c < 3; ++c) {
            SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
            const Json &cell = sheetRows.at(r).at(c);
            ASSERT_TRUE(cell.is_array());
            EXPECT_EQ(cell.at(0), "s");
            EXPECT_EQ(cell.at(1).get<QString>(), rows.at(r).at(c));
        }
    }
}

TEST_F(ExportWriters, XlsxEmptyCellsReadBackEmptyAndLongCellsAreCutToExcelsLimit)
{
    // The emoji takes two UTF-16 units, making the cell one unit too long. A plain cut at the
    // limit would keep half the emoji, so the writer has to drop all of it and end at limit - 1
    // units.
    const QString longCell = QString(kXlsxMaxCellLength - 1, u'x') + u"😀"_s;
    writeXlsxFile(tableOf({{u"A"_s, u"B"_s}, {QString(), longCell}}, 2), path(u"t.xlsx"_s));
    const Json rows = vztest::readBack(u"xlsx"_s, path(u"t.xlsx"_s)).at("rows");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows.at(1).at(0).is_null());
    EXPECT_EQ(rows.at(1).at(1).at(1).get<QString>(), QString(kXlsxMaxCellLength - 1, u'x'));
}

// One format under test. The extension doubles as the kind passed to readBack(), and name becomes
// the test name suffix, where gtest accepts only letters, digits and underscores.
struct WriterCase {
    const char *name;
    const char *extension;
    void (*write)(const ExportTable &, const QString &);
};

class ExportWriterFiles : public ::testing::TestWithParam<WriterCase> {
protected:
    QTemporaryDir dir;
};

TEST_P(ExportWriterFiles, ReplacesAnExistingFile)
{
    const QString target = dir.filePath(u"out."_s + QLatin1String(GetParam().extension));
    GetParam().write(tableOf({{u"first"_s}, {u"1"_s}}, 1), target);
    // The second table is shorter, so rows left over from the first file would show up in the
    // comparison.
    GetParam().write(tableOf({{u"second"_s}}, 1), target);
    const QString kind = QLatin1String(GetParam().extension);
    const Json read = vztest::readBack(kind, target);
    if (kind == u"csv") {
        EXPECT_EQ(read, Json::parse(R"([["second"]])"));
    } else {
        EXPECT_EQ(read.at("rows"), Json::parse(R"([[["s","second"]]])"));
    }
    EXPECT_EQ(entriesOf(dir.path()), QStringList{u"out."_s + kind});
}

TEST_P(ExportWriterFiles, AFailedWriteReportsWhyAndLeavesNoPartialFile)
{
    // A folder in the way of the target makes the final step fail after all rows
    // were written.
    const QString target = dir.filePath(u"out."_s + QLatin1String(GetParam().extension));
    ASSERT_TRUE(QDir().mkpath(target));
    ExportTable big = tableOf({{u"Barcode"_s}}, 1);
    // With one column, each appended string is a row; with the header that makes 20001.
    for (int i = 0; i < 20000; ++i) {
        big.cells.append(QString::number(i));
    }
    big.rowCount += 20000;
    try {
        GetParam().write(big, target);
        ADD_FAILURE() << "no error";
    } catch (const ExportError &error) {
        EXPECT_TRUE(error.message().contains(target)) << error.message().toStdString();
    }
    // The blocking folder must be the only entry and still be empty, so no temporary file remains
    // beside or inside it.
    EXPECT_EQ(entriesOf(dir.path()), QStringList{target.section(u'/', -1)});
    EXPECT_TRUE(entriesOf(target).isEmpty());
}

// A new export is a file like any other of the user's: its permissions are what
// the umask leaves of 0666; one that replaces a file keeps that file's.
TEST_P(ExportWriterFiles, NewFilesFollowTheUmaskAndReplacedOnesKeepTheirMode)
{
    const QString kind = QLatin1String(GetParam().extension);
    // Several masks are needed: a file created with 0600 would pass for 077 alone. For 027 the
    // result is 0666 & ~027 = 0640.
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002), mode_t(027)}) {
        // The mask is printed in decimal (022 gives new18), which makes a different name, and so a
        // new file, on each pass.
        const QString target = dir.filePath(u"new%1.%2"_s.arg(mask).arg(kind));
        // The umask belongs to the whole process, so it is put back right after the write, before
        // a failed check can return.
        const mode_t saved = ::umask(mask);
        GetParam().write(tableOf({{u"v"_s}}, 1), target);
        ::umask(saved);
        struct stat written {};
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &written), 0);
        EXPECT_EQ(written.st_mode & 0777, 0666 & ~mask) << "umask " << std::oct << mask;
    }
    const QString kept = dir.filePath(u"kept."_s + kind);
    GetParam().write(tableOf({{u"v"_s}}, 1), kept);
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
    GetParam().write(tableOf({{u"w"_s}}, 1), kept);
    struct stat replaced {};
    ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &replaced), 0);
    EXPECT_EQ(replaced.st_mode & 0777, 0640u);
}

INSTANTIATE_TEST_SUITE_P(Formats, ExportWriterFiles,
                         ::testing::Values(WriterCase{"Csv", "csv", &writeCsvFile},
                                           WriterCase{"Xlsx", "xlsx", &writeXlsxFile}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ExportWriterLimits, XlsxRefusesMoreRowsThanASheetHolds)
{
    QTemporaryDir dir;
    ExportTable table;
    table.rowCount = kXlsxMaxRows + 1; // no columns: no cells to allocate
    EXPECT_THROW(writeXlsxFile(table, dir.filePath(u"t.xlsx"_s)), ExportError);
    EXPECT_TRUE(entriesOf(dir.path()).isEmpty());
}

struct NameCase {
    const char *configName;
    const char *fileName;
};

class ExportFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ExportFileName, ReplacesTheNineCharactersAndStampsLocalTime)
{
    const QDateTime local(QDate(2026, 3, 7), QTime(9, 5, 0));
    EXPECT_EQ(exportFileName(QString::fromUtf8(GetParam().configName),
                             ScanTime::fromDateTime(local), u"csv"_s),
              QString::fromUtf8(GetParam().fileName));
}

// The first two cases together cover the nine characters, each replaced by one underscore. The
// question mark at the end of the first name therefore gives two underscores before the date.
// Spaces, dots and non-ASCII letters stay.
INSTANTIATE_TEST_SUITE_P(
    Names, ExportFileName,
    ::testing::Values(NameCase{"Q3: in/out?", "Q3_ in_out__20260307_090500.csv"},
                      NameCase{"a\\b*c\"d<e>f|g", "a_b_c_d_e_f_g_20260307_090500.csv"},
                      NameCase{"Bestände v1.2", "Bestände v1.2_20260307_090500.csv"},
                      NameCase{"..", ".._20260307_090500.csv"},
                      NameCase{"", "_20260307_090500.csv"}));

TEST(ExportFileNameClock, UsesLocalWallClockEvenForAUtcTime)
{
    // 08:05 UTC is 09:05 in Berlin (the tests run with TZ=Europe/Berlin).
    const ScanTime utc =
        ScanTime::fromDateTime(QDateTime(QDate(2026, 3, 7), QTime(8, 5, 0), Qt::UTC));
    EXPECT_EQ(exportFileName(u"X"_s, utc, u"xlsx"_s), u"X_20260307_090500.xlsx"_s);
}

TEST(ExportFolder, CreatesMissingParentsAndReportsAFileInTheWay)
{
    QTemporaryDir dir;
    const QString nested = dir.filePath(u"a/b/exports"_s);
    ensureExportFolder(nested);
    EXPECT_TRUE(QFileInfo(nested).isDir());

    // An ordinary file can't hold a subfolder, so creating file/exports has to fail.
    QFile blocker(dir.filePath(u"file"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(ensureExportFolder(dir.filePath(u"file/exports"_s)), ExportError);
}

} // namespace
