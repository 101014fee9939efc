#!/usr/bin/env bash
# Builds zubo and runs every test, installing what it needs from Debian's
# packages:
#   - the release build's unit, core, terminal and robustness tests
#     (valgrind runs inside the robustness tests), with Debian's build
#     flags as tools/build.sh has them;
#   - the same zubo in real terminal emulators, every key pressed as an X
#     key event (tools/emulator-test.sh);
#   - the product built again with clang++, warnings as errors, and both
#     builds' C library functions checked against POSIX.1-2008;
#   - clang-tidy on the product's code, its Linux and its Windows build,
#     and shellcheck on the scripts;
#   - the manual page and the install, with Debian's hardening flags
#     (tools/package-check.sh);
#   - the release's archives, and the Debian package built from them in a
#     clean chroot for amd64 with its tests and cross for armhf and s390x,
#     with lintian, hardening-check, blhc and reprotest
#     (tools/debian-check.sh);
#   - zubo for s390x and arm64, cross-built, with its unit tests and the
#     terminal suites under qemu-user, and its packages
#     (tools/cross-test.sh);
#   - the same suites built with AddressSanitizer, UndefinedBehaviorSanitizer
#     and the standard library's assertions;
#   - a bounded fuzzing run of the whole program on the in-memory screen and
#     of the key decoder alone;
#   - zubo.exe, cross-built, under Wine (tools/windows-test.sh);
#   - the benchmark in its short form, to show that it still runs.
set -euo pipefail
cd "$(dirname "$0")/.."

reason="the tests: the build, GoogleTest, libvterm, clang and its sanitizers, clang-tidy, valgrind, dpkg-buildflags"
packages=(cmake g++ pkg-config libgtest-dev libvterm-dev clang clang-tidy libclang-rt-14-dev valgrind binutils dpkg-dev)
source tools/install-missing.sh
install_missing "$reason" "${packages[@]}"
source tools/debian-flags.sh

jobs=$(nproc)

echo "== release build"
debian_flags "$(dpkg --print-architecture)"
env "${debian_flags[@]}" cmake -S . -B build -DZUBO_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure

echo "== real terminal emulators under Xvfb"
bash tools/emulator-test.sh build

echo "== the product with clang++, and the C library functions it takes"
CXX=clang++ cmake -S . -B build-clang -DZUBO_TESTS=OFF >/dev/null
cmake --build build-clang -j"$jobs"
bash tools/check-libc.sh build/zubo build-clang/zubo

echo "== clang-tidy, on every file of the product, for Linux and for Windows"
# Run by the build itself (ZUBO_CLANG_TIDY), so that no file is left out;
# the Windows shell's files through the MinGW build's own flags.
cmake -S . -B build-tidy -DZUBO_TESTS=OFF -DZUBO_IPO=OFF -DZUBO_CLANG_TIDY=ON >/dev/null
cmake --build build-tidy -j"$jobs"
install_missing "clang-tidy on the Windows shell: the MinGW-w64 cross compiler's headers" g++-mingw-w64-x86-64-posix
cmake -S . -B build-windows/tidy -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DZUBO_TESTS=OFF -DZUBO_IPO=OFF \
  -DZUBO_CLANG_TIDY=ON >/dev/null
cmake --build build-windows/tidy -j"$jobs"

echo "== shellcheck on every script"
install_missing "the scripts' check" shellcheck
git ls-files -z '*.sh' .ci/run debian/tests/installed-zubo | xargs -0 shellcheck -x -P .

echo "== manual page and install"
bash tools/package-check.sh build

echo "== the release and the Debian package"
bash tools/debian-check.sh

echo "== zubo for s390x and arm64 under qemu-user"
bash tools/cross-test.sh build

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
cmake --build build-fuzz -j"$jobs" --target zubo_fuzz zubo_key_decoder_fuzz
fuzz_corpus=build-fuzz/corpus
rm -rf "$fuzz_corpus"
mkdir -p "$fuzz_corpus"
cp tests/fuzz/corpus/* "$fuzz_corpus"/
build-fuzz/tests/fuzz/zubo_fuzz -max_total_time=60 -timeout=10 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/ "$fuzz_corpus"
# The key decoder alone: what it consumes and when it asks for more.
rm -rf build-fuzz/keys-corpus
mkdir -p build-fuzz/keys-corpus
build-fuzz/tests/fuzz/zubo_key_decoder_fuzz -max_total_time=20 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/keys- build-fuzz/keys-corpus

echo "== zubo.exe under Wine"
bash tools/windows-test.sh

echo "== the benchmark, short"
bash tools/bench.sh --short
