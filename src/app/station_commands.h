#pragma once

#include "app/command_line.h"
#include "core/base/station_paths.h"

class QIODevice;

// Runs one data command of the command line against the station's data folder and
// returns the exit status: 0 done, 1 failed (one line on `err` says why; the data
// folder is unchanged). Commands that only read use a read-only connection, so
// they work beside a running station; commands that change data first take the
// station's lock, so they refuse while a station runs.
int runStationCommand(const CommandLine &line, const StationPaths &paths, QIODevice &out,
                      QIODevice &err);
