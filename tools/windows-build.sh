#!/usr/bin/env bash
# Builds zubo.exe alone, without its tests, with Debian's MinGW-w64 cross
# compiler: build-windows/release/zubo.exe, a statically linked Release
# build that needs no DLL beyond the system's. Installs the cross compiler
# from Debian's packages when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

reason="zubo.exe: the MinGW-w64 cross compiler"
packages=(cmake make g++-mingw-w64-x86-64-posix)
source tools/install-missing.sh
install_missing "$reason" "${packages[@]}"

cmake -S . -B build-windows/release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DZUBO_TESTS=OFF >/dev/null
cmake --build build-windows/release -j"$(nproc)"
