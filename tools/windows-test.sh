#!/usr/bin/env bash
# Builds zubo.exe with Debian's MinGW-w64 cross compiler and tests it
# under Wine: the unit tests of the program's own code and of the pure
# core, cross-built and run under Wine, then zubo.exe under Wine in the
# terminal emulator, every screen beside the Linux zubo's on the same
# input. Installs what it needs from Debian's packages; tools/test.sh
# runs it after the Linux suites.
set -euo pipefail
cd "$(dirname "$0")/.."

# The posix thread model of the cross compiler, since GoogleTest needs
# std::thread and std::mutex; googletest is its sources, built here for
# Windows. wine64 alone runs a 64-bit zubo.exe, so no i386 architecture.
reason="zubo.exe under Wine: the cross compiler, GoogleTest's sources, Wine"
packages=(cmake g++ pkg-config libgtest-dev libvterm-dev googletest g++-mingw-w64-x86-64-posix wine wine64)
source tools/install-missing.sh
install_missing "$reason" "${packages[@]}"

jobs=$(nproc)
cross=build-windows/cross
linux=build-windows/linux

# A Wine of the tests' own, quiet, with its console in the terminal
# rather than in a window; Mono and Gecko are not wanted.
export WINEPREFIX="$PWD/build-windows/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

echo "== zubo.exe and its unit tests, cross-built"
cmake -S . -B "$cross" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DZUBO_TESTS=ON >/dev/null
cmake --build "$cross" -j"$jobs"
# Statically linked: nothing beyond the system's own DLLs.
dlls=$(x86_64-w64-mingw32-objdump -p "$cross/zubo.exe" | awk '/DLL Name:/ { print $3 }' | sort | xargs)
if [ "$dlls" != "KERNEL32.dll msvcrt.dll" ]; then
  echo "zubo.exe needs DLLs beyond the system's: $dlls" >&2
  exit 1
fi
# Stripped, as it ships (the toolchain's Release link flags).
if x86_64-w64-mingw32-objdump -h "$cross/zubo.exe" | grep -q '\.debug_'; then
  echo "zubo.exe keeps its debug sections" >&2
  exit 1
fi

# The prefix's server and services would linger a while after the tests,
# and after a failure too.
trap 'wineserver -k 2>/dev/null || true' EXIT

echo "== the Wine prefix"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i </dev/null >/dev/null 2>&1
  # Until the prefix is written out in full.
  wineserver -w
fi

echo "== unit and core tests under Wine"
ctest --test-dir "$cross" --output-on-failure </dev/null

echo "== zubo.exe under Wine in the terminal emulator, beside the Linux zubo"
cmake -S . -B "$linux" -DZUBO_TESTS=ON -DZUBO_WINDOWS_EXE="$PWD/$cross/zubo.exe" \
  -DZUBO_WINEPREFIX="$WINEPREFIX" >/dev/null
cmake --build "$linux" -j"$jobs" --target zubo zubo_wine_terminal_tests
ctest --test-dir "$linux" -R '^wine\.' -j"$jobs" --output-on-failure </dev/null
