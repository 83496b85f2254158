#pragma once

// How long the shell's transitions take, and whether the desktop wants them at all.
namespace motion {

// The rail's highlight moving to the selected entry.
inline constexpr int railSelectionMs = 150;
// The window fading from the old theme's colours to the new.
inline constexpr int themeChangeMs = 200;

// False once the desktop asked for no animations: transitions then happen at once.
bool enabled();
void setEnabled(bool on);

} // namespace motion
