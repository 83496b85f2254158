#pragma once

#include <QString>

// Running out of file descriptors makes many operations fail at once: each one
// fails on its own, and the shortage is logged once per burst, not once per
// failed operation.
namespace descriptorShortage {

// Whether the error number of a failed call means the process or the system is
// out of descriptors.
bool isShortage(int errorNumber);

// Call right after `operation` failed with `errorNumber`; logs when that is a
// shortage and none was logged in the last ten seconds.
void note(const QString &operation, int errorNumber);

} // namespace descriptorShortage
