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

TypingRoute controlTypingRoute()
{
    KeystrokeSender *keystrokes = services().keystrokes;
    return keystrokes != nullptr ? keystrokes->route() : TypingRoute::xtest;
}
