#pragma once

#include "app/command_line.h"

#include <QStringList>

// The program's arguments after its name, decoded from the local encoding.
QStringList programArguments(int argc, char **argv);

// Makes --home DIR the station's home for this process, as VIDEZER_HOME does.
void applyHomeOption(const CommandLine &line);

// Everything but running the station: --help, --version, wrong usage (message and
// usage on standard error, status 2) and the data commands. Returns the exit
// status of the process.
int runCommandLine(const CommandLine &line, int argc, char **argv);
