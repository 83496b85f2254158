#pragma once

#include "core/base/clock.h"
#include "core/base/scan_entry.h"
#include "platform/platform_services.h"

#include <optional>

// What the actions of one scan's run may use besides the chain context.
struct ActionEnvironment {
    ScanEntry scan;
    // The application in front when the scan arrived (HTTP intake only).
    std::optional<qint64> foregroundHwnd;
    PlatformServices services;
    const Clock *clock = &Clock::system();
};
