#!/usr/bin/env bash
# Builds zubo and its benchmark (a Release build in build-bench/) and runs
# the benchmark: zubo, the floor replay of its own output, xxd and
# hexdump -C, each through its own pseudo-terminal (bench/README.md).
# Installs what it needs from Debian's packages.
#
#   tools/bench.sh [--rounds N] [--short]
#
# Seven rounds by default; --short is one round on small files, for CI,
# to show that the benchmark still runs. It exits non-zero only when a
# run breaks, never for a target missed.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
for package in cmake g++; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
# xxd has its own package on Debian 12 (it was part of vim-common before);
# hexdump is in bsdextrautils.
command -v xxd >/dev/null 2>&1 || missing+=(xxd)
command -v hexdump >/dev/null 2>&1 || missing+=(bsdextrautils)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZUBO_TESTS=OFF -DZUBO_BENCH=ON >/dev/null
cmake --build build-bench -j"$jobs" >/dev/null
exec build-bench/bench/zubo_bench --data build-bench/data "$@"
