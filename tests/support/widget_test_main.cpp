#include "support/test_main.h"

#include <QApplication>

// Tests of screens and desktop services get a full widget application.
int main(int argc, char **argv)
{
    return vztest::runAllTests<QApplication>(argc, argv);
}
