#pragma once

// Helpers shared by the benchmark programs.

#include <sys/resource.h>

namespace ov::bench {

// User plus system CPU time so far, in seconds, of RUSAGE_SELF or RUSAGE_CHILDREN.
inline double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace ov::bench
