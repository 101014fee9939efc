// Starts the measured program and reports its resource use.
//
//   zubo_bench_spawn PROGRAM [ARG...]
//
// The kernel counts into a process's peak resident set the pages of the
// image it was forked from, so a program forked from the benchmark itself
// (which holds whole captures of output in memory) would show the
// benchmark's size as its own peak. This launcher is linked statically and
// allocates nothing: the program forked from it starts with next to no
// pages, and its ru_maxrss is its own. The wait status and the rusage go
// back to the benchmark through descriptor 3 as one binary record.
//
// The program runs without address-space randomisation: where its
// libraries land decides how many of their pages each fault maps in
// around it, which moves its peak by some 5% from run to run, as much as
// the differences the benchmark looks for.

#include <fcntl.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "bench/spawn_report.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  // The measured program gets no descriptor of the benchmark's.
  if (fcntl(bench::SpawnReportFd, F_SETFD, FD_CLOEXEC) != 0) return 2;

  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    // Where randomisation cannot be turned off the program runs as it is.
    personality(ADDR_NO_RANDOMIZE);
    execvp(argv[1], argv + 1);
    _exit(127);
  }

  bench::SpawnReport report{};
  pid_t waited = 0;
  do {
    waited = wait4(pid, &report.status, 0, &report.usage);
  } while (waited < 0 && errno == EINTR);
  if (waited != pid) return 2;

  const char* from = reinterpret_cast<const char*>(&report);
  std::size_t left = sizeof report;
  while (left > 0) {
    const ssize_t written = write(bench::SpawnReportFd, from, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return 2;
    from += written;
    left -= static_cast<std::size_t>(written);
  }
  return 0;
}
