#pragma once

// What the launcher (spawn.cpp) hands back about the program it ran.

#include <sys/resource.h>

namespace bench {

// The descriptor on which the launcher writes its one report.
inline constexpr int SpawnReportFd = 3;

struct SpawnReport {
  int status;     // as wait4 gives it
  rusage usage;   // the program's own, from wait4
};

}  // namespace bench
