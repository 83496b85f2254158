#pragma once

#include "core/base/station_paths.h"

#include <QString>

#include <optional>

// Whether a display is available for the main window; without one the station
// runs headless. A display that is named but cannot be opened counts as none,
// and standard output says so.
bool displayAvailable();

// Keyboard-state complaints of the toolkit that carry no meaning for the user.
bool isIgnoredToolkitMessage(const QString &message);

// Brings the station up with its main window and runs the event loop. The
// QApplication must exist. Returns the exit status of the process.
// `portForRun` replaces the stored port for this run only.
int runWindowedStation(const StationPaths &paths, std::optional<int> portForRun = std::nullopt);
