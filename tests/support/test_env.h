#pragma once

#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>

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

} // namespace vztest
