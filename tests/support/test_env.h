#pragma once

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

class QProcess;

namespace vztest {

// Runs the Qt event loop until `done` answers true or the time runs out.
// Returns whether `done` became true.
bool waitUntil(const std::function<bool()> &done,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Paths under the source tree and the build tree.
QString sourcePath(const QString &relative);
QString binaryPath(const QString &relative);

// Path of a file under tests/fixtures.
QString fixturePath(const QString &name);

// A folder with a test certificate authority (ca.pem) and a server certificate
// for 127.0.0.1 and localhost signed by it (server.pem, server.key), made by
// tests/peers/make_test_ca.sh once per process.
QString testCertificates();

// Whether a missing outside requirement (the built program, an X server) fails
// the test instead of skipping it: set CI=true so that a run never passes
// without the tests it could not run.
bool requirementsEnforced();

// Waits for the station's "Listening on :<port>" line on the standard output of
// `process` and returns the port; what was read is added to `output`.
std::optional<quint16>
waitForListeningPort(QProcess &process, QString &output,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

} // namespace vztest

// Skips the test when `condition` does not hold, or fails it when requirements
// are enforced. Usable in SetUp and in test bodies.
#define VZTEST_REQUIRE(condition, message)                                                         \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            if (::vztest::requirementsEnforced()) {                                                \
                GTEST_FAIL() << message;                                                           \
            }                                                                                      \
            GTEST_SKIP() << message;                                                               \
        }                                                                                          \
    } while (false)
