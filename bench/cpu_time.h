// CPU time of the benchmarks that run beside ffmpeg: user and system
// seconds, so that other work on the machine weighs less.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace benchtime {

// User and system CPU seconds of this process (RUSAGE_SELF) or of its
// waited-for children (RUSAGE_CHILDREN).
inline double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

inline bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The best CPU time of three runs of a command (an ffmpeg run).
inline double CommandSeconds(const std::string& command) {
    double best = 1e9;
    for (int rep = 0; rep < 3; ++rep) {
        const double t0 = CpuSeconds(RUSAGE_CHILDREN);
        Run(command);
        best = std::min(best, CpuSeconds(RUSAGE_CHILDREN) - t0);
    }
    return best;
}

}  // namespace benchtime
