#pragma once

#include "platform/platform_services.h"

// The platform services that the shared controls and the action editors reach
// (the clipboard of the placeholder rows, the trust query of the keystroke
// actions). The station sets them once at start-up; tests set fakes. Until then
// every service is missing and the controls that need one do nothing.
void setControlPlatform(const PlatformServices &services);
const PlatformServices &controlPlatform();
// How the station types into other applications here; XTEST while no keystroke
// sender is set.
TypingRoute controlTypingRoute();
