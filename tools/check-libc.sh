#!/usr/bin/env bash
# Lists the functions a built zubo takes from the C library (nm -D -u, the
# dynamic symbols, which a stripped binary keeps too) and
# fails on any that POSIX.1-2008 lacks (tools/posix-functions.txt), but
# for the few that tools/libc-allowed.txt lets in with a reason. g++ and
# clang++ define _GNU_SOURCE for C++ on glibc, so the headers cannot tell;
# the binary can.
#
#   tools/check-libc.sh BINARY...
# NM names another nm, a cross toolchain's for its binaries.
set -euo pipefail
cd "$(dirname "$0")/.."
known=$(mktemp)
trap 'rm -f "$known"' EXIT
{ grep -v '^#' tools/posix-functions.txt | tr -s ' ' '\n'; grep -v '^#' tools/libc-allowed.txt | awk '{ print $1 }'; } \
  | grep -v '^$' | sort -u >"$known"
status=0
for binary in "$@"; do
  unknown=$("${NM:-nm}" -D -u --format=posix "$binary" | awk '{ print $1 }' | sed 's/@.*//' | sort -u | comm -23 - "$known")
  if [ -n "$unknown" ]; then
    echo "$binary takes from the C library what POSIX.1-2008 lacks: $(tr "\n" " " <<<"$unknown")" >&2
    status=1
  else
    echo "$binary: every C library function it takes is POSIX.1-2008 or allowed"
  fi
done
exit $status
