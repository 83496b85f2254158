/*
 * Checks the diagnostic log mostly by reading back the file it writes: the folder it picks, the
 * form and masking of its lines, the tail it returns and its behaviour without a usable file.
 * EnvOverride steers the choice of folder through environment variables, openLog uses it to open a
 * log in the test's own folder, and fileLines reads the result. The variables must be set before
 * init. Written lines may stay buffered, so a test flushes or destroys the log before it reads the
 * file itself.
 */
#include "core/diag_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Sets or clears an environment variable for the life of the object.
class EnvOverride {
public:
    // No value removes the variable, whereas an empty string sets it to empty; the folder test
    // needs both cases.
    EnvOverride(const char *name, std::optional<QString> value) : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name)) {
            m_saved = qgetenv(name);
        }
        if (value) {
            qputenv(name, value->toUtf8());
        } else {
            qunsetenv(name);
        }
    }
    ~EnvOverride()
    {
        if (m_saved) {
            qputenv(m_name, *m_saved);
        } else {
            qunsetenv(m_name);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const char *m_name;
    // Stays unset if the variable did not exist, so the destructor removes it again instead of
    // leaving it empty.
    std::optional<QByteArray> m_saved;
};

// A file that cannot be opened gives an empty list, just as an empty file does.
QStringList fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The line end that closes the file leaves an empty last part: "a\nb\n" splits into "a", "b"
    // and "", and the last is dropped.
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// The start line carries neither time nor tag, so tests can compare it as a whole.
QString startLine()
{
    return QStringLiteral("=== session started pid=%1 ===").arg(QCoreApplication::applicationPid());
}

class DiagLogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // A log opened in the test's own folder through TEMP.
    std::unique_ptr<DiagLog> openLog(const Clock &clock = Clock::system())
    {
        // The override ends when this function returns, yet the log goes on writing to the file it
        // opened here.
        const EnvOverride temp("TEMP", m_dir.path());
        auto log = std::make_unique<DiagLog>(clock);
        log->setEchoToStdout(false);
        log->init();
        return log;
    }
    QString logPath() const { return m_dir.filePath(QStringLiteral("tw_videzer_diag.log")); }

    QTemporaryDir m_dir;
};

TEST_F(DiagLogTest, FileGoesToTempThenTmpThenSystemFolder)
{
    QTemporaryDir temp, tmp, system;
    const struct {
        const char *name;
        std::optional<QString> temp, tmp;
        QString expectedDir;
    } cases[] = {
        {"TEMP wins", temp.path(), tmp.path(), temp.path()},
        {"TMP without TEMP", std::nullopt, tmp.path(), tmp.path()},
        {"empty TEMP counts as unset", QString(), tmp.path(), tmp.path()},
        {"neither", std::nullopt, std::nullopt, system.path()},
    };
    // The system folder is what Qt reports, which follows TMPDIR on this platform.
    const EnvOverride tmpdir("TMPDIR", system.path());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both overrides are undone at the end of each round, so no case sees the variables of the
        // one before.
        const EnvOverride setTemp("TEMP", c.temp);
        const EnvOverride setTmp("TMP", c.tmp);
        DiagLog log;
        log.setEchoToStdout(false);
        log.init();
        const QString expected =
            QDir(c.expectedDir).filePath(QStringLiteral("tw_videzer_diag.log"));
        EXPECT_EQ(QDir::cleanPath(log.filePath()), QDir::cleanPath(expected));
        log.flush();
        // value(0) gives an empty string when there are no lines, so a missing file fails the
        // comparison instead of ending in an invalid access.
        EXPECT_EQ(fileLines(expected).value(0), startLine());
    }
}

TEST_F(DiagLogTest, EntriesCarryLocalIsoTimeAndTag)
{
    // 2026-03-07T09:05:00Z; tests run in Europe/Berlin, one hour ahead.
    FixedClock clock(ScanTime::fromMicroseconds(1'772'874'300'123'456LL, true));
    auto log = openLog(clock);
    log->log(QStringLiteral("main: app starting"));
    // The log follows the clock it was given, so this changes the time of the next entry. The flag
    // is now false, and the time is printed with three decimals instead of six.
    clock.set(ScanTime::fromMicroseconds(1'772'874'301'000'000LL, false));
    log->log(QString::fromUtf8("Grüße ✓"));
    log->flush();
    EXPECT_EQ(
        fileLines(logPath()),
        (QStringList{startLine(),
                     QStringLiteral("2026-03-07T10:05:00.123456 [TW-VIDEZER] main: app starting"),
                     QString::fromUtf8("2026-03-07T10:05:01.000 [TW-VIDEZER] Grüße ✓")}));
}

TEST_F(DiagLogTest, SecondStartAppendsToTheSameFile)
{
    // The log is destroyed at the end of the statement, which puts its lines on disk without a
    // flush. Each run adds a start line and one entry, four lines in all.
    openLog()->log(QStringLiteral("first run"));
    openLog()->log(QStringLiteral("second run"));
    const QStringList lines = fileLines(logPath());
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], startLine());
    EXPECT_TRUE(lines[1].endsWith(QLatin1String("first run")));
    EXPECT_EQ(lines[2], startLine());
    EXPECT_TRUE(lines[3].endsWith(QLatin1String("second run")));
}

struct MaskCase {
    const char *input;
    const char *masked;
};

class DiagLogMask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(DiagLogMask, MasksHostsAndAddresses)
{
    EXPECT_EQ(DiagLog::mask(QString::fromUtf8(GetParam().input)),
              QString::fromUtf8(GetParam().masked));
}

// Scheme, host and port are replaced together and the path stays. The scheme is matched in lower
// case only. After "address" and an equals sign the value is masked up to a blank or comma, and
// the spacing around the sign becomes one blank on each side.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiagLogMask,
    ::testing::Values(MaskCase{"GET https://help.example.com/api/help-url failed",
                               "GET <host>/api/help-url failed"},
                      MaskCase{"http://10.0.0.7:8080", "<host>"},
                      MaskCase{"see (http://host.local) and https://a.b/c?d=e",
                               "see (<host>) and <host>/c?d=e"},
                      MaskCase{"HTTPS://Upper.example.com/x", "HTTPS://Upper.example.com/x"},
                      MaskCase{"SocketException: refused, address = 192.168.1.20, port = 51234",
                               "SocketException: refused, address = <host>, port = 51234"},
                      MaskCase{"address=fe80::1%eth0 next", "address = <host> next"},
                      MaskCase{"address   =   host.lan,rest", "address = <host>,rest"},
                      MaskCase{"ip address =\t10.1.1.1", "ip address = <host>"},
                      MaskCase{"no address here", "no address here"},
                      MaskCase{"url http://x.y/p address = z", "url <host>/p address = <host>"}));

TEST_F(DiagLogTest, ErrorEntriesAreMaskedWithIndentedStackBlock)
{
    auto log = openLog();
    // The stack is masked like the message. The indent is put once in front of the whole block, so
    // the second stack line starts without it.
    log->err(QStringLiteral("helpUrl"), QStringLiteral("GET https://svc.example.com/api failed"),
             QStringLiteral("#0 fetch (https://svc.example.com/lib.dart:10)\n#1 main"));
    log->err(QStringLiteral("export"), std::runtime_error("disk full"));
    log->flush();
    const QStringList lines = fileLines(logPath());
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(
        lines[1].endsWith(QLatin1String(" [TW-VIDEZER] ERROR helpUrl: GET <host>/api failed")))
        << lines[1].toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("  #0 fetch (<host>/lib.dart:10)"));
    EXPECT_EQ(lines[3], QStringLiteral("#1 main"));
    EXPECT_TRUE(lines[4].endsWith(QLatin1String(" [TW-VIDEZER] ERROR export: disk full")));
}

TEST_F(DiagLogTest, FlushPutsBufferedLinesOnDisk)
{
    auto log = openLog();
    log->log(QStringLiteral("buffered"));
    // The log is still open when the file is read, so only this flush can guarantee that the line
    // is there.
    log->flush();
    EXPECT_TRUE(fileLines(logPath()).last().endsWith(QLatin1String("buffered")));
}

TEST_F(DiagLogTest, TailGivesTheLastLinesOfAllRuns)
{
    const struct {
        const char *name;
        int lines; // logged after the start line
        int expected;
    } cases[] = {{"short log", 9, 10}, {"exactly the limit", 1999, 2000}, {"long log", 2500, 2000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Logs append to an existing file, so the lines of the previous case must go first.
        QFile::remove(logPath());
        auto log = openLog();
        for (int i = 0; i < c.lines; ++i) {
            log->log(QStringLiteral("line %1").arg(i));
        }
        // No flush: tail must include what is still buffered.
        const QStringList tail = log->tail().split(QLatin1Char('\n'));
        ASSERT_EQ(tail.size(), c.expected);
        EXPECT_TRUE(tail.last().endsWith(QStringLiteral("line %1").arg(c.lines - 1)));
        // True only where the start line still fits into the tail, as with 10 against 9.
        if (c.expected > c.lines) {
            EXPECT_EQ(tail.first(), startLine());
        }
    }
}

TEST_F(DiagLogTest, TailSplitsEveryLineEndAndReplacesBadUtf8)
{
    auto log = openLog();
    // Puts the start line on disk first, so the bytes written through the second handle land after
    // it.
    log->flush();
    QFile file(logPath());
    ASSERT_TRUE(file.open(QIODevice::Append));
    // Covers all three line ends, an empty line that must be kept, and bad bytes. 0xff and 0xfe
    // each become one replacement character, and so does the cut-off 0xc3, without swallowing the
    // line end after it.
    file.write("a\r\nb\rc\n\xff\xfe broken \xc3\n\nlast");
    file.close();
    EXPECT_EQ(log->tail(), startLine() + QString::fromUtf8("\na\nb\nc\n\uFFFD\uFFFD broken "
                                                           "\uFFFD\n\nlast"));
}

TEST_F(DiagLogTest, TailIsEmptyWithoutAFile)
{
    DiagLog neverOpened;
    EXPECT_EQ(neverOpened.tail(), QString());

    auto log = openLog();
    log->log(QStringLiteral("x"));
    log->flush();
    // The line was logged and flushed, yet the tail is empty once the file is gone, so it is read
    // from disk and not from memory.
    QFile::remove(logPath());
    EXPECT_EQ(log->tail(), QString());
}

TEST_F(DiagLogTest, UnwritableFolderDegradesToStandardOutput)
{
    const EnvOverride temp("TEMP", m_dir.filePath(QStringLiteral("missing/folder")));
    DiagLog log;
    // Echo is left on here, unlike in openLog, because standard output is where the line must
    // appear. The missing folder is not created, and the empty path shows that no file is in use.
    log.init();
    EXPECT_EQ(log.filePath(), QString());
    testing::internal::CaptureStdout();
    log.log(QStringLiteral("still fine"));
    log.flush();
    const std::string out = testing::internal::GetCapturedStdout();
    // The system clock supplies the time, so only the end of the line can be compared.
    EXPECT_THAT(out, testing::EndsWith(" [TW-VIDEZER] still fine\n"));
    EXPECT_EQ(log.tail(), QString());
}

} // namespace
