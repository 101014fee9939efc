#!/usr/bin/env bash
# Builds zubo for Linux on s390x (IBM Z, big-endian, char unsigned) and on
# arm64 (char unsigned) with Debian's cross compilers and Debian's
# hardening flags for each, and tests it under qemu-user:
#   - the unit tests of the program's own code and of the pure core,
#     cross-built (GoogleTest from its sources) and run under qemu;
#   - the terminal suites of a native build with the terminal tests
#     (tools/test.sh calls it with build/), with the cross-built zubo
#     started through qemu in their terminal emulator: the terminal,
#     README and robustness cases (ctest -R '^(terminal|readme|robustness)\.'),
#     every screen, cursor and exit code as on this machine. Not the
#     job-control cases, whose shell starts zubo by its name, and not the
#     valgrind case, which runs this machine's zubo;
#   - the Debian package of each from cpack, its Depends from
#     dpkg-shlibdeps on the cross compiler's C library, lintian without an
#     error or a warning, hardening-check, and the C library functions
#     its zubo takes.
# Installs what it needs from Debian's packages.
#
#   tools/cross-test.sh [NATIVE-BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
native=$(realpath "${1:-build}")

fail() {
  echo "cross-test: $*" >&2
  exit 1
}

source tools/install-missing.sh
install_missing "zubo for s390x and arm64: the cross compilers, qemu-user, GoogleTest's sources, dpkg-shlibdeps, lintian" \
  g++-s390x-linux-gnu g++-aarch64-linux-gnu qemu-user googletest cmake dpkg-dev file lintian
install_missing --no-recommends "hardening-check on the packages' zubo" devscripts
source tools/debian-flags.sh

[ -x "$native/tests/zubo_terminal_tests" ] || fail "$native has no terminal tests: build it with -DZUBO_TESTS=ON first"

jobs=$(nproc)
version=$(dpkg-parsechangelog -l debian/changelog -SVersion)
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l debian/changelog -STimestamp)
export SOURCE_DATE_EPOCH

# Debian's architecture, the GNU triplet, qemu's name for the machine.
for target in "s390x s390x-linux-gnu s390x" "arm64 aarch64-linux-gnu aarch64"; do
  read -r arch triplet machine <<<"$target"
  dir=build-cross/$arch
  qemu=$(command -v "qemu-$machine")

  echo "== $arch: zubo and its unit tests, cross-built"
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    debian_flags "$arch"
    env "${debian_flags[@]}" cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="cmake/$triplet.cmake" -DZUBO_TESTS=ON >/dev/null
  fi
  cmake --build "$dir" -j"$jobs"
  file "$dir/zubo"

  echo "== $arch: unit and core tests under qemu"
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure </dev/null

  echo "== $arch: the terminal suites, zubo under qemu"
  ZUBO_TEST_PROGRAM=$PWD/$dir/zubo ZUBO_TEST_LAUNCHER="$qemu -L /usr/$triplet" \
    ctest --test-dir "$native" -R '^(terminal|readme|robustness)\.' -E 'UnderValgrind' -j"$jobs" --output-on-failure </dev/null

  echo "== $arch: the package"
  # dpkg-shlibdeps on the cross compiler's libraries, which name their
  # packages with the architecture (libc6:s390x); the package's own
  # Depends name them as that machine's dpkg does.
  shlibs=$dir/shlibdeps
  rm -rf "$shlibs"
  mkdir -p "$shlibs/debian"
  : >"$shlibs/debian/control"
  depends=$(cd "$shlibs" && DEB_HOST_ARCH=$arch dpkg-shlibdeps -O -l"/usr/$triplet/lib" -e "$OLDPWD/$dir/zubo" 2>/dev/null |
            sed -n 's/^shlibs:Depends=//p' | sed "s/:$arch//g")
  [[ "$depends" == *"libc6 (>= "* ]] || fail "dpkg-shlibdeps gave no libc6 for $arch: \"$depends\""
  cmake "$dir" -DZUBO_PACKAGE_DEPENDS="$depends" >/dev/null
  deb=$dir/zubo_${version}_$arch.deb
  rm -f "$deb"
  (cd "$dir" && cpack -G DEB >cpack.log) || { cat "$dir/cpack.log"; fail "cpack -G DEB in $dir"; }
  [ -f "$deb" ] || fail "cpack made no $deb"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$deb: Architecture $(dpkg-deb -f "$deb" Architecture)"
  dpkg-deb -f "$deb" Depends
  root=$dir/root
  rm -rf "$root"
  dpkg-deb -x "$deb" "$root"
  file "$root/usr/bin/zubo" | grep -q 'stripped$' || fail "the zubo of $deb is not stripped"
  NM=$triplet-nm bash tools/check-libc.sh "$root/usr/bin/zubo"
  # This machine's objdump cannot disassemble the other machine's code to
  # look for stack-clash probes, and says so; the verdict is the rest's.
  hardening-check --nocfprotection "$root/usr/bin/zubo" 2>/dev/null || fail "hardening-check on the zubo of $deb"
  # The same informational tag as on this machine's package, and no other.
  lintian --fail-on error,warning --display-info --pedantic "$deb" 2>/dev/null | tee "$dir/lintian.log" ||
    fail "lintian reports an error or a warning on $deb"
  unknown=$(grep -v -e '^I: zubo: spelling-error-in-binary hexidecimal hexadecimal \[usr/bin/zubo\]$' "$dir/lintian.log" || true)
  [ -z "$unknown" ] || fail "lintian reports tags not accounted for on $deb:
$unknown"
done
