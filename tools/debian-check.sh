#!/usr/bin/env bash
# Makes zubo's release and builds its Debian package from it as Debian's
# build daemons do, in build-debian/, and checks them:
#   - the release (tools/release.sh) of a tag vVERSION made in a throwaway
#     repository of the sources as committed or staged (build-debian/repo),
#     twice: the source tarball and the Windows zip must be the same bytes;
#   - the Debian source tree as HACKING.md lays it out: the tarball as
#     zubo_VERSION.orig.tar.gz, unpacked, with debian/ from the tag;
#   - one clean chroot of Debian 12 made by mmdebstrap (buildd variant and
#     the cross toolchains for armhf and s390x), with the declared build
#     dependencies installed by apt-get build-dep; in it, as an
#     unprivileged user and without a network (tools/debian-buildd.sh):
#     the maintainer's build with the tests (source and binaries), a binNMU
#     (VERSION+b1) with the tests, and cross builds for armhf (32-bit) and
#     s390x (big-endian) with -Pcross,nocheck;
#   - lintian --pedantic on every .changes: no error, no warning, and only
#     the tags listed below; hardening-check on every zubo, blhc on every
#     build log, tools/check-libc.sh on amd64's zubo;
#   - reprotest: two builds of the source package with the tests, under
#     varied environment, path, time, locale, file order and the rest,
#     must give the same .deb bytes, and the chroot's build the same again;
#   - debian/watch: uscan on a page laid out as GitHub's tags page, served
#     on the loopback, finds the next version's tarball;
#   - with ZUBO_README_COMMANDS=1 (a scratch machine, as on CI), the
#     package's autopkgtest (debian/tests) on this machine, which installs
#     the package and removes it again afterwards.
# mmdebstrap runs in its unshare mode as an unprivileged user: run as root,
# the script makes the system user zubo-build (with subordinate user and
# group ids) for it. Where user namespaces are not to be had, it runs in
# root mode; the builds are the unprivileged builder's either way.
# tools/test.sh runs it. Installs what it needs from Debian's packages.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
out=$source_dir/build-debian
cross_architectures=(armhf s390x)
suite=bookworm
mirror=http://deb.debian.org/debian

fail() {
  echo "debian-check: $*" >&2
  exit 1
}

source tools/install-missing.sh
install_missing --no-recommends "the release, the Debian builds in a chroot and their checks: mmdebstrap, lintian, hardening-check, blhc, reprotest and the build dependencies for its builds" \
  git gzip zip python3 mmdebstrap uidmap devscripts lintian blhc reprotest faketime disorderfs locales-all \
  build-essential debhelper dpkg-dev fakeroot cmake g++ pkgconf libgtest-dev libvterm-dev binutils

upstream=$(sed -n 's/^project(zubo VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
version=$(dpkg-parsechangelog -l debian/changelog -SVersion)
[[ $version == "$upstream"-* ]] || fail "debian/changelog's version $version is not a Debian revision of $upstream"
arch=$(dpkg --print-architecture)
jobs=$(nproc)
rm -rf "$out"
mkdir -p "$out"

echo "== the release of v$upstream, twice, from a throwaway repository"
repo=$out/repo
mkdir -p "$repo"
git ls-files -z | xargs -0 cp --parents -t "$repo"
date=$(git log -1 --format=%cI)
(cd "$repo" && git init -q && git add -A &&
  GIT_AUTHOR_DATE=$date GIT_COMMITTER_DATE=$date git -c user.name=zubo -c user.email=zubo@localhost \
    -c commit.gpgSign=false commit -q -m "zubo $upstream" &&
  GIT_COMMITTER_DATE=$date git -c user.name=zubo -c user.email=zubo@localhost -c tag.gpgSign=false \
    tag -a "v$upstream" -m "zubo $upstream") || fail "the throwaway repository in $repo"
bash "$repo/tools/release.sh" "v$upstream" "$out/release" >/dev/null
bash "$repo/tools/release.sh" "v$upstream" "$out/release-again" >/dev/null
for file in "zubo-$upstream.tar.gz" "zubo-$upstream-windows-x86_64.zip"; do
  cmp "$out/release/$file" "$out/release-again/$file" || fail "two runs of tools/release.sh give two $file"
  echo "$file: the same bytes from both runs"
done
! tar -tzf "$out/release/zubo-$upstream.tar.gz" | grep -q "^zubo-$upstream/debian/" ||
  fail "the release tarball holds debian/"

echo "== the Debian source tree from the release tarball"
source=$out/source
mkdir -p "$source"
cp "$out/release/zubo-$upstream.tar.gz" "$source/zubo_$upstream.orig.tar.gz"
tar -C "$source" -xzf "$source/zubo_$upstream.orig.tar.gz"
git -C "$repo" archive --format=tar --prefix="zubo-$upstream/debian/" "v$upstream:debian" | tar -C "$source" -x

echo "== debian/watch, on a page laid out as GitHub's tags page, served on the loopback"
# The tags page links each tag's tarball and zip; uscan must take the
# newest tarball for the next upstream version.
watch=$out/watch
next=$upstream.1
mkdir -p "$watch/www/zubo-project/zubo" "$watch/src"
for tag in "v$next" "v$upstream"; do
  printf '<a class="Link--muted" href="/zubo-project/zubo/archive/refs/tags/%s.%s">%s</a>\n' \
    "$tag" zip "$tag" "$tag" tar.gz "$tag"
done >"$watch/www/zubo-project/zubo/tags"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$watch/www" >"$watch/server.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^Serving HTTP on 127.0.0.1 port \([0-9]*\).*/\1/p' "$watch/server.log")
  [ -z "$port" ] || break
  sleep 0.1
done
[ -n "$port" ] || fail "the loopback server for debian/watch did not start: $(cat "$watch/server.log")"
cp -r debian "$watch/src/"
sed -i "s|https://github.com/|http://127.0.0.1:$port/|" "$watch/src/debian/watch"
(cd "$watch/src" && uscan --no-conf --report) >"$watch/uscan.log" 2>&1 || true
kill "$server"
grep -q "^Newest version of zubo on remote site is $next, local version is $upstream\$" "$watch/uscan.log" ||
  fail "uscan did not find v$next's tarball: $(cat "$watch/uscan.log")"
echo "   uscan: $(grep '^Newest' "$watch/uscan.log")"

echo "== the chroot, and the builds in it"
# mmdebstrap's user, its work directory and the builds' results.
as_user=()
mode=unshare
if [ "$(id -u)" -eq 0 ]; then
  if ! id zubo-build >/dev/null 2>&1; then
    useradd --system --add-subids-for-system --home-dir /nonexistent --no-create-home \
      --shell /usr/sbin/nologin zubo-build
  fi
  as_user=(setpriv --reuid=zubo-build --regid=zubo-build --clear-groups)
  if ! "${as_user[@]}" unshare --map-root-user --map-auto true 2>/dev/null; then
    echo "   no user namespace for zubo-build: mmdebstrap runs in root mode"
    as_user=()
    mode=root
  fi
fi
# What mmdebstrap's hooks read and write, in a directory of mmdebstrap's
# user outside the checkout, as tools/emulator-test.sh does for foot: that
# user may have no way into the checkout (a clone under a mktemp -d, say).
# The Debian source tree and debian-buildd.sh are copied in, mmdebstrap
# starts there (it looks at its working directory) and works in its tmp/,
# with the caller's environment otherwise; the builds' results come out
# to its results/ and are copied to $out/results. The directory goes on
# the way out.
stage=$(mktemp -d "${TMPDIR:-/tmp}/zubo-debian.XXXXXX")
trap 'kill "$server" 2>/dev/null || true; rm -rf "$stage"' EXIT
chmod 0755 "$stage"
mkdir "$stage/tmp" "$stage/results"
cp -a "$source" "$stage/source"
cp tools/debian-buildd.sh "$stage/"
[ ${#as_user[@]} -eq 0 ] || chown -R zubo-build: "$stage"
# The cross toolchains, and the C and C++ libraries of each architecture
# as packages of it, which dpkg-shlibdeps reads for the Depends.
chroot_packages=
for cross in "${cross_architectures[@]}"; do
  chroot_packages+="crossbuild-essential-$cross,libc6-dev:$cross,libstdc++6:$cross,"
done
architectures=$(IFS=,; echo "$arch,${cross_architectures[*]}")
build_dependencies="cd /build/source && apt-get build-dep -qq -y ./zubo-$upstream >/dev/null"
for cross in "${cross_architectures[@]}"; do
  build_dependencies+=" && apt-get build-dep -qq -y -a $cross -P cross,nocheck ./zubo-$upstream >/dev/null"
done
# The builds: the user builder, no network (a network namespace of their
# own), a plain environment.
builds="unshare --net chroot \"\$1\" setpriv --reuid=builder --regid=builder --init-groups \
env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/build LC_ALL=C.UTF-8 \
sh /build/debian-buildd.sh $upstream $version $jobs ${cross_architectures[*]}"
start=$(date +%s)
# shellcheck disable=SC2016 # "$1" is the chroot's path, which mmdebstrap hands each hook
"${as_user[@]}" env -C "$stage" TMPDIR="$stage/tmp" HOME="$stage/tmp" \
  mmdebstrap --mode=$mode --variant=buildd \
  --architectures="$architectures" --include="${chroot_packages%,}" \
  --customize-hook='chroot "$1" sh -c "useradd --home-dir /build --create-home --shell /bin/sh builder && mkdir /build/source"' \
  --customize-hook="sync-in $stage/source /build/source" \
  --customize-hook="copy-in $stage/debian-buildd.sh /build" \
  --customize-hook="chroot \"\$1\" env DEBIAN_FRONTEND=noninteractive sh -c '$build_dependencies'" \
  --customize-hook='chroot "$1" chown -R builder:builder /build' \
  --customize-hook="$builds" \
  --customize-hook="sync-out /build/out $stage/results" \
  "$suite" /dev/null "deb $mirror $suite main" >"$out/mmdebstrap.log" 2>&1 ||
  { tail -40 "$out/mmdebstrap.log"; fail "mmdebstrap: see $out/mmdebstrap.log"; }
cp -a "$stage/results" "$out/results"
echo "   the chroot and its $((2 + ${#cross_architectures[@]})) builds: $(($(date +%s) - start)) s"

results=$out/results
[ "$(cat "$results/interfaces")" = "lo:" ] ||
  fail "the builds had network interfaces beyond the loopback: $(cat "$results/interfaces")"
[ "$(cat "$results/user")" = builder ] || fail "the builds ran as $(cat "$results/user"), not as builder"
echo "   the builds ran as the user builder, with the loopback alone for a network"
for build in native binnmu "${cross_architectures[@]}"; do
  [ -f "$results/$build.status" ] || fail "the $build build did not run: see $out/mmdebstrap.log"
  [ "$(cat "$results/$build.status")" -eq 0 ] ||
    { tail -60 "$results/$build.log"; fail "the $build build failed: see $results/$build.log"; }
done
for build in native binnmu; do
  grep -q '^100% tests passed' "$results/$build.log" || fail "the $build build ran no tests: see $results/$build.log"
  echo "   $build: $(grep '^100% tests passed' "$results/$build.log")"
done

# deb BUILD ARCH [VERSION]: the path of the build's zubo package.
deb() { echo "$results/$1/zubo_${3:-$version}_$2.deb"; }
[ "$(dpkg-deb -f "$(deb binnmu "$arch" "$version+b1")" Version)" = "$version+b1" ] ||
  fail "the binNMU's package is not version $version+b1"
[ "$(dpkg-deb -f "$(deb binnmu "$arch" "$version+b1")" Source)" = "zubo ($version)" ] ||
  fail "the binNMU's package does not name its source version $version"

echo "== lintian"
# No error and no warning. The tags that remain are known and each has
# its reason; a new one fails until it is understood:
#   initial-upload-closes-no-bugs: the first entry closes the ITP bug
#     once it is filed; its number is not known before.
#   spelling-error-in-binary hexidecimal: the usage screen's text is the
#     program's own and is shown as written.
changes=("$results/native/zubo_${version}_$arch.changes" "$results/binnmu/zubo_${version}+b1_$arch.changes")
for cross in "${cross_architectures[@]}"; do
  changes+=("$results/$cross/zubo_${version}_$cross.changes")
done
lintian --fail-on error,warning --display-info --pedantic --suppress-tags initial-upload-closes-no-bugs \
  "${changes[@]}" 2>/dev/null | tee "$out/lintian.log" || fail "lintian reports an error or a warning on the packages"
unknown=$(grep -v -e '^I: zubo: spelling-error-in-binary hexidecimal hexadecimal \[usr/bin/zubo\]$' \
                  "$out/lintian.log" || true)
[ -z "$unknown" ] || fail "lintian reports tags not accounted for:
$unknown"

echo "== hardening, the build logs' flags, and the C library"
# Control-flow protection is not among the flags that Debian 12's
# dpkg-buildflags gives; the stack clash check, which reads x86's
# disassembly and finds nothing to say (unknown) elsewhere, does not fail
# hardening-check. blhc reads the compiler's lines of each log; the
# progress lines of CMake's makefiles are no compiler line (the command
# follows in a verbose build, out of order when the build is parallel).
for build in native binnmu "${cross_architectures[@]}"; do
  build_arch=$arch build_version=$version
  [ "$build" = native ] || [ "$build" = binnmu ] || build_arch=$build
  [ "$build" != binnmu ] || build_version=$version+b1
  root=$out/root-$build
  rm -rf "$root"
  dpkg-deb -x "$(deb "$build" "$build_arch" "$build_version")" "$root"
  hardening-check --nocfprotection "$root/usr/bin/zubo" >"$out/hardening-$build.log" 2>&1 ||
    { cat "$out/hardening-$build.log"; fail "hardening-check on the $build package's zubo"; }
  # blhc anchors the pattern at both ends of the line.
  blhc --bindnow --ignore-line '\[\s*\d+%\] (Building CXX object|Linking CXX (executable|static library)) .*' \
    "$results/$build.log" || fail "blhc on $results/$build.log"
  echo "   $build ($build_arch): hardening-check and blhc pass"
done
bash tools/check-libc.sh "$out/root-native/usr/bin/zubo"

echo "== reprotest: the same packages from two varied builds, with the tests"
# Every variation but the user: the environment, the build path, the
# host and domain names, the kernel's name, the number of CPUs, the time
# (faketime), the locale, the time zone, the umask, the home, the file
# order (disorderfs) and ASLR. A second user would need sudo and a login
# of its own on this machine; the chroot's builds are the unprivileged
# builder's already.
start=$(date +%s)
reprotest --store-dir="$out/reprotest" --min-cpus="$jobs" --vary=-user_group \
  "$results/native/zubo_$version.dsc" -- null >"$out/reprotest.log" 2>&1 ||
  { tail -60 "$out/reprotest.log"; fail "reprotest: see $out/reprotest.log"; }
echo "   $(grep -m1 -i 'reproduc' "$out/reprotest.log"); $(($(date +%s) - start)) s"
# reprotest's builds ran on this machine, the chroot's in the chroot: the
# same packages all the same.
(cd "$results/native" && sha256sum --quiet -c "$out/reprotest/SHA256SUMS") ||
  fail "the chroot's packages differ from reprotest's ($out/reprotest/SHA256SUMS)"
echo "   the chroot's packages are reprotest's, byte for byte"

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
"${as_root[@]}" autopkgtest "$results/native/zubo_${version}_$arch.changes" -- null || status=$?
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -qq purge -y zubo >/dev/null ||
  fail "apt-get purge zubo after the autopkgtest"
[ "$status" -eq 0 ] || fail "autopkgtest ended with $status"
