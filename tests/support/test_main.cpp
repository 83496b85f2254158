#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

// Third-party libraries keep allocations until exit; leaks are not what the
// sanitizer run looks for.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0";
}

// Every test binary gets a Qt application so that event loops, timers and
// sockets work. The offscreen platform gives widget tests a GUI without a display.
int main(int argc, char **argv)
{
    // Results never depend on the machine's zone or language: Qt reads them
    // once, so the binary starts again with them set when they were not given.
    if (qgetenv("TZ") != "Europe/Berlin" || qgetenv("LC_ALL") != "C.UTF-8") {
        setenv("TZ", "Europe/Berlin", 1);
        setenv("LANG", "C.UTF-8", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        execv("/proc/self/exe", argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
