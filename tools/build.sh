#!/usr/bin/env bash
# Builds zubo alone, without its tests: build/zubo, a Release build. Installs
# what that needs from Debian's packages when it is missing, and what the
# README's next steps need: dpkg-dev and file, with which cpack computes
# the package's Depends, and man-db for `man zubo`.
set -euo pipefail
cd "$(dirname "$0")/.."

reason="the build, cpack's computed Depends and man zubo"
packages=(cmake make g++ dpkg-dev file man-db)
source tools/install-missing.sh
install_missing "$reason" "${packages[@]}"

cmake -S . -B build -DZUBO_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"
