#!/usr/bin/env bash
# Builds zubo and runs every test: the release build's unit and terminal
# tests, then the same suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer (valgrind runs inside the terminal tests of the
# release build), then a minute of fuzzing the whole program on
# the in-memory screen. After the release build's tests,
# tools/package-check.sh checks the manual page, the install and the
# Debian package. Installs what it needs from Debian's packages.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ libgtest-dev libvterm-dev clang libclang-rt-14-dev valgrind)
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

jobs=$(nproc)

echo "== release build"
cmake -S . -B build -DZUBO_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure

echo "== manual page, install and package"
bash tools/package-check.sh build

echo "== address and undefined-behaviour sanitizers"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DZUBO_SANITIZE=ON -DZUBO_TESTS=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
ctest --test-dir build-sanitize -j"$jobs" --output-on-failure

echo "== fuzzing"
# The whole program on the in-memory screen under libFuzzer, for a bounded
# time, from a copy of the seed corpus: the fuzzer adds what it finds to
# its corpus directory, and the repository's stays as committed. A crash
# leaves its input in build-fuzz/ to reproduce with
# build-fuzz/tests/fuzz/zubo_fuzz FILE.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUBO_FUZZ=ON -DZUBO_TESTS=ON >/dev/null
cmake --build build-fuzz -j"$jobs" --target zubo_fuzz
fuzz_corpus=build-fuzz/corpus
rm -rf "$fuzz_corpus"
mkdir -p "$fuzz_corpus"
cp tests/fuzz/corpus/* "$fuzz_corpus"/
build-fuzz/tests/fuzz/zubo_fuzz -max_total_time=60 -timeout=10 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/ "$fuzz_corpus"
bash tools/windows-test.sh
