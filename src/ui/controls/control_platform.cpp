#include "ui/controls/control_platform.h"

namespace {

PlatformServices &services()
{
    static PlatformServices current;
    return current;
}

} // namespace

void setControlPlatform(const PlatformServices &platform)
{
    services() = platform;
}

const PlatformServices &controlPlatform()
{
    return services();
}
