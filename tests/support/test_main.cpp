#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

// Every test binary gets a Qt application so that event loops, timers and
// sockets work. The offscreen platform gives widget tests a GUI without a display.
int main(int argc, char **argv)
{
    // Results never depend on the machine's zone: Qt reads the zone once, so the
    // binary starts again with it set when it was not given.
    if (qgetenv("TZ") != "Europe/Berlin") {
        setenv("TZ", "Europe/Berlin", 1);
        execv("/proc/self/exe", argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
