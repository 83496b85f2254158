/*
 * Tests the lookups in CSV files and databases from the inside out: splitting lines and fields,
 * building queries and connection strings, then whole lookups on real files. Both lookup fixtures
 * run the action to its end and read the lookupResult output, which falls back to the action's
 * default text when nothing usable is found. The database tests create their file through
 * SQLiteCpp and read it through ODBC, so they need the SQLite driver installed. A last test talks
 * to a server that stays silent, to show that a connection attempt ends.
 */
#include "support/test_env.h"
#include "workflow/lookup_actions.h"
#include "workflow/odbc_connection.h"
#include "workflow_test_support.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThreadPool>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

namespace {

// The fields hold different values, so a placeholder that picks the wrong one shows up in the
// results.
ScanEntry lookupScan(const QString &raw)
{
    ScanEntry scan;
    scan.id = QStringLiteral("s");
    scan.rawValue = raw;
    scan.symbology = QStringLiteral("EAN13");
    scan.deviceName = QStringLiteral("Dock");
    scan.scanCount = 2;
    return scan;
}

// The path of an ODBC driver where Debian installs it, under the library folder
// of the machine's architecture (/usr/lib/<triplet>/odbc); empty when it is not
// installed.
QString odbcDriver(const QString &file)
{
    const QDir libraries(QStringLiteral("/usr/lib"));
    // The folder name depends on the architecture, so the folders are tried in turn and the first
    // one holding the file wins.
    for (const QString &folder : libraries.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString path = libraries.filePath(folder + QStringLiteral("/odbc/") + file);
        if (QFile::exists(path)) {
            return path;
        }
    }
    return {};
}

QStringList texts(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *s : list) {
        out << QString::fromUtf8(s);
    }
    return out;
}

TEST(CsvSplitting, Lines)
{
    // Quotes may open in the middle of a field, so x"y,z"w is one field, xy,zw. A doubled quote
    // inside quotes stands for one quote, and an unclosed quote runs to the end of the line.
    // Spaces are kept, and an empty line gives one empty field, not none.
    const struct {
        const char *line;
        std::initializer_list<const char *> fields;
    } cases[] = {
        {R"(a,"b,c",d)", {"a", "b,c", "d"}},
        {R"(x"y,z"w)", {"xy,zw"}},
        {"", {""}},
        {"a,", {"a", ""}},
        {R"("a""b",c)", {"a\"b", "c"}},
        {R"("",)", {"", ""}},
        {R"( a , b )", {" a ", " b "}},
        {R"("open,ended)", {"open,ended"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(splitCsvLine(QString::fromUtf8(c.line)), texts(c.fields));
    }

    EXPECT_EQ(splitLines(u"a\r\nb\rc\nd"), texts({"a", "b", "c", "d"}));
    // A line break at the end adds no empty last line, but an empty line in the middle is kept.
    EXPECT_EQ(splitLines(u"a\n\nb\r\n"), texts({"a", "", "b"}));
    // Read as a lone carriage return followed by one "\r\n" pair, hence two empty lines and not
    // three.
    EXPECT_EQ(splitLines(u"\r\r\n"), texts({"", ""}));
}

class CsvLookupTest : public testing::Test {
protected:
    // Each call overwrites the same file. The content is flushed when the file object goes out of
    // scope, so it is complete before a lookup opens the path.
    QString write(const QByteArray &content)
    {
        const QString path = dir.filePath(QStringLiteral("items.csv"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }

    QString lookUp(const CsvLookupAction &action, const QString &value)
    {
        ChainContext in{value, {}};
        // Stands for the output of an earlier step, which a match template can use as [matched].
        in.vars.set(QStringLiteral("matched"), QStringLiteral("true"));
        const ChainContext out = QCoro::waitFor(runCsvLookup(action, in, lookupScan(value)));
        EXPECT_EQ(out.data, value);
        // "(unset)" tells an output that is missing from one that holds the default.
        return out.vars.get(QStringLiteral("lookupResult")).value_or(QStringLiteral("(unset)"));
    }

    QTemporaryDir dir;
};

TEST_F(CsvLookupTest, FindsTheFirstMatchingLine)
{
    // The lines end in three different ways on purpose. 4711 occurs twice and "sku" is both the
    // header and a data value, so the results show which line was taken.
    const QString path = write("sku,name,qty\r\n"
                               "4711,\"Bolt, large\",9\r"
                               "4711,second,1,2,3,4,5,six\n"
                               "sku,header-as-data\n"
                               "Grüße,umlaut\n");
    const struct {
        const char *name;
        qint64 matchColumn;
        const char *matchTemplate;
        qint64 returnColumn;
        bool hasHeader;
        const char *value;
        const char *expected;
    } cases[] = {
        {"quotedComma", 0, "[value]", 1, true, "4711", "Bolt, large"},
        {"shortLineStops", 0, "[value]", 7, true, "4711", "default"},
        {"headerSkipped", 0, "[value]", 1, true, "sku", "header-as-data"},
        {"headerRead", 0, "[value]", 1, false, "sku", "name"},
        {"caseSensitive", 0, "[value]", 1, true, "GRÜSSE", "default"},
        {"utf8", 0, "[value]", 1, true, "Grüße", "umlaut"},
        {"otherColumn", 1, "[value]", 0, true, "second", "4711"},
        {"outputsInTemplate", 2, "[matched]", 0, true, "x", "default"},
        {"negativeColumn", -1, "[value]", 0, true, "4711", "default"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CsvLookupAction action{
            path,           c.matchColumn, QString::fromUtf8(c.matchTemplate),
            c.returnColumn, c.hasHeader,   QStringLiteral("default")};
        EXPECT_EQ(lookUp(action, QString::fromUtf8(c.value)), QString::fromUtf8(c.expected));
    }
}

TEST_F(CsvLookupTest, UnreadableFilesGiveTheDefault)
{
    const CsvLookupAction missing{dir.filePath(QStringLiteral("none.csv")),
                                  0,
                                  QStringLiteral("[value]"),
                                  1,
                                  false,
                                  QStringLiteral("d")};
    EXPECT_EQ(lookUp(missing, QStringLiteral("a")), QStringLiteral("d"));

    // The first field would match, but the bytes after it are not valid UTF-8, and the file then
    // counts as unreadable.
    const CsvLookupAction notUtf8{write("a,\xff\xfe\n"), 0, QStringLiteral("[value]"), 1, false,
                                  QStringLiteral("d")};
    EXPECT_EQ(lookUp(notUtf8, QStringLiteral("a")), QStringLiteral("d"));

    const CsvLookupAction directory{dir.path(), 0,     QStringLiteral("[value]"),
                                    1,          false, QStringLiteral("d")};
    EXPECT_EQ(lookUp(directory, QStringLiteral("a")), QStringLiteral("d"));
}

TEST(DatabaseQuery, PlaceholdersBecomeBoundParameters)
{
    ChainVars vars;
    vars.set(QStringLiteral("lookupResult"), QStringLiteral("L"));
    // [value] is the current chain value, while [barcode] and [rawValue] give the text as scanned.
    // Parameters are listed in the order of their question marks, and numbers such as the scan
    // count are passed as text. Bracketed names without a value here stay as written, so
    // identifiers like [Name] survive, and [Value] differs from [value] by its case.
    const struct {
        const char *templateText;
        const char *sql;
        std::initializer_list<const char *> parameters;
    } cases[] = {
        {"SELECT Name FROM Products WHERE SKU='[value]'",
         "SELECT Name FROM Products WHERE SKU=?",
         {"cur"}},
        {"SELECT n FROM t WHERE a=[barcode] AND b='[symbology]' AND c=[scanCount]",
         "SELECT n FROM t WHERE a=? AND b=? AND c=?",
         {"raw'); DROP TABLE t; --", "EAN13", "2"}},
        {"SELECT n FROM t WHERE d='[deviceName]'||'[rawValue]' AND l=[lookupResult]",
         "SELECT n FROM t WHERE d=?||? AND l=?",
         {"Dock", "raw'); DROP TABLE t; --", "L"}},
        // Only a placeholder directly between quotes takes them along.
        {"SELECT n FROM t WHERE x LIKE '%[value]' AND y=''[value]''",
         "SELECT n FROM t WHERE x LIKE '%?' AND y='?'",
         {"cur", "cur"}},
        {"SELECT [Name] FROM [t] WHERE h=[httpResponse] AND v=[Value]",
         "SELECT [Name] FROM [t] WHERE h=[httpResponse] AND v=[Value]",
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.templateText);
        const ParameterizedQuery q =
            parameterizeQuery(QString::fromUtf8(c.templateText), QStringLiteral("cur"),
                              lookupScan(QStringLiteral("raw'); DROP TABLE t; --")), vars);
        // The scanned text may turn up among the parameters but must not become part of the
        // statement.
        EXPECT_EQ(q.sql, QString::fromUtf8(c.sql));
        EXPECT_EQ(q.parameters, texts(c.parameters));
    }
}

TEST(DatabaseQuery, SqlServerConnectionStringsUseFreeTds)
{
    // Server=tcp:db.local,1433 loses its prefix and is split into Server and Port, and the user
    // and password keys get their ODBC names. A semicolon ends a value unless braces enclose it:
    // "p;w" becomes p, while {a;b} stays whole. A string that already names a driver is left
    // alone, as is one of type odbc.
    const struct {
        const char *dbType;
        const char *input;
        const char *expected;
    } cases[] = {
        {"sqlserver", "Server=tcp:db.local,1433;Database=Shop;User Id=app;Password=p;w",
         "Driver={FreeTDS};Server=db.local;Port=1433;Database=Shop;UID=app;PWD=p"},
        {"sqlserver", "Data Source=db;Initial Catalog=Shop;Integrated Security=false;",
         "Driver={FreeTDS};Server=db;Database=Shop;Integrated Security=false"},
        {"sqlserver", "Password={a;b};Server=db", "Driver={FreeTDS};PWD={a;b};Server=db"},
        {"sqlserver", "DRIVER={ODBC Driver 18 for SQL Server};Server=db",
         "DRIVER={ODBC Driver 18 for SQL Server};Server=db"},
        {"odbc", "DSN=shop", "DSN=shop"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(odbcConnectionString(QString::fromUtf8(c.dbType), QString::fromUtf8(c.input)),
                  QString::fromUtf8(c.expected));
    }
}

// Lookups through unixODBC and the SQLite ODBC driver against a real file.
class DatabaseLookupTest : public testing::Test {
protected:
    void SetUp() override
    {
        VZTEST_REQUIRE(!driver().isEmpty(),
                       "the SQLite ODBC driver is not installed (libsqliteodbc)");
        path = dir.filePath(QStringLiteral("shop.db"));
        // Closed at the end of this function, before a test opens the file through ODBC.
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE products (sku TEXT, name TEXT)");
        // Six rows, a number that later checks rely on. The NULL and the blank name are there to
        // give the default, and the EAN13 row matches the symbology set by lookupScan().
        db.exec("INSERT INTO products VALUES ('4711', 'Bolt, large'), ('O''Neil', 'quoted'), "
                "('Grüße €', 'unicode'), ('null', NULL), ('blank', '   '), ('EAN13', 'sym')");
    }

    static QString driver() { return odbcDriver(QStringLiteral("libsqlite3odbc.so")); }

    QString connection() const
    {
        return QStringLiteral("Driver=%1;Database=%2").arg(driver(), path);
    }

    // An empty connection string selects the fixture's own database.
    QString lookUp(const QString &queryTemplate, const QString &value,
                   const QString &connectionString = QString())
    {
        const DatabaseLookupAction action{
            QStringLiteral("odbc"), connectionString.isEmpty() ? connection() : connectionString,
            queryTemplate, QStringLiteral("default")};
        const ChainContext out =
            QCoro::waitFor(runDatabaseLookup(action, {value, {}}, lookupScan(value), &pool));
        return out.vars.get(QStringLiteral("lookupResult")).value_or(QStringLiteral("(unset)"));
    }

    int productCount() const
    {
        // Opened read-only, which is the SQLiteCpp default, and apart from the ODBC connection, so
        // it counts what is really in the file.
        SQLite::Database db(path.toStdString());
        return db.execAndGet("SELECT count(*) FROM products").getInt();
    }

    QTemporaryDir dir;
    QString path;
    // Declared last and so destroyed first: its destructor waits for running work before the
    // folder with the database is removed.
    QThreadPool pool;
};

TEST_F(DatabaseLookupTest, BindsScannedValues)
{
    // The quotes around the placeholder vanish with it, so O'Neil is compared as it is and needs
    // no escaping.
    const QString query = QStringLiteral("SELECT name FROM products WHERE sku='[value]'");
    const struct {
        const char *value;
        const char *expected;
    } cases[] = {
        {"4711", "Bolt, large"},
        {"O'Neil", "quoted"},
        {"Grüße €", "unicode"},
        {"missing", "default"},
        {"null", "default"},
        {"blank", "default"},
        // A value that tries to end the string and run its own statement is just
        // a value that matches nothing.
        {"x'; DROP TABLE products; --", "default"},
        {"' OR '1'='1", "default"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(lookUp(query, QString::fromUtf8(c.value)), QString::fromUtf8(c.expected));
    }
    // The count would throw if the table were gone, and it would differ if rows had been removed.
    EXPECT_EQ(productCount(), 6);
}

TEST_F(DatabaseLookupTest, OtherPlaceholdersAndFailures)
{
    // A placeholder without quotes is bound too: EAN13 finds the row named "sym".
    EXPECT_EQ(lookUp(QStringLiteral("SELECT name FROM products WHERE sku=[symbology]"),
                     QStringLiteral("x")),
              QStringLiteral("sym"));
    // Six rows less the one with 4711 leave 5, and the number comes back as text.
    EXPECT_EQ(lookUp(QStringLiteral("SELECT count(*) FROM products WHERE sku <> '[value]'"),
                     QStringLiteral("4711")),
              QStringLiteral("5"));
    // A statement that fails, a driver that cannot be loaded and an empty query all end in the
    // default, so the chain can go on.
    EXPECT_EQ(lookUp(QStringLiteral("SELECT nonsense FROM nowhere"), QStringLiteral("x")),
              QStringLiteral("default"));
    EXPECT_EQ(lookUp(QStringLiteral("SELECT 1"), QStringLiteral("x"),
                     QStringLiteral("Driver=/nonexistent/driver.so")),
              QStringLiteral("default"));
    EXPECT_EQ(lookUp(QString(), QStringLiteral("x")), QStringLiteral("default"));

    QString error;
    // Called directly, because the action hides the reason behind its default: here a failure is
    // an empty result together with an error text.
    EXPECT_FALSE(
        odbcFirstValue(connection(), QStringLiteral("SELECT * FROM missing_table"), {}, &error)
            .has_value());
    EXPECT_FALSE(error.isEmpty());
}

// A database that never answers: lookups and inserts give up with an error after their
// time-outs instead of holding a worker thread for ever.
TEST(OdbcTimeouts, StalledServerFailsAfterTheLoginTimeout)
{
    // The kernel completes the connection; nothing ever reads or answers it.
    const QString driver = odbcDriver(QStringLiteral("libtdsodbc.so"));
    VZTEST_REQUIRE(!driver.isEmpty(), "the FreeTDS ODBC driver is not installed (tdsodbc)");
    QTcpServer silent;
    // Must be listening before its port is put into the connection string.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const QString connection =
        QStringLiteral("Driver=%1;Server=127.0.0.1;Port=%2;UID=clerk;PWD=secret;TDS_Version=7.4")
            .arg(driver)
            .arg(silent.serverPort());
    QString error;
    // One second for both limits keeps the test short.
    const auto value =
        odbcFirstValue(connection, QStringLiteral("SELECT 1"), {}, &error,
                       OdbcTimeouts{std::chrono::seconds(1), std::chrono::seconds(1)});
    EXPECT_FALSE(value.has_value());
    // Ended by the time-out, not by a refusal.
    EXPECT_TRUE(error.startsWith(u"Cannot connect: ")) << error.toStdString();
    EXPECT_TRUE(error.contains(u"Timeout expired")) << error.toStdString();
}

} // namespace
