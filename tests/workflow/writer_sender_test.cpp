/*
 * Exercises the actions that pass a scanned value to the outside world: files, workbooks, child
 * processes, sockets, serial lines, databases, mail and desktop services. Most tests build an
 * action, hand it to startWriterSenderAction with a resolved value and a ScanEntry, then read back
 * what the receiving end really got. That end is a real one where possible: a Python interpreter,
 * a local TCP server, a pair of pseudo-terminals, an SQLite file or an SMTP peer process. Work may
 * still be running when the start call returns, so these tests wait for a visible effect or drain
 * the queue before they check. The append functions and sendMail are called directly and report
 * success as an empty string.
 */
#include "workflow/file_appenders.h"
#include "workflow/odbc_connection.h"
#include "workflow/program_launcher.h"
#include "workflow/smtp_mailer.h"
#include "workflow/writer_sender_actions.h"
#include "workflow/xlsx_append.h"

#include "platform/fake_platform.h"
#include "platform/linux/qt_serial_port_writer.h"
#include "support/captured_log.h"
#include "support/port_reservation.h"
#include "support/test_env.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

const QString python = QStringLiteral("/usr/bin/python3");

// The metadata is fixed, so templates have known results: [deviceName] gives "Phone" and
// [symbology] gives "QR". Only the raw value varies.
ScanEntry scanOf(const QString &value)
{
    ScanEntry scan;
    scan.id = QStringLiteral("scan-1");
    scan.rawValue = value;
    scan.symbology = QStringLiteral("QR");
    scan.deviceName = QStringLiteral("Phone");
    return scan;
}

// A file that can't be opened reads as empty, so this can't tell a missing file from an empty one.
// Tests that care about the difference also ask QFile::exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs a Python snippet with the Debian interpreter; returns its standard output.
QString runPython(const QString &code, const QStringList &args = {})
{
    QProcess process;
    process.start(python, QStringList{QStringLiteral("-c"), code} + args);
    process.waitForFinished(60000);
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void.
    // After a failure the caller still gets whatever was printed.
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// --- text and CSV files ------------------------------------------------------

struct CsvCase {
    const char *name;
    // Separates a missing file from an existing one with no bytes; an empty `before` alone would
    // not show which is meant.
    bool existsBefore;
    QByteArray before;
    QStringList headers;
    bool writeHeader;
    QStringList fields;
    QByteArray after;
};

class CsvAppendTest : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvAppendTest, WritesHeaderOnlyToNewFilesAndEscapesFields)
{
    const CsvCase &c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    // The block closes the file, which flushes the starting bytes to disk before appendToCsvFile
    // opens the same path.
    if (c.existsBefore) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.before);
    }
    EXPECT_EQ(appendToCsvFile(path, c.headers, c.writeHeader, c.fields), QString());
    // Compares the whole file, so earlier content that was lost or changed fails the case just as
    // a badly written row does.
    EXPECT_EQ(readAll(path), c.after);
}

// The header depends on whether the file existed, not on its size: an empty existing file gets
// only the row. A field is quoted when it holds a comma, a quote, a line feed or a carriage
// return, and inner quotes are doubled, so say "hi" is written as "say ""hi""" while 4711 stays
// bare. The field count may exceed the header count; with one header and three fields all three
// are still written.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvAppendTest,
    ::testing::Values(CsvCase{"new_file_gets_header",
                              false,
                              {},
                              {u"Value"_qs, u"Device"_qs},
                              true,
                              {u"4711"_qs, u"Phone"_qs},
                              "Value,Device\n4711,Phone\n"},
                      CsvCase{"existing_empty_file_gets_no_header",
                              true,
                              {},
                              {u"Value"_qs},
                              true,
                              {u"4711"_qs},
                              "4711\n"},
                      CsvCase{"header_off", false, {}, {u"Value"_qs}, false, {u"a"_qs}, "a\n"},
                      CsvCase{"quotes_doubled",
                              true,
                              "x\n",
                              {},
                              true,
                              {u"say \"hi\""_qs, u"a,b"_qs},
                              "x\n\"say \"\"hi\"\"\",\"a,b\"\n"},
                      CsvCase{"line_feed_quoted",
                              true,
                              {},
                              {},
                              true,
                              {u"a\nb"_qs, u"c\rd"_qs, u"plain"_qs},
                              "\"a\nb\",\"c\rd\",plain\n"},
                      CsvCase{"more_templates_than_headers",
                              false,
                              {},
                              {u"H"_qs},
                              true,
                              {u"1"_qs, u"2"_qs, u"ü"_qs},
                              "H\n1,2,\xc3\xbc\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TextFileAppend, AppendsLinesInUtf8CreatingTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    EXPECT_EQ(appendLineToTextFile(path, QStringLiteral("Grüße")), QString());
    EXPECT_EQ(appendLineToTextFile(path, QStringLiteral("2")), QString());
    // The literal is split because a hex escape takes in all hex digits that follow: "\x9fe" would
    // be read as one oversized character instead of the byte 9f followed by the letter e.
    EXPECT_EQ(readAll(path), QByteArray("Gr\xc3\xbc\xc3\x9f"
                                        "e\n2\n"));
    // A missing parent directory is an error and is not created on the way.
    EXPECT_NE(appendLineToTextFile(dir.filePath(QStringLiteral("missing/x.txt")), {}), QString());
}

// Out of descriptors, each append fails with its error; the log gets one line
// for the burst, not one per append.
TEST(TextFileAppend, RunningOutOfDescriptorsFailsEachAppendAndIsLoggedOnce)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer checks virtual calls by probing memory through a pipe, which
    // fails while every descriptor is taken and is then reported as a bad object.
    GTEST_SKIP() << "needs descriptors the sanitizer's own checks use";
#endif
    CapturedLog log;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("out.txt"));

    // Lowering the limit affects the whole process, so the old values are kept and put back before
    // anything is asserted about the appends.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The lowest free descriptor becomes the limit, so the next open fails.
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit lowered = saved;
    // The soft limit is one above the highest number open() may return. If the lowest free
    // descriptor is 7, a limit of 7 allows 0 to 6, all of them taken. Descriptors that are already
    // open keep working.
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // Results are only stored here and checked once the limit is restored, since reporting a
    // failed expectation could itself need a descriptor.
    const QString first = appendLineToTextFile(path, QStringLiteral("a"));
    const QString second = appendLineToTextFile(path, QStringLiteral("b"));
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_FALSE(first.isEmpty());
    EXPECT_FALSE(second.isEmpty());
    // The same path works again as soon as descriptors are available. The file then holds "c"
    // alone, which shows that the two failed appends left nothing behind to be written later.
    EXPECT_EQ(appendLineToTextFile(path, QStringLiteral("c")), QString());
    EXPECT_EQ(readAll(path), QByteArray("c\n"));
    EXPECT_EQ(log.count(QStringLiteral("Out of file descriptors: appending to a file")), 1)
        << log.text().toStdString();
}

// --- Excel -------------------------------------------------------------------

const QString makeWorkbook = QStringLiteral(R"(
import sys, openpyxl
from openpyxl.styles import Font
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Data"
ws["A1"] = "Code"
ws["A1"].font = Font(bold=True)
ws["A2"] = 5
ws["B2"] = "=A2*2"
other = wb.create_sheet("Other")
other["C3"] = "keep me"
wb.save(sys.argv[1])
)");

// Turns a workbook into JSON with one key per sheet, each a list of rows starting at A1. openpyxl
// returns formulas as their text unless told to load cached values, and an empty cell becomes
// null. The "bold" key exists only when there is a "Data" sheet.
const QString dumpWorkbook = QStringLiteral(R"(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": wb.sheetnames}
for ws in wb.worksheets:
    out[ws.title] = [[c.value for c in row] for row in ws.iter_rows()]
if "Data" in wb.sheetnames:
    out["bold"] = wb["Data"]["A1"].font.b
print(json.dumps(out))
)");

// If the script fails, its output is not valid JSON and the result is an empty object, so the
// comparisons that follow fail instead of crashing.
QJsonObject dump(const QString &path)
{
    return QJsonDocument::fromJson(runPython(dumpWorkbook, {path}).toUtf8()).object();
}

TEST(ExcelAppend, KeepsOtherSheetsStylesAndFormulasOfAnExistingWorkbook)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    runPython(makeWorkbook, {path});

    // "Data" already has two rows, so the header "H" must not appear and the new cells land in row
    // 3. The markup characters have to be escaped in the sheet's XML, and U+001D is not allowed in
    // XML 1.0 at all, so a workbook that openpyxl can still load is part of what is tested.
    EXPECT_EQ(appendRowToWorkbook(path, QStringLiteral("Data"), {u"H"_qs},
                                  {u"007"_qs, u"a & <b> \"c\""_qs,
                                   u"\x1d"
                                   "gs"_qs}),
              QString());
    // "Scans" does not exist yet, so this call adds the sheet and writes its header row first. The
    // spaces around 42 must survive.
    EXPECT_EQ(appendRowToWorkbook(path, QStringLiteral("Scans"), {u"Value"_qs, u"Device"_qs},
                                  {u" 42 "_qs, u"Phone"_qs}),
              QString());
    // Sheet names match without regard to case: "scans" finds "Scans", gets no second header and
    // creates no fourth sheet.
    EXPECT_EQ(appendRowToWorkbook(path, QStringLiteral("scans"), {u"Value"_qs}, {u"43"_qs}),
              QString());

    const QJsonObject book = dump(path);
    EXPECT_EQ(book[u"sheets"_qs].toVariant().toStringList(),
              (QStringList{u"Data"_qs, u"Other"_qs, u"Scans"_qs}));
    EXPECT_TRUE(book[u"bold"_qs].toBool());
    const QVariantList data = book[u"Data"_qs].toVariant().toList();
    // Must be fatal, because the lines below index rows 1 and 2 directly. Three rows are the two
    // original ones plus the appended one.
    ASSERT_EQ(data.size(), 3);
    EXPECT_EQ(data[1].toList()[1].toString(), u"=A2*2"_qs);
    // No header on a sheet that has rows; our cells are text, a leading zero kept.
    EXPECT_EQ(data[2].toList()[0].toString(), u"007"_qs);
    // A cell stored as a number would come back from JSON as a numeric type, so this proves that
    // the value was written as text.
    EXPECT_EQ(data[2].toList()[0].typeId(), QMetaType::QString);
    EXPECT_EQ(data[2].toList()[1].toString(), u"a & <b> \"c\""_qs);
    // The dump starts at A1, so the cell C3 is the third entry of the third and last row.
    EXPECT_EQ(book[u"Other"_qs].toVariant().toList().last().toList()[2].toString(), u"keep me"_qs);
    // The last row was appended with one cell. openpyxl pads rows to the width of the sheet, hence
    // the null beside "43".
    EXPECT_EQ(QJsonDocument(book[u"Scans"_qs].toArray()).toJson(QJsonDocument::Compact),
              QByteArray(R"([["Value","Device"],[" 42 ","Phone"],["43",null]])"));
}

TEST(ExcelAppend, NewFileBecomesAWorkbookWithTheNamedSheet)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("new.xlsx"));
    EXPECT_EQ(appendRowToWorkbook(path, QStringLiteral("Log"), {u"Value"_qs}, {u"0815"_qs}),
              QString());
    EXPECT_EQ(appendRowToWorkbook(path, QStringLiteral("Log"), {u"Value"_qs}, {u"0816"_qs}),
              QString());
    const QJsonObject book = dump(path);
    EXPECT_EQ(book[u"sheets"_qs].toVariant().toStringList(), QStringList{u"Log"_qs});
    // Two appends with the same header give one header row and two values: the second call finds
    // rows in the sheet and leaves the header out.
    EXPECT_EQ(book[u"Log"_qs].toVariant(),
              QVariant(QVariantList{QVariantList{u"Value"_qs}, QVariantList{u"0815"_qs},
                                    QVariantList{u"0816"_qs}}));
}

TEST(ExcelAppend, LeavesFilesThatAreNotWorkbooksUntouched)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.xlsx"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("just some text");
    // Closed explicitly because `file` stays in scope; the text has to be on disk before the
    // append looks at it.
    file.close();
    EXPECT_NE(appendRowToWorkbook(path, QStringLiteral("Sheet1"), {}, {u"x"_qs}), QString());
    EXPECT_EQ(readAll(path), QByteArray("just some text"));
    // A slash is not allowed in an Excel sheet name. The call must fail before it creates
    // anything, which the check for the absent file confirms.
    EXPECT_NE(
        appendRowToWorkbook(dir.filePath(u"bad.xlsx"_qs), QStringLiteral("a/b"), {}, {u"x"_qs}),
        QString());
    EXPECT_FALSE(QFile::exists(dir.filePath(u"bad.xlsx"_qs)));
}

// --- programs ----------------------------------------------------------------

struct SplitCase {
    const char *name;
    QString text;
    QStringList arguments;
};

class SplitArgumentsTest : public ::testing::TestWithParam<SplitCase> {};

// Compares the full list, so an extra empty argument fails as surely as a wrongly split one.
TEST_P(SplitArgumentsTest, Splits)
{
    EXPECT_EQ(splitArguments(GetParam().text), GetParam().arguments);
}

// Quotes group text without ending the word they occur in, so d'e f' becomes the single argument
// "de f". Inside one kind of quote the other kind is an ordinary character. A pair with nothing in
// it yields no argument, and an unclosed quote runs to the end of the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitArgumentsTest,
    ::testing::Values(
        SplitCase{"example", u"a \"b c\" d'e f'"_qs, {u"a"_qs, u"b c"_qs, u"de f"_qs}},
        SplitCase{"tabs_and_runs", u"  a\t\tb  "_qs, {u"a"_qs, u"b"_qs}},
        SplitCase{"other_quote_inside", u"\"it's\" '\"q\"'"_qs, {u"it's"_qs, u"\"q\""_qs}},
        SplitCase{"empty_quotes_add_nothing", u"a \"\" ''"_qs, {u"a"_qs}},
        SplitCase{"unterminated_quote", u"a \"b c"_qs, {u"a"_qs, u"b c"_qs}},
        SplitCase{"empty", u""_qs, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RunExecutable, ScannedValueStaysOneArgumentAndNeverReachesAShell)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("args.json"));
    // Mixes both quote characters, spaces and two forms of command substitution. Splitting the
    // text after inserting this value would break it into several arguments, and a shell would run
    // the touch and create "pwned".
    const QString value =
        QStringLiteral("it's a \"value\" $(touch %1/pwned); `id`").arg(dir.path());
    for (const bool attached : {false, true}) {
        SCOPED_TRACE(attached);
        // Without this the second pass would find the first pass's file and succeed before its own
        // program had run.
        QFile::remove(out);
        RunExecutableAction action;
        action.executablePath = python;
        // The -c script sits in double quotes and uses single quotes inside, so splitArguments
        // keeps it whole. Python then sees the output path as argv[1], and the script dumps
        // everything from argv[2] on, which should be exactly the value and "--flag".
        action.arguments = QStringLiteral("-c \"import sys,json; open(sys.argv[1],'w').write("
                                          "json.dumps(sys.argv[2:]))\" %1 [value] --flag")
                               .arg(out);
        action.waitForExit = attached;
        startWriterSenderAction(RuleAction(action), value, scanOf(value), {});
        // Python creates the file empty on open() and fills it later, so existence alone would let
        // the test read too early.
        ASSERT_TRUE(vztest::waitUntil([&] { return QFile::exists(out) && !readAll(out).isEmpty(); },
                                      std::chrono::seconds(20)));
        EXPECT_EQ(QJsonDocument::fromJson(readAll(out)).toVariant().toStringList(),
                  (QStringList{value, u"--flag"_qs}));
        EXPECT_FALSE(QFile::exists(dir.filePath(u"pwned"_qs)));
    }
}

// --- TCP ---------------------------------------------------------------------

TEST(TcpSend, ListenerReceivesTheResolvedTextAndALineFeed)
{
    QTcpServer server;
    // Port 0 lets the system pick a free port, which serverPort() reports below.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QByteArray received;
    bool closed = false;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket *socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket,
                         [&, socket] { received += socket->readAll(); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [&] { closed = true; });
    });
    TcpSendAction action;
    // The blanks check that the host is trimmed before connecting.
    action.host = QStringLiteral(" 127.0.0.1 ");
    action.port = server.serverPort();
    // [value] takes the resolved text passed to the start call, not the scan's raw value. The two
    // differ here ("Grüße" and "raw"), so a mix-up would show in the received bytes.
    action.templateText = QStringLiteral("[value]|[deviceName]");
    startWriterSenderAction(RuleAction(action), QStringLiteral("Grüße"), scanOf(u"raw"_qs), {});
    // Waits for the disconnect rather than for a number of bytes. That shows the sender closes the
    // connection after its line, and extra bytes sent before the close would be caught as well.
    ASSERT_TRUE(vztest::waitUntil([&] { return closed; }));
    EXPECT_EQ(received, QByteArray("Gr\xc3\xbc\xc3\x9f"
                                   "e|Phone\n"));
}

// --- serial ------------------------------------------------------------------

TEST(SerialSend, BytesArriveUnchangedThroughAPseudoTerminal)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(u"a"_qs);
    const QString b = dir.filePath(u"b"_qs);
    QProcess socat;
    // socat joins two pseudo-terminals and places links to them at the given paths. Raw mode
    // without echo keeps the terminal layer from translating line ends or sending bytes back.
    socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + a,
                                          QStringLiteral("pty,raw,echo=0,link=") + b});
    ASSERT_TRUE(vztest::waitUntil([&] { return QFile::exists(a) && QFile::exists(b); }));

    // Nonblocking, so the polling loop below can return to its timeout check when no data is
    // there. O_NOCTTY keeps the terminal from becoming the controlling terminal of the test
    // process. Opening the reading end first means it is ready before anything is sent.
    const int reader = ::open(QFile::encodeName(b).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    ASSERT_GE(reader, 0);
    const QString value = QStringLiteral("O'Neil \"q\" $(reboot)\nnext");
    QtSerialPortWriter writer;
    SerialPortSendAction action;
    action.portName = a;
    action.baudRate = 19200;
    PlatformServices services;
    services.serial = &writer;
    startWriterSenderAction(RuleAction(action), value, scanOf(value), services);
    writer.waitForWrites();

    // The line feed inside the value passes through as it is, and one more is added at the end.
    const QByteArray expected = value.toUtf8() + '\n';
    QByteArray got;
    // A read may return only part of the data, so pieces are collected until the expected length
    // is reached. A read with nothing available returns -1 and simply leads to another try. On a
    // timeout the comparison below shows what did arrive.
    vztest::waitUntil([&] {
        char buffer[4096];
        const ssize_t n = ::read(reader, buffer, sizeof buffer);
        if (n > 0) {
            got.append(buffer, n);
        }
        return got.size() >= expected.size();
    });
    EXPECT_EQ(got, expected);
    ::close(reader);
    socat.terminate();
    socat.waitForFinished();
}

// --- database insert ---------------------------------------------------------

TEST(DatabaseInsert, BindsEveryValueAndFillsMissingTemplatesWithEmptyText)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("db.sqlite"));
    // The temporary Database closes at the end of the statement, so the table is committed and no
    // handle is held while the ODBC connection uses the file.
    SQLite::Database(file.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
        .exec("CREATE TABLE scans (code TEXT, a TEXT, b TEXT)");
    const QString connection = QStringLiteral("Driver=SQLite3;Database=") + file;
    // Pasted into SQL text, this would end the string literal and drop the table. Reading it back
    // unchanged shows that it was bound as a parameter.
    const QString value = QStringLiteral("O'Neil'); DROP TABLE scans; --");
    DatabaseInsertAction action;
    action.dbType = QStringLiteral("odbc");
    action.connectionString = connection;
    action.tableName = QStringLiteral("scans");
    action.columnNames = {u"code"_qs, u"a"_qs, u"b"_qs};
    // One template for three columns: `a` and `b` have none and must receive empty text.
    action.columnTemplates = {u"[value]"_qs};
    startWriterSenderAction(RuleAction(action), value, scanOf(value), {});
    // The insert may still be running when the start call returns, and the query below needs the
    // finished row.
    waitForWriterSenderWork();
    // In SQL, joining text with NULL gives NULL. The value followed by two bars therefore proves
    // that `a` and `b` hold empty strings and not NULL.
    EXPECT_EQ(odbcFirstValue(connection,
                             QStringLiteral("SELECT code || '|' || a || '|' || b FROM scans"), {}),
              value + QStringLiteral("||"));
}

TEST(DatabaseInsert, StatementPerDatabaseKind)
{
    DatabaseInsertAction action;
    action.tableName = QStringLiteral("T");
    action.columnNames = {u"a"_qs, u"b"_qs};
    // With dbType left at its default, names are bracketed. The single value is padded to the two
    // columns, giving "1" and an empty string.
    EXPECT_EQ(
        insertStatement(action, {u"1"_qs}),
        std::make_pair(u"INSERT INTO [T] ([a],[b]) VALUES (?,?)"_qs, QStringList{u"1"_qs, u""_qs}));
    action.dbType = QStringLiteral("odbc");
    // For "odbc" the names are written without brackets. The number of placeholders follows the
    // columns, so a third value adds none.
    EXPECT_EQ(insertStatement(action, {u"1"_qs, u"2"_qs, u"3"_qs}).first,
              u"INSERT INTO T (a,b) VALUES (?,?)"_qs);
}

// --- e-mail ------------------------------------------------------------------

class SmtpTest : public ::testing::Test {
protected:
    // Runs once per suite, so the certificates are not generated again for each test.
    static void SetUpTestSuite()
    {
        certs = new QTemporaryDir();
        QProcess::execute(vztest::sourcePath(QStringLiteral("tests/peers/make_test_ca.sh")),
                          {certs->path()});
    }
    static void TearDownTestSuite()
    {
        delete certs;
        certs = nullptr;
    }

    // Starts the peer in `mode` ("starttls", "implicit", "plain"); returns its port.
    quint16 startPeer(const QString &mode, const QString &user = u"clerk"_qs,
                      const QString &password = u"s3cret"_qs)
    {
        const quint16 port = m_port.port();
        // Errors from the peer go straight to the test's own output, while standard output stays
        // readable for the READY line.
        peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peer.start(python, {vztest::sourcePath(QStringLiteral("tests/peers/smtp_peer.py")),
                            QString::number(port), mode, certs->filePath(u"server.pem"_qs),
                            certs->filePath(u"server.key"_qs), user, password, out()});
        // Connecting before the peer listens would be refused, so the port is returned only after
        // READY or the timeout.
        EXPECT_TRUE(
            vztest::waitUntil([&] { return peer.readAllStandardOutput().contains("READY"); },
                              std::chrono::seconds(20)));
        return port;
    }

    // Stops the peer after each test; the wait lets it exit before the QProcess member is
    // destroyed.
    void TearDown() override
    {
        peer.terminate();
        peer.waitForFinished(5000);
    }

    // The peer on `port`, reached without a login.
    static MailServer localServer(quint16 port)
    {
        MailServer server;
        server.host = QStringLiteral("127.0.0.1");
        server.port = port;
        server.timeout = std::chrono::seconds(10);
        return server;
    }

    // What `printing` prints of the received message parsed by Python's mail reader.
    static QString parsedMail(const QString &printing, const QJsonObject &mail)
    {
        // `printing` runs after the message has been parsed into `m`, so callers write their print
        // statements against that name.
        return runPython(
            QStringLiteral(
                "import sys,email,email.policy\n"
                "m=email.message_from_string(sys.argv[1],policy=email.policy.default)\n") +
                printing,
            {mail[u"data"_qs].toString()});
    }

    QString out() const { return dir.filePath(u"mail.jsonl"_qs); }
    // Each nonempty line is one received message as JSON. The final line feed leaves an empty
    // piece after the split, which is skipped. If the peer never wrote the file the list is empty,
    // and the refusal cases rely on that.
    QList<QJsonObject> messages() const
    {
        QList<QJsonObject> list;
        for (const QByteArray &line : readAll(out()).split('\n')) {
            if (!line.isEmpty()) {
                list.append(QJsonDocument::fromJson(line).object());
            }
        }
        return list;
    }

    // Static, so it is shared with SmtpModeTest, which inherits it. googletest runs suites one
    // after another, and each creates its own directory and deletes it before the next one starts.
    static inline QTemporaryDir *certs = nullptr;
    vztest::PortReservation m_port;
    // A new directory per test, so mail.jsonl never holds messages from an earlier one.
    QTemporaryDir dir;
    QProcess peer;
};

struct MailCase {
    const char *name;
    QString peerMode;
    bool implicitTls;
    bool requireTls;
    // When false, caFile stays empty and the peer's certificate has no known issuer.
    bool trustTestCa;
    bool delivered;
};

class SmtpModeTest : public SmtpTest, public ::testing::WithParamInterface<MailCase> {};

TEST_P(SmtpModeTest, DeliversOnlyOverTheSessionItMayUse)
{
    const MailCase &c = GetParam();
    // The plain peer is run without credentials, so a login is set up only for the two TLS modes.
    const bool login = c.peerMode != u"plain";
    const quint16 port = startPeer(c.peerMode, login ? u"clerk"_qs : QString());
    MailServer server = localServer(port);
    server.implicitTls = c.implicitTls;
    server.requireTls = c.requireTls;
    if (login) {
        server.username = QStringLiteral("clerk");
        server.password = QStringLiteral("s3cret");
    }
    server.caFile = c.trustTestCa ? certs->filePath(u"ca.pem"_qs) : QString();
    // The subject carries a line break followed by what looks like a Bcc header; it must stay part
    // of the subject. The body has a line with a single dot, which ends the message in SMTP unless
    // the sender doubles it.
    MailMessage message{u"station@example.test"_qs,
                        {u"a@example.test"_qs, u"b@example.test"_qs},
                        u"Scanned: Grüße\r\nBcc: evil@example.test"_qs,
                        u"Barcode: 4711\n.\nend"_qs};
    const QString error = sendMail(server, message, QDateTime::currentDateTime());
    EXPECT_EQ(error.isEmpty(), c.delivered) << error.toStdString();
    const auto received = messages();
    // A refused session must leave no message at the peer, not merely return an error. Being
    // fatal, this also protects the first() below.
    ASSERT_EQ(received.size(), c.delivered ? 1 : 0);
    if (!c.delivered) {
        return;
    }
    const QJsonObject mail = received.first();
    EXPECT_EQ(mail[u"to"_qs].toVariant().toStringList(),
              (QStringList{u"a@example.test"_qs, u"b@example.test"_qs}));
    EXPECT_EQ(mail[u"tls"_qs].toBool(), c.peerMode != u"plain");
    // The line break in the subject comes back as one space, so "Bcc: ..." ends up as subject text
    // and the Bcc lookup prints None. The dot line and the text after it show that the body was
    // not cut short.
    const QString parsed = parsedMail(
        u"print(m['Subject']);print(m.get('Bcc'));print(m.get_content(),end='')"_qs, mail);
    // The body travels with CR LF line ends, the canonical form of text in mail.
    EXPECT_EQ(QString(parsed).replace(u"\r\n"_qs, u"\n"_qs),
              u"Scanned: Grüße Bcc: evil@example.test\nNone\nBarcode: 4711\n.\nend"_qs);
}

// The two plain cases differ only in requireTls: with it the mail is refused, without it the same
// peer gets the message. Likewise the last case differs from the first only in trustTestCa, so the
// refusal comes from the certificate.
INSTANTIATE_TEST_SUITE_P(
    Modes, SmtpModeTest,
    ::testing::Values(
        MailCase{"starttls_login", u"starttls"_qs, false, true, true, true},
        MailCase{"implicit_tls", u"implicit"_qs, true, true, true, true},
        MailCase{"plain_refused_when_tls_required", u"plain"_qs, false, true, true, false},
        MailCase{"plain_accepted_when_allowed", u"plain"_qs, false, false, true, true},
        MailCase{"untrusted_certificate_refused", u"starttls"_qs, false, true, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SmtpTest, NamedAddressesGoBareIntoTheEnvelopeAndWholeIntoTheHeaders)
{
    const quint16 port = startPeer(u"plain"_qs, QString());
    MailServer server = localServer(port);
    server.requireTls = false;
    // The sender has blanks around it and a display name. The envelope must hold just the address
    // between the angle brackets, while the From header keeps the name and loses the outer blanks.
    const MailMessage message{u" Scan Desk <desk@station.example.test> "_qs,
                              {u"Clerk <a@example.test>"_qs, u"b@example.test"_qs},
                              u"S"_qs,
                              u"B"_qs};
    const QString error = sendMail(server, message, QDateTime::currentDateTime());
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const auto received = messages();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0][u"from"_qs].toString(), u"desk@station.example.test"_qs);
    EXPECT_EQ(received[0][u"to"_qs].toVariant().toStringList(),
              (QStringList{u"a@example.test"_qs, u"b@example.test"_qs}));
    const QString parsed = parsedMail(u"print(m['From']);print(m['To'],end='')"_qs, received[0]);
    EXPECT_EQ(parsed, u"Scan Desk <desk@station.example.test>\nClerk <a@example.test>, "
                      u"b@example.test"_qs);
}

TEST_F(SmtpTest, ActionMailIsDatedByTheStationClockAndHasAMessageId)
{
    const quint16 port = startPeer(u"plain"_qs, QString());
    SendEmailAction action;
    action.smtpHost = QStringLiteral("127.0.0.1");
    action.smtpPort = port;
    action.useTls = false;
    action.fromAddress = QStringLiteral("desk@station.example.test");
    action.toAddress = QStringLiteral("a@example.test");
    // 2026-12-15 07:00:00 UTC, a winter time in the tests' zone (CET), which must not be
    // written as a zone abbreviation.
    const qint64 sentAt = 1797318000;
    // The clock takes microseconds, hence the factor of one million. A fixed time makes the Date
    // header predictable whatever the real time is.
    const FixedClock clock(ScanTime::fromMicroseconds(sentAt * 1'000'000, true));
    // Two identical mails at the same instant: a Message-ID made only from the time and content
    // would come out the same twice.
    for (int i = 0; i < 2; ++i) {
        startWriterSenderAction(RuleAction(action), u"V"_qs, scanOf(u"V"_qs), {}, clock);
    }
    waitForWriterSenderWork();
    const auto received = messages();
    ASSERT_EQ(received.size(), 2);

    QStringList messageIds;
    for (const QJsonObject &mail : received) {
        // The script prints five lines: the date text, its Unix time, its UTC offset, the number
        // of parsing defects and the Message-ID. The checks below use them by position, 0 to 4.
        const QStringList parsed =
            runPython(QStringLiteral(
                          "import sys,email,email.policy,email.utils\n"
                          "m=email.message_from_string(sys.argv[1],policy=email.policy.strict)\n"
                          "d=m['Date'];i=m['Message-ID']\n"
                          "print(str(d));print(int(d.datetime.timestamp()));"
                          "print(d.datetime.utcoffset());print(len(d.defects)+len(i.defects));"
                          "print(str(i).strip())"),
                      {mail[u"data"_qs].toString()})
                .split(u'\n');
        ASSERT_GE(parsed.size(), 5) << parsed.join(u'|').toStdString();
        // The weekday is optional, but the zone must be a sign and four digits such as +0100, so
        // "CET" would not match.
        EXPECT_TRUE(QRegularExpression(
                        u"^(\\w{3}, )?\\d{1,2} \\w{3} \\d{4} \\d{2}:\\d{2}:\\d{2} [+-]\\d{4}$"_qs)
                        .match(parsed[0])
                        .hasMatch())
            << parsed[0].toStdString();
        EXPECT_EQ(parsed[1].toLongLong(), sentAt);
        // Together with the timestamp this pins down the local form: 07:00 UTC is written as 08:00
        // with an offset of one hour.
        EXPECT_EQ(parsed[2], u"1:00:00"_qs);
        EXPECT_EQ(parsed[3], u"0"_qs);
        // The part after the @ is the domain of the sender address.
        EXPECT_TRUE(QRegularExpression(u"^<[^<>@\\s]+@station\\.example\\.test>$"_qs)
                        .match(parsed[4])
                        .hasMatch())
            << parsed[4].toStdString();
        messageIds.append(parsed[4]);
    }
    EXPECT_NE(messageIds[0], messageIds[1]);
}

TEST(SmtpSettings, ActionMapsToServerAndMessage)
{
    SendEmailAction action;
    action.smtpHost = QStringLiteral("mail.example.test");
    // Port 465 selects TLS from the first byte even though useTls is false; useTls only decides
    // requireTls here.
    action.smtpPort = 465;
    action.useTls = false;
    action.username = QStringLiteral("clerk@example.test");
    // Recipients are split at commas and trimmed, and the blank entry between the two commas is
    // dropped.
    action.toAddress = QStringLiteral(" a@x.test , ,b@x.test");
    FakeCredentialStore store;
    // The action has no password of its own, so the one stored under the key for its id is used.
    // In the same way a missing sender address falls back to the username.
    store.write(emailPasswordKey(u"act-1"_qs), u"from-store"_qs);
    const auto [server, message] = mailFor(u"act-1"_qs, action, u"S"_qs, u"B"_qs, &store);
    EXPECT_TRUE(server.implicitTls);
    EXPECT_FALSE(server.requireTls);
    EXPECT_EQ(server.password, u"from-store"_qs);
    EXPECT_EQ(message.from, u"clerk@example.test"_qs);
    EXPECT_EQ(message.to, (QStringList{u"a@x.test"_qs, u"b@x.test"_qs}));
    // Port 587 does not imply TLS on connect. The password and sender now set on the action take
    // precedence over the store and the username.
    action.smtpPort = 587;
    action.password = QStringLiteral("own");
    action.fromAddress = QStringLiteral("desk@x.test");
    const auto [server2, message2] = mailFor(u"act-1"_qs, action, u"S"_qs, u"B"_qs, &store);
    EXPECT_FALSE(server2.implicitTls);
    EXPECT_EQ(server2.password, u"own"_qs);
    EXPECT_EQ(message2.from, u"desk@x.test"_qs);
}

// --- system actions through the platform services ----------------------------

TEST(SystemActions, ResolveTemplatesAndUseTheServices)
{
    FakePlatform fake;
    const PlatformServices services = fake.services();
    const ScanEntry scan = scanOf(u"raw"_qs);
    ToastNotificationAction toast;
    // The backslash at the end must reach the notifier unchanged, neither dropped nor doubled.
    toast.message = QStringLiteral("[value] ends \\");
    startWriterSenderAction(RuleAction(toast), u"V"_qs, scan, services);
    CopyToClipboardAction copy;
    // There is no lookup result for this scan, so its placeholder stays in the text literally
    // instead of becoming empty.
    copy.templateText = QStringLiteral("[value]/[symbology]/[lookupResult]");
    startWriterSenderAction(RuleAction(copy), u"V"_qs, scan, services);
    PlaySoundAction sound;
    sound.filePath = QStringLiteral("  /tmp/ding.wav ");
    startWriterSenderAction(RuleAction(sound), u"V"_qs, scan, services);
    // A sound action without a path must not reach the service: the list of played files below has
    // just the one entry, with its blanks trimmed.
    startWriterSenderAction(RuleAction(PlaySoundAction{}), u"V"_qs, scan, services);
    startWriterSenderAction(RuleAction(BeepAction{440, 120}), u"V"_qs, scan, services);

    // No waiting is needed here; the fakes have recorded the calls by the time the start call
    // returns. The title comes from the action's default, as the test sets only the message.
    EXPECT_EQ(fake.notifier.shown,
              (QList<std::pair<QString, QString>>{{u"Barcode Scanned"_qs, u"V ends \\"_qs}}));
    EXPECT_EQ(fake.clipboard.texts, QStringList{u"V/QR/[lookupResult]"_qs});
    EXPECT_EQ(fake.sound.files, QStringList{u"/tmp/ding.wav"_qs});
    EXPECT_EQ(fake.sound.beeps, (QList<std::pair<int, int>>{{440, 120}}));
}

} // namespace
