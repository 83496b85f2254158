#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include <cstdlib>
#include <unistd.h>

namespace vztest {

// CTest starts every test with this environment already set; a test binary run
// by hand gets it by starting itself again, because Qt reads the zone and the
// language once.
inline bool pinEnvironment()
{
    if (qgetenv("TZ") == "Europe/Berlin" && qgetenv("LC_ALL") == "C.UTF-8") {
        return false;
    }
    setenv("TZ", "Europe/Berlin", 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // Neither the tests nor the programs they start reach the machine's buses (the
    // user's keyring, notifications, the Bluetooth radio): both addresses name a
    // socket that does not exist, and a test that needs a bus starts its own.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" VZ_BINARY_DIR "/test-home/no-session-bus", 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" VZ_BINARY_DIR "/test-home/no-system-bus", 1);
    if (std::getenv("LSAN_OPTIONS") == nullptr) {
        setenv("LSAN_OPTIONS", "suppressions=" VZ_SOURCE_DIR "/tests/support/lsan.supp", 1);
    }
    return true;
}

// Runs every test inside a Qt application of type `App`, so that event loops,
// timers and sockets work. The offscreen platform gives widget tests a GUI
// without a display.
template <typename App> int runAllTests(int argc, char **argv)
{
    if (pinEnvironment()) {
        execv("/proc/self/exe", argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Stations started by tests never ask a name server outside this machine.
    qputenv("VIDEZER_NO_REVERSE_LOOKUP", "1");
    App app(argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace vztest
