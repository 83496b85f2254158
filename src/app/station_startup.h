#pragma once

#include "core/base/station_paths.h"

#include <QString>

// Whether a display is available for the main window; without one the station
// runs headless.
bool displayAvailable();

// Keyboard-state complaints of the toolkit that carry no meaning for the user.
bool isIgnoredToolkitMessage(const QString &message);

// Brings the station up with its main window and runs the event loop. The
// QApplication must exist. Returns the exit status of the process.
int runWindowedStation(const StationPaths &paths);
