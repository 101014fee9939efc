#!/usr/bin/env bash
# The unit, core and terminal suites built with ThreadSanitizer: the
# signal handlers' notes against the program that reads and changes them,
# and the tests' own threads. zubo and the tests are built with clang++
# (g++ 12 at -O2 with -fsanitize=thread warns falsely in a test). A report
# from any process, zubo under a test included, goes to a file in
# build-tsan/reports and fails the run. Installs what it needs from
# Debian's packages. tools/test.sh runs it.
#
# ThreadSanitizer's runtime (clang 14's, g++ 12's) maps its shadow memory
# at fixed addresses and cannot start where the kernel randomises the
# address space over more bits (vm.mmap_rnd_bits above 28, as on recent
# kernels): the suites then run under `setarch -R`, which every process
# they start inherits. Where that is refused too, the run says so and
# ends without failing.
set -euo pipefail
cd "$(dirname "$0")/.."

source tools/install-missing.sh
install_missing "the ThreadSanitizer build" clang cmake libgtest-dev libvterm-dev pkg-config

build="build-tsan"
CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUBO_TSAN=ON -DZUBO_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

probe=("$build/tests/zubo_core_tests" --gtest_list_tests)
launch=()
if ! "${probe[@]}" >/dev/null 2>&1; then
  launch=(setarch "$(uname -m)" -R)
  if ! "${launch[@]}" "${probe[@]}" >/dev/null 2>&1; then
    echo "ThreadSanitizer cannot start on this kernel, not even under setarch -R" \
      "(vm.mmap_rnd_bits $(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo unknown)): skipped" >&2
    exit 0
  fi
  echo "ThreadSanitizer starts only with the address space not randomised: under setarch -R"
fi

# Left out, each for a reason of ThreadSanitizer's own:
excluded=(
  # ThreadSanitizer runs a handler of the program's at the next call it
  # intercepts, not when the signal comes. Stopped in the background on
  # its change of the terminal's mode (tcsetattr, not intercepted), zubo
  # gets SIGTERM and SIGCONT from `kill %1`, tries the change again and
  # stops again before its SIGTERM handler has run.
  'jobs\.JobControl\.KillOfAStoppedZuboEndsItAndLeavesTheTerminalAsFound$'
)
exclude=$(IFS='|'; echo "${excluded[*]}")

reports=$build/reports
rm -rf "$reports"
mkdir -p "$reports"
# halt_on_error: a report ends the process there; every report also goes
# to its file, where zubo's would otherwise go to the emulated terminal.
export TSAN_OPTIONS="halt_on_error=1 log_path=$PWD/$reports/tsan second_deadlock_stack=1"
status=0
"${launch[@]}" ctest --test-dir "$build" -j"$(nproc)" --output-on-failure -E "$exclude" || status=$?
if compgen -G "$reports/tsan*" >/dev/null; then
  echo "ThreadSanitizer reported:" >&2
  cat "$reports"/tsan* >&2
  exit 1
fi
exit "$status"
