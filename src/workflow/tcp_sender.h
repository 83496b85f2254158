#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

// Connects to host:port within `connectLimit`, writes `bytes`, flushes and
// closes. Returns at once; the work continues on the event loop and failures
// are ignored. `done` (optional) is called when the attempt has ended, with
// whether every byte was written.
void sendOverTcp(const QString &host, quint16 port, const QByteArray &bytes,
                 std::chrono::milliseconds connectLimit = std::chrono::seconds(5),
                 std::function<void(bool)> done = {});
