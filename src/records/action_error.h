#pragma once

#include <QString>

#include <stdexcept>

// A failure that escapes an action and ends its chain. Its text is what the trace
// shows in the error step.
class ActionError : public std::runtime_error {
public:
    explicit ActionError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};
