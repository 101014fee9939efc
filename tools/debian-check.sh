#!/usr/bin/env bash
# Builds zubo's Debian source and binary packages as a maintainer would,
# with dpkg-buildpackage in a fresh copy of the repository
# (build-debian/src, the packages beside it in build-debian/), and checks
# them:
#   - the unit and terminal suites, which dh_auto_test runs in the build;
#   - lintian --pedantic on the .changes, source and binaries: no error,
#     no warning, and only the informational tags listed below;
#   - hardening-check and the C library functions (tools/check-libc.sh) on
#     the packaged zubo;
#   - a second build, from a copy elsewhere and without the tests
#     (nocheck), whose source tarball and binary packages must be the
#     same bytes;
#   - with ZUBO_README_COMMANDS=1 (a scratch machine, as on CI), the
#     package's autopkgtest (debian/tests) on this machine, which installs
#     the package and removes it again afterwards.
# tools/test.sh runs it. Installs what it needs from Debian's packages.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
out=$source_dir/build-debian

fail() {
  echo "debian-check: $*" >&2
  exit 1
}

source tools/install-missing.sh
install_missing --no-recommends "the Debian package's build and checks: build-essential and debhelper, the build dependencies, lintian, hardening-check" \
  build-essential debhelper dpkg-dev fakeroot cmake g++ pkgconf libgtest-dev libvterm-dev lintian devscripts binutils

# The repository's files as committed or staged, copied into a directory.
copy_sources() {
  mkdir -p "$1"
  git -C "$source_dir" ls-files -z | xargs -0 cp --parents -t "$1"
}

# build_package DIR [ENV...]: dpkg-buildpackage in a fresh copy of the
# sources at DIR/src; the packages land in DIR.
build_package() {
  local dir=$1
  shift
  rm -rf "$dir"
  copy_sources "$dir/src"
  (cd "$dir/src" && env "$@" dpkg-buildpackage -us -uc >"$dir/build.log" 2>&1) ||
    { tail -60 "$dir/build.log"; fail "dpkg-buildpackage in $dir/src: see $dir/build.log"; }
}

version=$(dpkg-parsechangelog -SVersion)
arch=$(dpkg --print-architecture)

echo "== dpkg-buildpackage -us -uc, with the tests"
build_package "$out"
grep -q '^100% tests passed' "$out/build.log" || fail "dh_auto_test ran no tests: see $out/build.log"
grep '^100% tests passed' "$out/build.log"

echo "== lintian"
# No error and no warning. The informational tags that remain are known
# and each has its reason; a new one fails until it is understood:
#   spelling-error-in-binary hexidecimal: the usage screen's text is the
#     program's own and is shown as written.
lintian --fail-on error,warning --display-info --pedantic "$out/zubo_${version}_$arch.changes" 2>/dev/null |
  tee "$out/lintian.log" || fail "lintian reports an error or a warning on the packages"
unknown=$(grep -v -e '^I: zubo: spelling-error-in-binary hexidecimal hexadecimal \[usr/bin/zubo\]$' \
                  "$out/lintian.log" || true)
[ -z "$unknown" ] || fail "lintian reports tags not accounted for:
$unknown"

echo "== hardening and the C library"
# Control-flow protection is not among the flags that Debian 12's
# dpkg-buildflags gives (tools/package-check.sh says more).
root=$out/root
rm -rf "$root"
dpkg-deb -x "$out/zubo_${version}_$arch.deb" "$root"
hardening-check --nocfprotection "$root/usr/bin/zubo" || fail "hardening-check on the package's zubo"
bash tools/check-libc.sh "$root/usr/bin/zubo"

echo "== the same package from a second build"
build_package "$out/again" DEB_BUILD_OPTIONS=nocheck DEB_BUILD_PROFILES=nocheck
for file in "zubo_${version}.tar.xz" "zubo_${version}_$arch.deb" "zubo-dbgsym_${version}_$arch.deb"; do
  cmp "$out/$file" "$out/again/$file" || fail "two builds of $file differ"
  echo "$file: the same bytes from both builds"
done

if [ "${ZUBO_README_COMMANDS:-0}" != 1 ]; then
  echo "== autopkgtest: not run (ZUBO_README_COMMANDS=1 runs it, the package's install included)"
  exit 0
fi

echo "== autopkgtest, on this machine"
[ "$(dpkg-query -W -f='${db:Status-Status}' zubo 2>/dev/null)" != installed ] ||
  fail "zubo is installed on this machine already"
install_missing --no-recommends "the package's autopkgtest" autopkgtest
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
status=0
"${as_root[@]}" autopkgtest "$out/zubo_${version}_$arch.changes" -- null || status=$?
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -qq purge -y zubo >/dev/null ||
  fail "apt-get purge zubo after the autopkgtest"
[ "$status" -eq 0 ] || fail "autopkgtest ended with $status"
