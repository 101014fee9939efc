#!/usr/bin/env bash
# Checks zubo as a user gets it. It builds the product in a tree of its
# own, build-package/, with Debian's build flags and every hardening
# feature (tools/debian-flags.sh), so that the install manifest of the
# user's build/ stays the user's own; the terminal runner comes from a
# build directory configured with the tests and built (tools/test.sh
# calls it with build/):
#   - the manual page: groff -ww and mandoc -T lint without a warning, and
#     man's rendering at 80 columns;
#   - cmake --install, with --prefix and with DESTDIR: exactly the files a
#     user should get;
#   - the Debian package from cpack: its control fields, exactly its files,
#     lintian without an error or a warning, hardening-check on its zubo,
#     the C library functions that zubo takes (tools/check-libc.sh), the
#     same bytes again from a second build of a copy of the sources, and
#     its zubo, unpacked into a scratch root, run once on a sample in a
#     pseudo-terminal;
#   - with ZUBO_README_COMMANDS=1 (.ci/run sets it), every command of the
#     README as written, in a fresh copy of the repository: the build, the
#     samples, the install into /usr/local and its removal, the package's
#     apt-get install and remove. These change the machine, so they run
#     only where it is a scratch one, and only where no zubo is installed.
# Installs what it needs from Debian's packages.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=$(realpath "${1:-build}")
runner=$build/tests/zubo_pty_run
package_build=$source_dir/build-package

fail() {
  echo "package-check: $*" >&2
  exit 1
}


source tools/install-missing.sh

# dpkg-dev has dpkg-shlibdeps and file finds the binaries, both for cpack's
# computed Depends.
install_missing "the manual page's and the package's checks" groff-base mandoc lintian man-db dpkg-dev file \
  cmake g++ binutils
install_missing --no-recommends "the package's hardening-check" devscripts

[ -x "$runner" ] || fail "$runner is missing: build $build with -DZUBO_TESTS=ON first"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

source tools/debian-flags.sh
# The packaged product, from a fresh tree of its own: make_package SOURCE
# configures and builds SOURCE/build-package and makes its package there.
# The files in the package carry the changelog's date.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l debian/changelog -STimestamp)
export SOURCE_DATE_EPOCH
make_package() {
  local source=$1 tree=$1/build-package
  rm -rf "$tree"
  (cd "$source" && debian_flags "$(dpkg --print-architecture)" && env "${debian_flags[@]}" cmake -S . -B build-package -DZUBO_TESTS=OFF >/dev/null &&
    cmake --build build-package -j"$(nproc)" >/dev/null) || fail "the build in $tree"
  (cd "$tree" && cpack -G DEB >"$scratch/cpack.log") || { cat "$scratch/cpack.log"; fail "cpack -G DEB in $tree"; }
}

# Regular files and links under a directory, as paths relative to it.
files_under() {
  (cd "$1" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort)
}

# The repository's files as committed or staged (all but build trees
# outside git), copied into a directory.
copy_sources() {
  if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$source_dir" ls-files -z | (cd "$source_dir" && xargs -0 cp --parents -t "$1")
  else
    tar -C "$source_dir" --exclude='./build*' -cf - . | tar -C "$1" -xf -
  fi
}

expect_files() {
  local where=$1 expected=$2
  local found
  found=$(files_under "$where")
  [ "$found" = "$expected" ] || fail "$where holds
$found
instead of
$expected"
}

# Runs an installed zubo on its installed sample in a pseudo-terminal and
# checks the first screen: the banner, the first record and the 17th line,
# after which the pause came and Esc ended the dump.
check_installed_zubo() {
  local zubo=$1 sample=$2
  local screen status=0
  screen=$("$runner" -s 25x80 "$zubo" /E "$sample") || status=$?
  [ "$status" -eq 0 ] || fail "$zubo /E $sample ended with $status:
$screen"
  for row in "ZUBO - Velmont Hex Dump Utility - 04/11/88" \
             "00000000:  30 30 30 31 30 31 20 41 4C 44 45 52 2C 20 4A 4F   000101 ALDER, JO" \
             "00000100:  52 20 20 20 20 20 20 20 43 48 45 53 54 45 52 20   R       CHESTER"; do
    grep -qF -- "$row" <<<"$screen" || fail "$zubo /E $sample does not show \"$row\":
$screen"
  done
  ! grep -q '^00000110:' <<<"$screen" || fail "$zubo /E $sample did not pause after 17 lines:
$screen"
}

echo "== manual page"
# groff -ww: every warning; any output at all fails.
warnings=$(groff -man -ww -z doc/zubo.1 2>&1)
[ -z "$warnings" ] || fail "groff -ww on doc/zubo.1:
$warnings"
# mandoc notes that it has no database of installed pages; those lines are
# no verdict on the page, the exit status is.
mandoc -T lint -W warning doc/zubo.1 || fail "mandoc -T lint on doc/zubo.1"
page=$(MANWIDTH=80 man --warnings -l doc/zubo.1 2>"$scratch/man.err")
[ ! -s "$scratch/man.err" ] || fail "man -l doc/zubo.1: $(cat "$scratch/man.err")"
width=$(wc -L <<<"$page")
[ "$width" -le 80 ] || fail "man -l doc/zubo.1 renders $width columns wide at MANWIDTH=80"
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES \
               DIAGNOSTICS NOTES "SEE ALSO" AUTHORS BUGS; do
  grep -qx "$heading" <<<"$page" || fail "the manual page has no section $heading"
done

# The header and the footer name zubo, not the system the macros come from.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
frame=$(sed -n '1p;$p' <<<"$page")
! grep -q BSD <<<"$frame" || fail "the manual page's header or footer says BSD:
$frame"
grep -q "^zubo $version " <<<"$(tail -1 <<<"$page")" || fail "the manual page's footer does not name zubo $version:
$frame"

echo "== install"
installed="bin/zubo
share/doc/zubo/LICENSE
share/doc/zubo/README.md
share/doc/zubo/examples/customers.ebc
share/doc/zubo/examples/pctext.txt
share/man/man1/zubo.1"
make_package "$source_dir"
cmake --install "$package_build" --prefix "$scratch/prefix" >/dev/null
expect_files "$scratch/prefix" "$installed"
DESTDIR="$scratch/staged" cmake --install "$package_build" --prefix /opt/zubo >/dev/null
expect_files "$scratch/staged/opt/zubo" "$installed"
cmp "$scratch/prefix/share/man/man1/zubo.1" doc/zubo.1
check_installed_zubo "$scratch/prefix/bin/zubo" "$scratch/prefix/share/doc/zubo/examples/customers.ebc"

echo "== package"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$package_build/CMakeCache.txt")
deb_name=zubo_${version}_$(dpkg --print-architecture).deb
deb=$package_build/$deb_name
[ -f "$deb" ] || fail "cpack made no $deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zubo ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
[[ "$(field Maintainer)" == "zubo project <"*">" ]] || fail "Maintainer: $(field Maintainer)"
[[ "$(field Homepage)" == https://github.com/*/zubo ]] || fail "Homepage: $(field Homepage)"
# Computed by dpkg-shlibdeps from the binary: at least the C library, with
# the version that its symbols need.
[[ "$(field Depends)" == *"libc6 (>= "* ]] || fail "Depends: $(field Depends)"
[ "$(field Description | wc -l)" -ge 4 ] || fail "Description has no long part"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
expect_files "$root" "usr/bin/zubo
usr/share/doc/zubo/changelog.gz
usr/share/doc/zubo/copyright
usr/share/doc/zubo/examples/customers.ebc
usr/share/doc/zubo/examples/pctext.txt
usr/share/man/man1/zubo.1.gz"
zcat "$root/usr/share/man/man1/zubo.1.gz" | cmp - doc/zubo.1
cmp "$root/usr/share/doc/zubo/copyright" debian/copyright

echo "== hardening and the C library"
# Every feature of Debian's hardening that this compiler and dpkg give
# (hardening=+all): PIE, the stack protector, fortified functions, RELRO
# and immediate binding. Control-flow protection (-fcf-protection) is not
# among the flags that Debian 12's dpkg-buildflags gives, so it is not
# asked for.
hardening-check --nocfprotection "$root/usr/bin/zubo" || fail "hardening-check on the package's zubo"
bash tools/check-libc.sh "$root/usr/bin/zubo" || fail "the package's zubo takes C library functions beyond those allowed"

echo "== the same package from a second build"
# A copy of the sources elsewhere, built afresh: the package must be the
# same bytes (SOURCE_DATE_EPOCH from the changelog, the source path mapped
# away by the flags).
again=$scratch/again
mkdir -p "$again"
copy_sources "$again"
make_package "$again"
cmp "$deb" "$again/build-package/$deb_name" || fail "two builds of the package differ: $deb and $again/build-package/$deb_name"
rm -rf "$again"

echo "== lintian"
# No error and no warning. The informational tags that remain are known
# and each has its reason; a new one fails until it is understood:
#   spelling-error-in-binary hexidecimal: the usage screen's text is the
#     program's own and is shown as written.
lintian --fail-on error,warning --display-info --pedantic "$deb" 2>/dev/null | tee "$scratch/lintian.log" ||
  fail "lintian reports an error or a warning on $deb"
unknown=$(grep -v -e '^I: zubo: spelling-error-in-binary hexidecimal hexadecimal \[usr/bin/zubo\]$' \
                  "$scratch/lintian.log" || true)
[ -z "$unknown" ] || fail "lintian reports tags not accounted for:
$unknown"

echo "== the package's zubo in a scratch root"
check_installed_zubo "$root/usr/bin/zubo" "$root/usr/share/doc/zubo/examples/customers.ebc"
man_page=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/zubo.1.gz")
grep -q '^ZUBO(1)' <<<"$man_page" || fail "man -l of the packaged manual page"

if [ "${ZUBO_README_COMMANDS:-0}" != 1 ]; then
  echo "== README commands: not run (ZUBO_README_COMMANDS=1 runs them, installs included)"
  exit 0
fi

echo "== README commands, as written, in a fresh copy"
# What zubo left on the machine: nothing before, nothing after. Removing
# the files of install_manifest.txt leaves their empty folders in
# /usr/local, as the README says; the package leaves nothing at all.
zubo_paths() {
  find /usr /etc -xdev -path '*zubo*' \( ! -type d -o ! -path '/usr/local/*' \) 2>/dev/null | LC_ALL=C sort
}
[ -z "$(zubo_paths)" ] || fail "zubo is installed on this machine already; its files would be removed:
$(zubo_paths)"
# The README's commands are a user's, with sudo before those that need root.
install_missing "the README's commands, written as a user's" sudo

copy=$scratch/copy
mkdir -p "$copy"
copy_sources "$copy"

# Every ```sh block of the README, one a line (each block is one line).
mapfile -t commands < <(awk '/^```sh$/ { inside = 1; next } /^```/ { inside = 0 } inside' README.md)
[ ${#commands[@]} -gt 0 ] || fail "README.md has no sh block"
for i in "${!commands[@]}"; do
  command=${commands[$i]}
  # tools/test.sh is the run that called this script.
  if [ "$command" = "tools/test.sh" ]; then
    echo "-- $command: this run"
    continue
  fi
  echo "-- $command"
  status=0
  # On a terminal, as typed: zubo's pauses get Esc, apt-get's question y;
  # man writes its page straight to the terminal instead of into a pager.
  (cd "$copy" && MANPAGER=cat PAGER=cat "$runner" -t 900 -s 25x80 /bin/bash -c "$command") \
    >"$scratch/readme-$i.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { tail -40 "$scratch/readme-$i.log"; fail "\"$command\" ended with $status"; }
  case $command in
    *"zubo /E samples/customers.ebc"*)
      grep -qF "000101 ALDER, JO" "$scratch/readme-$i.log" || fail "\"$command\" shows no sample" ;;
  esac
  case $command in
    *"man zubo"*) grep -q '^ZUBO(1)' "$scratch/readme-$i.log" || fail "\"$command\" shows no manual page" ;;
  esac
  # Whatever zubo is installed now shows its installed sample.
  hash -r
  if zubo=$(command -v zubo); then
    check_installed_zubo "$zubo" "$(dirname "$zubo")/../share/doc/zubo/examples/customers.ebc"
    echo "   installed: $zubo"
  fi
done
left=$(zubo_paths)
[ -z "$left" ] || fail "the README's commands leave zubo's files behind:
$left"
echo "   the machine holds no file of zubo's again"
