#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the user asked for on the command line.
struct CommandLine {
    enum class Mode {
        station, // run the station (window, or headless)
        help,    // print the usage
        version, // print the version
        command, // one of the data commands, then exit
        misuse,  // unknown command or option, missing value: usage error
    };
    enum class Command {
        none,
        batches,
        exportBatch,
        workflowsList,
        workflowsExport,
        workflowsImport,
        settingsList,
        settingsSet,
    };

    Mode mode = Mode::station;
    Command command = Command::none;
    QString error; // for misuse: one line naming what is wrong

    bool headless = false;
    std::optional<QString> home;
    std::optional<int> port;

    bool json = false;
    std::optional<QString> batch;
    std::optional<QString> config;
    std::optional<QString> out;
    QStringList arguments; // workflow names, the import file, or key and value
};

// Parses the arguments after the program name.
CommandLine parseCommandLine(const QStringList &arguments);

// The text of --help: every command and option, with examples.
QString usageText(const QString &program);
