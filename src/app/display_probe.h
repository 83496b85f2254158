#pragma once

#include <QString>

// Whether a window system can actually be reached, not merely named: a DISPLAY
// left over from a closed remote session would make the toolkit abort at start.
namespace displayprobe {

// Opens and closes a connection to the X server `display` ("" for $DISPLAY).
bool canOpenX11(const QString &display);

// Connects to the Wayland compositor's socket `display` (a name under
// $XDG_RUNTIME_DIR, or an absolute path).
bool canConnectWayland(const QString &display);

} // namespace displayprobe
