#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Splits an argument template the way the run-executable action reads it:
// outside quotes a space or tab ends an argument; a double or single quote
// starts quoted text that runs to the next same quote, in which spaces, tabs and
// the other quote are ordinary; quotes are dropped; quoted text joins its
// neighbours; an empty quoted text adds no argument of its own; no escapes.
QStringList splitArguments(const QString &text);

// Starts `program` with the arguments of `argumentTemplate`, each resolved on its
// own by `resolve`, so that a resolved value stays inside its argument whatever
// it contains. Never through a shell. With `attached` the program runs as a child
// of the station and its output is read and dropped; otherwise it is detached.
// Returns at once; a program that cannot start is ignored. Returns whether it
// was started (attached: whether starting was attempted).
bool launchProgram(const QString &program, const QString &argumentTemplate,
                   const std::function<QString(const QString &)> &resolve, bool attached);
