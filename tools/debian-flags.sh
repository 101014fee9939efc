# shellcheck shell=bash
# Sourced by the scripts in tools/: debian_flags ARCH sets the array
# debian_flags to the variables with which CMake's first configure of a
# build tree takes Debian's build flags with every hardening feature on
# (dpkg-buildflags, DEB_BUILD_MAINT_OPTIONS=hardening=+all) for Debian's
# architecture ARCH (this machine's: dpkg --print-architecture):
#   debian_flags arm64 && env "${debian_flags[@]}" cmake -S . -B build
# CMake reads no CPPFLAGS, so the preprocessor's flags (_FORTIFY_SOURCE)
# go into CXXFLAGS, as debhelper does. The flags map the current directory
# to "." in the debug information: call it from the source tree. Needs
# dpkg-dev.
debian_flags() {
  local query=(env DEB_BUILD_MAINT_OPTIONS=hardening=+all "DEB_HOST_ARCH=$1")
  local cppflags cxxflags ldflags
  cppflags=$("${query[@]}" dpkg-buildflags --get CPPFLAGS)
  cxxflags=$("${query[@]}" dpkg-buildflags --get CXXFLAGS)
  ldflags=$("${query[@]}" dpkg-buildflags --get LDFLAGS)
  # shellcheck disable=SC2034 # for the caller
  debian_flags=("CXXFLAGS=$cppflags $cxxflags" "LDFLAGS=$ldflags")
}
