#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <ctime>

// Every test binary gets a Qt application so that event loops, timers and
// sockets work. The offscreen platform gives widget tests a GUI without a display.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Results never depend on the machine's zone or language.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
