#!/usr/bin/env bash
# A bounded fuzzing run under libFuzzer: the whole program on the in-memory
# screen, from a copy of the seed corpus, then the key decoder alone (what
# it consumes and when it asks for more). The fuzzer adds what it finds to
# its corpus directory, and the repository's stays as committed. A crash
# leaves its input in build-fuzz/, to reproduce with
# build-fuzz/tests/fuzz/zubo_fuzz FILE. Installs what it needs from
# Debian's packages: clang, and the runtime of clang's own version, which
# holds libFuzzer. tools/test.sh runs it.
#
#   tools/fuzz-test.sh [SECONDS-FOR-THE-PROGRAM [SECONDS-FOR-THE-DECODER]]
set -euo pipefail
cd "$(dirname "$0")/.."
program_seconds=${1:-60}
decoder_seconds=${2:-20}

source tools/install-missing.sh
install_missing "the fuzzers: clang" clang cmake libgtest-dev libvterm-dev pkg-config
clang_major=$(clang -dumpversion | cut -d. -f1)
install_missing "the fuzzers: libFuzzer, in clang's runtime" "libclang-rt-$clang_major-dev"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUBO_FUZZ=ON -DZUBO_TESTS=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target zubo_fuzz zubo_key_decoder_fuzz

corpus=build-fuzz/corpus
rm -rf "$corpus"
mkdir -p "$corpus"
cp tests/fuzz/corpus/* "$corpus"/
build-fuzz/tests/fuzz/zubo_fuzz -max_total_time="$program_seconds" -timeout=10 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/ "$corpus"

rm -rf build-fuzz/keys-corpus
mkdir -p build-fuzz/keys-corpus
build-fuzz/tests/fuzz/zubo_key_decoder_fuzz -max_total_time="$decoder_seconds" -print_final_stats=1 \
  -artifact_prefix=build-fuzz/keys- build-fuzz/keys-corpus
