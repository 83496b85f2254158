#pragma once

#include <QtGlobal>

// The process's limit on open file descriptors (sockets included).
namespace openFileLimit {

struct Raise {
    qint64 before = 0;
    qint64 now = 0;
};

// Raises the soft limit to the hard limit, as servers commonly do at start-up:
// desktop sessions often start programs with a soft limit of 1024.
Raise raiseToHard();

// The soft limit in force; a large number when there is none.
qint64 current();

} // namespace openFileLimit
