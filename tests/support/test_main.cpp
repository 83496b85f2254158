#include "support/test_main.h"

#include <QCoreApplication>

// The logic layers' tests run without a GUI library.
int main(int argc, char **argv)
{
    return vztest::runAllTests<QCoreApplication>(argc, argv);
}
