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

// Path of a file under tests/fixtures.
QString fixturePath(const QString &name);

} // namespace vztest
