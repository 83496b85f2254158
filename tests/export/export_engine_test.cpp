/*
 * Exercises the export engine from single cells to finished files. Helpers build scans, columns
 * and rules, and buildRows() turns them into a table whose row 0 is the header, checked without
 * touching the disk. The file tests run exportBatch() with a fixed clock and a temporary station
 * folder, wait for its future and read the CSV or Excel file back. Failures are followed as an
 * error thrown by buildRows(), as a text taken from the future, and through a coroutine that
 * awaits it. Workflow results are matched to scans by scan id, which the helpers make predictable.
 */
#include "export/export_engine.h"
#include "export/export_error.h"
#include "export/read_back.h"

#include "support/test_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <unicode/locid.h>

using namespace Qt::StringLiterals;

namespace {

// The id is built from the value and the time, so tests can name it in advance; the count is not
// part of it. The time must be one parseIso() accepts, because the result is dereferenced at once.
ScanEntry scanAt(const QString &iso, const QString &raw = u"ab"_s, int count = 1)
{
    ScanEntry s;
    s.id = u"id-"_s + raw + iso;
    s.rawValue = raw;
    s.symbology = u"EAN-13"_s;
    s.deviceName = u"Zebra TC52"_s;
    s.scannedAt = *ScanTime::parseIso(iso);
    s.scanCount = count;
    return s;
}

// With the default value the id is id-ab2026-03-07T09:05:00, the key used in kOutputs. A scan with
// another value finds no outputs there.
ScanEntry scan(const QString &raw = u"ab"_s, int count = 1)
{
    return scanAt(u"2026-03-07T09:05:00"_s, raw, count);
}

// No format is given, so the record's default applies; the empty batch test below relies on that
// being CSV.
ExportConfig configOf(const QList<ExportColumn> &columns)
{
    return ExportConfig(u"Test"_s, columns);
}

ConditionGroup groupOf(ConditionField field, ConditionOperator op, const QString &value)
{
    ConditionGroup group;
    group.items.append({ScanCondition{field, op, value}});
    return group;
}

ColumnAction literal(const QString &text)
{
    return ColumnAction(SetLiteralColumnAction{text});
}

ColumnAction transform(ManipulateOp op, const QString &p1 = {}, const QString &p2 = {})
{
    return ColumnAction(TransformColumnAction{op, p1, p2});
}

// ---- headers ----------------------------------------------------------------

struct HeaderCase {
    ExportColumn column;
    QString header;
};

class ExportHeaders : public ::testing::TestWithParam<HeaderCase> {};

// Without scans the table still has its header, so rowCount is 1 and the header is read from row
// 0.
TEST_P(ExportHeaders, OverrideWhenNotBlankOtherwiseTheFixedEnglishHeader)
{
    const ExportTable table = ExportEngine::buildRows(configOf({GetParam().column}), {}, {});
    ASSERT_EQ(table.rowCount, 1);
    EXPECT_EQ(table.cell(0, 0), GetParam().header);
}

// An override made of white space counts as blank, tabs and line breaks included, but one with
// visible text is used untrimmed, so the spaces around Code stay. A workflow column tries the
// override, then the workflow name, then Workflow Output: an override of one space with the name
// Flow gives Flow. A custom column uses its own name and falls back to Custom.
INSTANTIATE_TEST_SUITE_P(
    Columns, ExportHeaders,
    ::testing::Values(
        HeaderCase{ExportColumn::builtIn(BuiltInColumnType::rawValue), u"Barcode"_s},
        HeaderCase{ExportColumn::builtIn(BuiltInColumnType::symbology), u"Symbology"_s},
        HeaderCase{ExportColumn::builtIn(BuiltInColumnType::deviceName), u"Device"_s},
        HeaderCase{ExportColumn::builtIn(BuiltInColumnType::scanCount), u"Count"_s},
        HeaderCase{ExportColumn::builtIn(BuiltInColumnType::scannedAt), u"Scanned At"_s},
        HeaderCase{ExportColumn::builtIn(BuiltInColumnType::scannedDate), u"Scan Date"_s},
        HeaderCase{ExportColumn::builtIn(BuiltInColumnType::scannedTime), u"Scan Time"_s},
        HeaderCase{ExportColumn::builtIn(BuiltInColumnType::rawValue, u" "_s), u"Barcode"_s},
        HeaderCase{ExportColumn::builtIn(BuiltInColumnType::rawValue, u"\t\n"_s), u"Barcode"_s},
        HeaderCase{ExportColumn::builtIn(BuiltInColumnType::rawValue, u" Code "_s), u" Code "_s},
        HeaderCase{ExportColumn::custom(u"  "_s), u"Custom"_s},
        HeaderCase{ExportColumn::custom(QString()), u"Custom"_s},
        HeaderCase{ExportColumn::custom(u" Price "_s), u" Price "_s},
        HeaderCase{ExportColumn::workflowOutput(u"wf"_s, u"Flow"_s, u" "_s), u"Flow"_s},
        HeaderCase{ExportColumn::workflowOutput(u"wf"_s, u"Flow"_s, u"Out"_s), u"Out"_s},
        HeaderCase{ExportColumn::workflowOutput(u"wf"_s, QString()), u"Workflow Output"_s},
        HeaderCase{ExportColumn::workflowOutput(QString(), QString(), u" "_s),
                   u"Workflow Output"_s}));

// ---- cells ------------------------------------------------------------------

const WorkflowOutputs kOutputs = {
    {u"id-ab2026-03-07T09:05:00"_s, {{u"wf"_s, u"looked up"_s}, {u"other"_s, u"x"_s}}},
};

struct CellCase {
    const char *name;
    ExportColumn column;
    ScanEntry scan;
    QString cell;
};

// Rules are tried in order and the first that applies settles the cell. In FirstMatchingRuleOnly
// the value ab does not equal AB, as case counts; EAN-13 starts with EAN, so the cell is ean and
// the third rule is not used. A rule without conditions, or with an empty group, applies to any
// scan. If it has no actions the cell is empty, and later rules still get no turn.
class ExportCells : public ::testing::TestWithParam<CellCase> {};

// Row 0 is the header, so the single scan is row 1.
TEST_P(ExportCells, ComputesTheCellOfOneScan)
{
    const ExportTable table =
        ExportEngine::buildRows(configOf({GetParam().column}), {GetParam().scan}, kOutputs);
    ASSERT_EQ(table.rowCount, 2);
    EXPECT_EQ(table.cell(1, 0), GetParam().cell);
}

// Narrow no-break space, which stands between the time and AM or PM; an ordinary space would make
// the comparisons fail.
const QString kNnbsp = QString(QChar(0x202F));

INSTANTIATE_TEST_SUITE_P(
    Columns, ExportCells,
    ::testing::Values(
        CellCase{"RawValue", ExportColumn::builtIn(BuiltInColumnType::rawValue), scan(u"a,\"b"_s),
                 u"a,\"b"_s},
        CellCase{"Symbology", ExportColumn::builtIn(BuiltInColumnType::symbology), scan(),
                 u"EAN-13"_s},
        CellCase{"Device", ExportColumn::builtIn(BuiltInColumnType::deviceName), scan(),
                 u"Zebra TC52"_s},
        CellCase{"Count12", ExportColumn::builtIn(BuiltInColumnType::scanCount), scan(u"x"_s, 12),
                 u"12"_s},
        CellCase{"Count1000", ExportColumn::builtIn(BuiltInColumnType::scanCount),
                 scan(u"x"_s, 1000), u"1000"_s},
        CellCase{"ScannedAtMorning", ExportColumn::builtIn(BuiltInColumnType::scannedAt), scan(),
                 u"3/7/2026 9:05"_s + kNnbsp + u"AM"_s},
        CellCase{"ScanDate", ExportColumn::builtIn(BuiltInColumnType::scannedDate), scan(),
                 u"3/7/2026"_s},
        CellCase{"ScanTime", ExportColumn::builtIn(BuiltInColumnType::scannedTime), scan(),
                 u"9:05"_s + kNnbsp + u"AM"_s},
        CellCase{"Evening", ExportColumn::builtIn(BuiltInColumnType::scannedTime),
                 scanAt(u"2026-03-07T21:05:59.999"_s), u"9:05"_s + kNnbsp + u"PM"_s},
        CellCase{"HalfPastMidnight", ExportColumn::builtIn(BuiltInColumnType::scannedTime),
                 scanAt(u"2026-03-07T00:30:00"_s), u"12:30"_s + kNnbsp + u"AM"_s},
        CellCase{"Noon", ExportColumn::builtIn(BuiltInColumnType::scannedAt),
                 scanAt(u"2026-12-31T12:00:00"_s), u"12/31/2026 12:00"_s + kNnbsp + u"PM"_s},
        // Held in UTC: shown in UTC, not moved to Berlin time.
        CellCase{"UtcIsNotConverted", ExportColumn::builtIn(BuiltInColumnType::scannedAt),
                 scanAt(u"2026-03-07T23:30:00Z"_s), u"3/7/2026 11:30"_s + kNnbsp + u"PM"_s},
        CellCase{"OutputOfWorkflow", ExportColumn::workflowOutput(u"wf"_s, u"Flow"_s), scan(),
                 u"looked up"_s},
        CellCase{"OutputOfDeletedWorkflow", ExportColumn::workflowOutput(u"gone"_s, u"Gone"_s),
                 scan(), QString()},
        CellCase{"ScanWithoutOutputs", ExportColumn::workflowOutput(u"wf"_s, u"Flow"_s),
                 scan(u"other"_s), QString()},
        CellCase{"UseFieldCount",
                 ExportColumn::custom(u"C"_s,
                                      {ColumnRule(std::nullopt, {ColumnAction(UseFieldColumnAction{
                                                                    ScanField::scanCount})})}),
                 scan(u"x"_s, 12), u"12"_s},
        CellCase{"UseFieldDevice",
                 ExportColumn::custom(u"C"_s,
                                      {ColumnRule(std::nullopt, {ColumnAction(UseFieldColumnAction{
                                                                    ScanField::deviceName})})}),
                 scan(), u"Zebra TC52"_s},
        CellCase{"UpperAppend",
                 ExportColumn::custom(
                     u"C"_s, {ColumnRule(std::nullopt,
                                         {ColumnAction(UseFieldColumnAction{ScanField::rawValue}),
                                          transform(ManipulateOp::uppercase),
                                          transform(ManipulateOp::append, u"-X"_s)})}),
                 scan(u"ab"_s), u"AB-X"_s},
        CellCase{
            "TransformStartsFromEmpty",
            ExportColumn::custom(u"C"_s, {ColumnRule(std::nullopt,
                                                     {transform(ManipulateOp::prepend, u"P"_s)})}),
            scan(), u"P"_s},
        CellCase{"EmptyGroupBeatsLaterAlwaysRule",
                 ExportColumn::custom(u"C"_s, {ColumnRule(ConditionGroup{}, {literal(u"first"_s)}),
                                               ColumnRule(std::nullopt, {literal(u"second"_s)})}),
                 scan(), u"first"_s},
        CellCase{"FirstMatchingRuleOnly",
                 ExportColumn::custom(u"C"_s,
                                      {ColumnRule(groupOf(ConditionField::rawValue,
                                                          ConditionOperator::equals, u"AB"_s),
                                                  {literal(u"upper"_s)}),
                                       ColumnRule(groupOf(ConditionField::symbology,
                                                          ConditionOperator::startsWith, u"EAN"_s),
                                                  {literal(u"ean"_s)}),
                                       ColumnRule(std::nullopt, {literal(u"always"_s)})}),
                 scan(u"ab"_s), u"ean"_s},
        CellCase{"AllRulesFail",
                 ExportColumn::custom(u"C"_s,
                                      {ColumnRule(groupOf(ConditionField::deviceName,
                                                          ConditionOperator::contains, u"zebra"_s),
                                                  {literal(u"x"_s)})}),
                 scan(), QString()},
        CellCase{"NoRules", ExportColumn::custom(u"C"_s), scan(), QString()},
        CellCase{"ApplyingRuleWithoutActions",
                 ExportColumn::custom(u"C"_s, {ColumnRule(std::nullopt, {}),
                                               ColumnRule(std::nullopt, {literal(u"later"_s)})}),
                 scan(), QString()},
        CellCase{"UseWorkflowOutputAction",
                 ExportColumn::custom(
                     u"C"_s, {ColumnRule(std::nullopt,
                                         {ColumnAction(UseWorkflowOutputAction{u"wf"_s, u"Flow"_s}),
                                          transform(ManipulateOp::uppercase)})}),
                 scan(), u"LOOKED UP"_s},
        CellCase{"UseMissingWorkflowOutput",
                 ExportColumn::custom(
                     u"C"_s, {ColumnRule(std::nullopt,
                                         {literal(u"x"_s),
                                          ColumnAction(UseWorkflowOutputAction{u"gone"_s, {}})})}),
                 scan(), QString()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ExportDates, AreUnitedStatesEnglishWhateverTheInterfaceLanguage)
{
    // A default-constructed QLocale takes the current default, so this keeps it for restoring at
    // the end.
    const QLocale savedQt;
    const icu::Locale savedIcu = icu::Locale::getDefault();
    const ExportConfig config = configOf({ExportColumn::builtIn(BuiltInColumnType::scannedAt)});
    for (const char *language : {"de_DE", "fr_FR", "zh_CN", "es_ES", "en_GB"}) {
        SCOPED_TRACE(language);
        // Qt and ICU each keep a default locale of their own, so both are switched; a formatter
        // leaning on either would show up here.
        QLocale::setDefault(QLocale(QLatin1String(language)));
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(language), status);
        const ExportTable table =
            ExportEngine::buildRows(config, {scanAt(u"2026-03-07T21:05:00"_s)}, {});
        // EXPECT lets the loop and the restoring lines below run on after a mismatch.
        EXPECT_EQ(table.cell(1, 0), u"3/7/2026 9:05"_s + kNnbsp + u"PM"_s);
    }
    // Both defaults are process-wide and would otherwise carry over into later tests.
    QLocale::setDefault(savedQt);
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(savedIcu, status);
}

TEST(ExportRows, OneRowPerScanInListOrderAndNoCellsWithoutColumns)
{
    const QList<ScanEntry> scans = {scan(u"1"_s), scan(u"2"_s, 3), scan(u"3"_s)};
    const ExportTable table =
        ExportEngine::buildRows(configOf({ExportColumn::builtIn(BuiltInColumnType::rawValue),
                                          ExportColumn::builtIn(BuiltInColumnType::scanCount)}),
                                scans, {});
    EXPECT_EQ(
        table.rows(),
        (QList<QStringList>{
            {u"Barcode"_s, u"Count"_s}, {u"1"_s, u"1"_s}, {u"2"_s, u"3"_s}, {u"3"_s, u"1"_s}}));

    // Without columns there are no cells, yet rows are still counted: the header and three scans
    // make four empty lists.
    const ExportTable empty = ExportEngine::buildRows(configOf({}), scans, {});
    EXPECT_EQ(empty.rowCount, 4);
    EXPECT_EQ(empty.rows(), QList<QStringList>(4));
}

TEST(ExportRows, AFailingTransformFailsTheWholeTable)
{
    // 99999999 lies above the highest character code, so the transform fails while the scan's row
    // is computed. Called directly, buildRows() throws; through exportBatch() such an error
    // arrives in the future.
    const ExportConfig config = configOf({ExportColumn::custom(
        u"C"_s, {ColumnRule(std::nullopt,
                            {transform(ManipulateOp::replaceChar, u"99999999"_s, u"x"_s)})})});
    EXPECT_THROW(ExportEngine::buildRows(config, {scan()}, {}), ExportError);
}

// ---- writing files ----------------------------------------------------------

class ExportFiles : public ::testing::Test {
protected:
    // The engine's initialiser needs the folder and the clock, so both are declared before it. The
    // station folder is named but not created here, which lets the failure tests check that
    // nothing was made.
    ExportFiles()
        : clock(ScanTime::fromDateTime(QDateTime(QDate(2026, 3, 7), QTime(9, 5, 0)))),
          engine(StationPaths::under(root.filePath(u"home/station"_s)), clock)
    {
    }

    // Waits for the export; the path on success, the error text otherwise.
    static std::pair<QString, QString> finish(QFuture<QString> future)
    {
        // EXPECT does not stop on a timeout; result() below then blocks until the export is done.
        EXPECT_TRUE(
            vztest::waitUntil([&] { return future.isFinished(); }, std::chrono::seconds(30)));
        // result() rethrows the exception stored in the future. Callers tell the outcomes apart by
        // which of the two texts is empty.
        try {
            return {future.result(), QString()};
        } catch (const ExportError &error) {
            return {QString(), error.message()};
        }
    }

    QString exportsDir() const { return engine.paths().exportsDir; }

    QTemporaryDir root;
    FixedClock clock;
    ExportEngine engine;
    // Chosen to strain the writers: the name has characters that are replaced in the file name,
    // and the Code cells contain a line break.
    const ExportConfig rich{
        u"Q3: in/out?"_s,
        {ExportColumn::builtIn(BuiltInColumnType::rawValue),
         ExportColumn::builtIn(BuiltInColumnType::scannedAt, u"When"_s),
         ExportColumn::custom(
             u"Code"_s,
             {ColumnRule(std::nullopt, {ColumnAction(UseFieldColumnAction{ScanField::rawValue}),
                                        transform(ManipulateOp::append, u"\n2nd line"_s)})}),
         ExportColumn::workflowOutput(u"wf"_s, u"Flow"_s)}};
    // Expected table for the two scans used below. The second has no entry in kOutputs, so its
    // Flow cell is empty.
    const QList<QStringList> richRows = {
        {u"Barcode"_s, u"When"_s, u"Code"_s, u"Flow"_s},
        {u"ab"_s, u"3/7/2026 9:05"_s + kNnbsp + u"AM"_s, u"ab\n2nd line"_s, u"looked up"_s},
        {u"x,\"y\""_s, u"3/7/2026 9:05"_s + kNnbsp + u"AM"_s, u"x,\"y\"\n2nd line"_s, QString()}};
};

TEST_F(ExportFiles, CsvGoesToTheExportsFolderUnderTheStampedName)
{
    QList<ScanEntry> scans = {scan(u"ab"_s), scan(u"x,\"y\""_s)};
    QFuture<QString> future = engine.exportBatch(rich, scans, kOutputs);
    scans.append(scan(u"late"_s)); // the table was taken when the export started
    const auto [path, error] = finish(future);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // The colon, slash and question mark each become an underscore; the last one meets the
    // underscore before the time stamp, hence two in a row. The stamp is the fixed clock's time,
    // 2026-03-07 09:05:00.
    EXPECT_EQ(path, QDir(exportsDir()).filePath(u"Q3_ in_out__20260307_090500.csv"_s));

    // Three records must come back although the Code cells below the header span two lines each,
    // so line breaks, commas and quotes have to stay inside their cell.
    const Json read = vztest::readBack(u"csv"_s, path);
    ASSERT_EQ(read.size(), 3u);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(read.at(r).at(c).get<QString>(), richRows[r][c]) << r << "," << c;
        }
    }
}

TEST_F(ExportFiles, ExcelIsOneSheetOfTextCells)
{
    ExportConfig config = rich;
    config.format = ExportFormat::excel;
    const auto [path, error] =
        finish(engine.exportBatch(config, {scan(u"ab"_s), scan(u"x,\"y\""_s)}, kOutputs));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(path, QDir(exportsDir()).filePath(u"Q3_ in_out__20260307_090500.xlsx"_s));

    const Json read = vztest::readBack(u"xlsx"_s, path);
    EXPECT_EQ(read.at("sheets"), Json::array({"Sheet1"}));
    const Json &rows = read.at("rows");
    ASSERT_EQ(rows.size(), 3u);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            // An empty cell reads back as null; a filled one is an array with its text at index 1.
            const Json &cell = rows.at(r).at(c);
            EXPECT_EQ(cell.is_null() ? QString() : cell.at(1).get<QString>(), richRows[r][c])
                << r << "," << c;
        }
    }
    // Hidden files are listed too, so a temporary file left beside the result would be noticed.
    EXPECT_EQ(QDir(exportsDir()).entryList(QDir::Files | QDir::Hidden),
              QStringList{u"Q3_ in_out__20260307_090500.xlsx"_s});
}

TEST_F(ExportFiles, EmptyBatchWritesTheHeaderOnly)
{
    const auto [path, error] =
        finish(engine.exportBatch(configOf({ExportColumn::builtIn(BuiltInColumnType::rawValue),
                                            ExportColumn::builtIn(BuiltInColumnType::scanCount)}),
                                  {}, {}));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Exact bytes, as the file is opened without text mode: a line feed alone ends the row, and no
    // byte order mark comes first.
    EXPECT_EQ(file.readAll(), QByteArray("Barcode,Count\n"));
}

struct FailureCase {
    const char *name;
    ExportConfig config;
    const char *message;
};

// ExportFiles is already a gtest Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class ExportFailures : public ExportFiles, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ExportFailures, FailWithTheirTextBeforeAnythingIsCreated)
{
    const auto [path, error] = finish(engine.exportBatch(GetParam().config, {scan()}, {}));
    EXPECT_TRUE(path.isEmpty());
    EXPECT_EQ(error, QString::fromUtf8(GetParam().message));
    // The station paths lie under home, which the fixture leaves uncreated, so its absence shows
    // that the error came before any folder was made.
    EXPECT_FALSE(QFileInfo::exists(root.filePath(u"home"_s)));
}

// 1114111 is 0x10FFFF, the highest Unicode code point, so 1114112 is the first value above the
// range.
INSTANTIATE_TEST_SUITE_P(
    Configs, ExportFailures,
    ::testing::Values(
        FailureCase{"GoogleSheets",
                    ExportConfig(u"G"_s, {ExportColumn::builtIn(BuiltInColumnType::rawValue)},
                                 ExportFormat::googleSheets),
                    "Google Sheets exports are handled separately."},
        FailureCase{
            "BadCharacterCode",
            ExportConfig(u"T"_s, {ExportColumn::custom(
                                     u"C"_s, {ColumnRule(std::nullopt,
                                                         {transform(ManipulateOp::replaceChar,
                                                                    u"1114112"_s, u"x"_s)})})}),
            "Character code 1114112 is outside the range 0 to 1114111"}),
    [](const auto &info) { return std::string(info.param.name); });

// The future is taken by value so that it lives in the coroutine frame across the suspension. An
// empty result means that the export did not fail.
QCoro::Task<QString> awaitError(QFuture<QString> future)
{
    try {
        co_await future;
    } catch (const ExportError &error) {
        co_return error.message();
    }
    co_return QString();
}

TEST_F(ExportFiles, AFolderThatCannotBeMadeReachesAnAwaitingCoroutine)
{
    // A file where the exports folder should be.
    ASSERT_TRUE(QDir().mkpath(root.filePath(u"home/station"_s)));
    QFile blocker(exportsDir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QCoro::Task<QString> task = awaitError(engine.exportBatch(rich, {scan()}, kOutputs));
    ASSERT_TRUE(vztest::waitUntil([&] { return task.isReady(); }, std::chrono::seconds(30)));
    QString message;
    // The callback writes to a local variable by reference, so the test waits for it before
    // returning.
    task.then([&](const QString &m) { message = m; });
    // The outcome of this wait is not checked, because a message that never came fails the next
    // line anyway.
    vztest::waitUntil([&] { return !message.isEmpty(); });
    EXPECT_TRUE(message.contains(exportsDir())) << message.toStdString();
}

} // namespace
