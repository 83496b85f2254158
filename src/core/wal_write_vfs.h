#pragma once

// The name of a SQLite file system that writes a connection's write-ahead log
// in two system calls per commit instead of two per page: the frames of a
// transaction are gathered in memory and written when its commit frame comes,
// before SQLite makes the commit visible, so a committed transaction is in the
// operating system's hands exactly as without it. Everything else goes to
// SQLite's own file system unchanged. Registered on first use; any thread may
// ask.
const char *walWriteVfs();
