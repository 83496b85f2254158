#include "app/command_line.h"

#include <gtest/gtest.h>

namespace {

using Mode = CommandLine::Mode;
using Command = CommandLine::Command;

CommandLine parse(const char *line)
{
    return parseCommandLine(QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts));
}

struct Parsed {
    const char *line;
    Mode mode;
    Command command;
    const char *error; // part of the error, for misuse
};

class CommandLineTest : public testing::TestWithParam<Parsed> {};

TEST_P(CommandLineTest, Parses)
{
    const Parsed &c = GetParam();
    SCOPED_TRACE(c.line);
    const CommandLine line = parse(c.line);
    EXPECT_EQ(line.mode, c.mode) << qPrintable(line.error);
    EXPECT_EQ(line.command, c.command);
    EXPECT_TRUE(line.error.contains(QString::fromUtf8(c.error))) << qPrintable(line.error);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTest,
    testing::Values(
        Parsed{"", Mode::station, Command::none, ""},
        Parsed{"--headless --port 0 --home /tmp/x", Mode::station, Command::none, ""},
        Parsed{"--port=7500", Mode::station, Command::none, ""},
        Parsed{"--version", Mode::version, Command::none, ""},
        Parsed{"batches --help", Mode::help, Command::batches, ""},
        Parsed{"-h --bogus", Mode::help, Command::none, "Unknown option --bogus."},
        Parsed{"batches --json", Mode::command, Command::batches, ""},
        Parsed{"--home /d export --batch B --config=C --out -", Mode::command, Command::exportBatch,
               ""},
        Parsed{"workflows list", Mode::command, Command::workflowsList, ""},
        Parsed{"workflows export --out f.tww A B", Mode::command, Command::workflowsExport, ""},
        Parsed{"workflows export", Mode::command, Command::workflowsExport, ""},
        Parsed{"workflows import f.tww", Mode::command, Command::workflowsImport, ""},
        Parsed{"settings list", Mode::command, Command::settingsList, ""},
        Parsed{"settings set port 7500", Mode::command, Command::settingsSet, ""},
        Parsed{"settings set -- videzerNameOverride -x", Mode::command, Command::settingsSet, ""},
        // Wrong usage.
        Parsed{"frobnicate", Mode::misuse, Command::none, "Unknown command frobnicate."},
        Parsed{"workflows", Mode::misuse, Command::none, "needs a subcommand"},
        Parsed{"workflows delete x", Mode::misuse, Command::none,
               "Unknown command workflows delete."},
        Parsed{"--bogus", Mode::misuse, Command::none, "Unknown option --bogus."},
        Parsed{"--port", Mode::misuse, Command::none, "Option --port needs a value."},
        Parsed{"--port 70000", Mode::misuse, Command::none, "from 0 to 65535, not \"70000\""},
        Parsed{"--port x1", Mode::misuse, Command::none, "not \"x1\""},
        Parsed{"--home", Mode::misuse, Command::none, "Option --home needs a value."},
        Parsed{"--version=1", Mode::misuse, Command::none, "Option --version takes no value."},
        Parsed{"export", Mode::misuse, Command::exportBatch, "export needs --batch NAME"},
        Parsed{"export --batch", Mode::misuse, Command::none, "Option --batch needs a value."},
        Parsed{"batches extra", Mode::misuse, Command::batches, "Unexpected argument \"extra\"."},
        Parsed{"batches --out x", Mode::misuse, Command::batches,
               "Option --out does not apply to this command."},
        Parsed{"--json", Mode::misuse, Command::none, "Option --json needs a command."},
        Parsed{"workflows import", Mode::misuse, Command::workflowsImport, "Missing FILE."},
        Parsed{"workflows import a b", Mode::misuse, Command::workflowsImport,
               "Unexpected argument \"b\"."},
        Parsed{"settings set port", Mode::misuse, Command::settingsSet, "Missing KEY VALUE."},
        Parsed{"--port 80 batches", Mode::misuse, Command::batches,
               "apply only to running the station"}));

TEST(CommandLineTest, KeepsTheValues)
{
    const CommandLine line = parseCommandLine(
        {QStringLiteral("--home"), QStringLiteral("/srv/dock"), QStringLiteral("export"),
         QStringLiteral("--batch=Dock 2"), QStringLiteral("--out"), QStringLiteral("-")});
    EXPECT_EQ(line.home, QStringLiteral("/srv/dock"));
    EXPECT_EQ(line.batch, QStringLiteral("Dock 2"));
    EXPECT_EQ(line.config, std::nullopt);
    EXPECT_EQ(line.out, QStringLiteral("-"));
    EXPECT_EQ(parse("--port 0 --headless").port, 0);
}

} // namespace
