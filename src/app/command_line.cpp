/*
 * Turns the argument list into a CommandLine in one forward pass, and builds the help text. run()
 * walks the arguments with a cursor, hands dash words to option() and gathers the others; only
 * after the pass does resolveCommand() turn those words into a command and checkOptions() hold the
 * options and argument count against it. Options may therefore stand before or after the command.
 * The steps share m_result, whose error text doubles as the failure flag: once it is filled, the
 * result is misuse unless help or version was already asked for.
 */
#include "app/command_line.h"

#include <QHash>

namespace {

// The highest TCP port number, since ports are 16 bits wide.
constexpr int kMaxPort = 65535;

// Serves one parse: the cursor and the result are not reset, so run() is meant to be called once
// per object.
struct Parser {
    explicit Parser(const QStringList &args) : m_args(args) {}

    CommandLine run();

private:
    // Keeps the first error and drops later ones, so the message names the mistake met first. It
    // returns false so that a caller can record the error and leave in one statement.
    bool fail(const QString &error)
    {
        if (m_result.error.isEmpty()) {
            m_result.error = error;
        }
        return false;
    }
    // The value of an option given as "--name value" or "--name=value".
    std::optional<QString> value(const QString &name, const std::optional<QString> &inline_);
    bool option(const QString &arg);
    bool resolveCommand(const QStringList &words);
    bool checkOptions();

    // A reference, not a copy: the list must outlive the parser.
    const QStringList &m_args;
    // Index of the next unread argument. Both run() and value() advance it, which is how an option
    // consumes the word after it.
    qsizetype m_next = 0;
    CommandLine m_result;
    bool m_sawBatch = false;
    QStringList m_commandOptions; // command options given, for the check against the command
};

// An inline value wins even when it is empty, so "--out=" yields an empty string and not a missing
// value. Otherwise the next argument is consumed as it stands, dash or not, which is what lets
// "--out -" yield "-". Returns nullopt only after recording an error.
std::optional<QString> Parser::value(const QString &name, const std::optional<QString> &inline_)
{
    if (inline_) {
        return inline_;
    }
    if (m_next >= m_args.size()) {
        fail(QStringLiteral("Option %1 needs a value.").arg(name));
        return std::nullopt;
    }
    return m_args.at(m_next++);
}

// Handles one option, reading its value through value() where it takes one. A false result means
// that an error has been recorded, and run() then stops reading.
bool Parser::option(const QString &arg)
{
    // Splits at the first equals sign only, so "--config=a=b" gives the name "--config" and the
    // value "a=b".
    const qsizetype eq = arg.indexOf(u'=');
    const QString name = eq < 0 ? arg : arg.left(eq);
    const std::optional<QString> inline_ =
        eq < 0 ? std::nullopt : std::optional<QString>(arg.mid(eq + 1));
    const bool isSwitch = name == QLatin1String("--help") || name == QLatin1String("-h") ||
                          name == QLatin1String("--version") ||
                          name == QLatin1String("--headless") || name == QLatin1String("--json");
    // A switch with an inline value, such as "--json=1", is refused here; the branches below can
    // then ignore inline_ for switches.
    if (isSwitch && inline_) {
        return fail(QStringLiteral("Option %1 takes no value.").arg(name));
    }
    if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
        // Reading goes on after this, so with "--help --version" the later one decides the mode.
        m_result.mode = CommandLine::Mode::help;
        return true;
    }
    if (name == QLatin1String("--version")) {
        m_result.mode = CommandLine::Mode::version;
        return true;
    }
    if (name == QLatin1String("--headless")) {
        m_result.headless = true;
        return true;
    }
    if (name == QLatin1String("--json")) {
        m_result.json = true;
        // Noted for checkOptions(), because only some commands accept it. --home is not noted
        // since it suits every mode; --port and --headless have their own check there.
        m_commandOptions.append(name);
        return true;
    }
    if (name == QLatin1String("--home")) {
        const auto v = value(name, inline_);
        // Only an inline "--home=" or an empty argument gets here. QDir takes an empty path as the
        // current directory, so without this check the home would silently land there.
        if (v && v->isEmpty()) {
            return fail(QStringLiteral("Option --home needs a folder."));
        }
        m_result.home = v;
        return v.has_value();
    }
    if (name == QLatin1String("--port")) {
        const auto v = value(name, inline_);
        if (!v) {
            return false;
        }
        bool ok = false;
        const int port = v->toInt(&ok);
        // toInt() accepts a leading plus sign, so "+80" has to be refused separately. "70000"
        // fails the range and "abc" fails the conversion, while 0 is allowed.
        if (!ok || port < 0 || port > kMaxPort || v->startsWith(u'+')) {
            return fail(QStringLiteral("Option --port needs a port from 0 to %1, not \"%2\".")
                            .arg(kMaxPort)
                            .arg(*v));
        }
        m_result.port = port;
        return true;
    }
    // Maps each text option to the member it fills. A new option of this kind needs a row here and
    // a place in the shape of each command that accepts it, or checkOptions() will refuse it.
    static const QHash<QString, std::optional<QString> CommandLine::*> valued = {
        {QStringLiteral("--batch"), &CommandLine::batch},
        {QStringLiteral("--config"), &CommandLine::config},
        {QStringLiteral("--out"), &CommandLine::out},
    };
    if (const auto it = valued.constFind(name); it != valued.cend()) {
        const auto v = value(name, inline_);
        // Stored even when the value is missing, which does no harm because the false result ends
        // the pass. A repeated option overwrites: "--out a --out b" leaves "b".
        m_result.*(it.value()) = v;
        m_commandOptions.append(name);
        return v.has_value();
    }
    return fail(QStringLiteral("Unknown option %1.").arg(name));
}

// Finds the command in the first one or two plain words and leaves the rest as its arguments.
// Without words it succeeds and leaves the mode alone, which is how a bare start stays in station
// mode.
bool Parser::resolveCommand(const QStringList &words)
{
    using C = CommandLine::Command;
    if (words.isEmpty()) {
        return true;
    }
    const QString &first = words.first();
    // value(1) gives an empty string when there is no second word, where at(1) would be out of
    // range.
    const QString second = words.value(1);
    qsizetype used = 1;
    if (first == QLatin1String("batches")) {
        m_result.command = C::batches;
    } else if (first == QLatin1String("export")) {
        m_result.command = C::exportBatch;
    } else if (first == QLatin1String("workflows") || first == QLatin1String("settings")) {
        static const QHash<QString, C> sub = {
            {QStringLiteral("workflows list"), C::workflowsList},
            {QStringLiteral("workflows export"), C::workflowsExport},
            {QStringLiteral("workflows import"), C::workflowsImport},
            {QStringLiteral("settings list"), C::settingsList},
            {QStringLiteral("settings set"), C::settingsSet},
        };
        if (second.isEmpty()) {
            return fail(QStringLiteral("Command %1 needs a subcommand.").arg(first));
        }
        // Looks up both words as one key, so "settings export" is unknown although each word is
        // valid elsewhere.
        const auto it = sub.constFind(first + u' ' + second);
        if (it == sub.cend()) {
            return fail(QStringLiteral("Unknown command %1 %2.").arg(first, second));
        }
        m_result.command = it.value();
        used = 2;
    } else {
        return fail(QStringLiteral("Unknown command %1.").arg(first));
    }
    // This overwrites a help or version mode set by option(); run() keeps a copy and puts it back.
    m_result.mode = CommandLine::Mode::command;
    // "workflows export A B" uses two words and leaves A and B. "export A" uses one and leaves A,
    // which checkOptions() then refuses.
    m_result.arguments = words.mid(used);
    return true;
}

// Each command takes its own options and number of arguments.
bool Parser::checkOptions()
{
    using C = CommandLine::Command;
    // What one command accepts. argsName appears only in the message for too few arguments, so
    // commands with a minimum of 0 leave it empty.
    struct Shape {
        QStringList options;
        qsizetype minArgs;
        qsizetype maxArgs; // -1: any number
        const char *argsName;
    };
    // Without a default case, a compiler that checks enum switches can point out a command added
    // without a shape.
    const auto shapeOf = [](C command) -> Shape {
        switch (command) {
        case C::none:
            return {{}, 0, 0, ""};
        case C::batches:
            return {{QStringLiteral("--json")}, 0, 0, ""};
        case C::exportBatch:
            return {
                {QStringLiteral("--batch"), QStringLiteral("--config"), QStringLiteral("--out")},
                0,
                0,
                ""};
        case C::workflowsList:
        case C::settingsList:
            return {{}, 0, 0, ""};
        case C::workflowsExport:
            return {{QStringLiteral("--out")}, 0, -1, ""};
        case C::workflowsImport:
            return {{}, 1, 1, "FILE"};
        case C::settingsSet:
            return {{}, 2, 2, "KEY VALUE"};
        }
        return {};
    };
    const Shape shape = shapeOf(m_result.command);
    for (const QString &given : std::as_const(m_commandOptions)) {
        // Command::none has an empty option list, so "--json" on its own fails here with the
        // message that it needs a command.
        if (!shape.options.contains(given)) {
            return fail(
                m_result.command == C::none
                    ? QStringLiteral("Option %1 needs a command.").arg(given)
                    : QStringLiteral("Option %1 does not apply to this command.").arg(given));
        }
    }
    const qsizetype count = m_result.arguments.size();
    if (count < shape.minArgs) {
        return fail(QStringLiteral("Missing %1.").arg(QLatin1String(shape.argsName)));
    }
    if (shape.maxArgs >= 0 && count > shape.maxArgs) {
        // The index maxArgs is that of the first surplus argument: "settings set a b c" allows 2,
        // so at(2) names "c".
        return fail(QStringLiteral("Unexpected argument \"%1\".")
                        .arg(m_result.arguments.at(shape.maxArgs)));
    }
    // Tests whether the option was given, not its text, so an empty batch name passes this point.
    if (m_result.command == C::exportBatch && !m_result.batch) {
        return fail(QStringLiteral("Command export needs --batch NAME."));
    }
    // port is an optional, so an explicit "--port 0" counts as given too.
    if (m_result.command != C::none && (m_result.port || m_result.headless)) {
        return fail(QStringLiteral("Options --port and --headless apply only to running the "
                                   "station."));
    }
    return true;
}

CommandLine Parser::run()
{
    QStringList words;
    bool optionsEnded = false;
    while (m_next < m_args.size()) {
        const QString arg = m_args.at(m_next++);
        // The first "--" is dropped and everything after it is a plain word, so "workflows export
        // -- -x" names a workflow "-x". The size test below keeps a lone "-" a word as well.
        if (!optionsEnded && arg == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && arg.startsWith(u'-') && arg.size() > 1) {
            // The first bad option ends the pass. A --help read before it is already in the mode
            // and still gets its answer.
            if (!option(arg)) {
                break;
            }
        } else {
            words.append(arg);
        }
    }
    // Saved before resolveCommand(), which sets the mode to command whenever it finds one.
    const CommandLine::Mode asked = m_result.mode;
    if (m_result.error.isEmpty() && resolveCommand(words)) {
        checkOptions();
    }
    if (!m_result.error.isEmpty()) {
        // --help and --version answer even beside other mistakes.
        m_result.mode = asked == CommandLine::Mode::station || asked == CommandLine::Mode::command
                            ? CommandLine::Mode::misuse
                            : asked;
        return m_result;
    }
    // For "--help batches" the mode is now command, so the request for help is restored.
    if (asked == CommandLine::Mode::help || asked == CommandLine::Mode::version) {
        m_result.mode = asked;
    }
    return m_result;
}

} // namespace

// The parser only refers to the list, which is sound here because it is gone by the end of this
// statement.
CommandLine parseCommandLine(const QStringList &arguments)
{
    return Parser(arguments).run();
}

// One arg() call replaces every %1 in the text. The text is written by hand, so a change to the
// options or command shapes above has to be repeated here.
QString usageText(const QString &program)
{
    return QStringLiteral(
               "Usage: %1 [--home DIR] [--headless] [--port N]\n"
               "       %1 [--home DIR] COMMAND [OPTIONS]\n"
               "\n"
               "Without a command the station runs: with its window when a display is\n"
               "available, otherwise headless (scans arrive over HTTP and Bluetooth, workflows\n"
               "run, status lines go to standard output). One station runs per data folder.\n"
               "\n"
               "Options:\n"
               "  --home DIR        keep data and exports under DIR (as VIDEZER_HOME does)\n"
               "  --headless        run without the window even when a display is available\n"
               "  --port N          listen on port N for this run only (not stored)\n"
               "  --version         print the version and exit\n"
               "  -h, --help        print this help and exit\n"
               "\n"
               "Commands:\n"
               "  batches [--json]\n"
               "      list the batches in order with their scan counts\n"
               "  export --batch NAME [--config NAME] [--out PATH]\n"
               "      export one batch with an export configuration (the only one, or the\n"
               "      named one) and print where the file went; --out - writes CSV to\n"
               "      standard output\n"
               "  workflows list\n"
               "      list the workflows in order\n"
               "  workflows export [--out FILE] [NAME...]\n"
               "      write the named workflows (all when none are named) to a .tww file\n"
               "  workflows import FILE\n"
               "      add the workflows of a .tww file as new workflows\n"
               "  settings list\n"
               "      list the plain settings and their values\n"
               "  settings set KEY VALUE\n"
               "      change one setting (an invalid key or value lists the valid ones)\n"
               "\n"
               "Commands that only read (batches, export, workflows list and export, settings\n"
               "list) work beside a running station. Commands that change data (workflows\n"
               "import, settings set) refuse while a station runs on the same data folder.\n"
               "\n"
               "Examples:\n"
               "  %1 --headless --port 7500\n"
               "  %1 batches --json\n"
               "  %1 export --batch Default --config \"Default CSV\" --out ~/default.csv\n"
               "  %1 export --batch \"Dock 2\" --config \"Default Excel\"\n"
               "  %1 export --batch Default --config \"Default CSV\" --out - | head\n"
               "  %1 workflows export --out dock.tww \"Type into ERP\"\n"
               "  %1 --home /srv/dock workflows import dock.tww\n"
               "  %1 settings set allowDuplicateScans true\n"
               "\n"
               "Exit status: 0 success, 1 failure, 2 wrong usage.\n")
        .arg(program);
}
