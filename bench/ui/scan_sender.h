#pragma once

#include <string>

// Sends `count` scans to the station on 127.0.0.1:`port` over one keep-alive
// connection, paced evenly over `seconds`, into batch `batch`. Returns how many
// were answered 200. Runs on the caller's thread (the benchmarks start one).
int sendScans(int port, int count, double seconds, const std::string &batch);
