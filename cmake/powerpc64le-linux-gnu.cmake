# Cross-builds zubo for Linux on ppc64le (Debian's ppc64el) with Debian's cross
# compiler (g++-powerpc64le-linux-gnu):
#   cmake -S . -B build-cross/ppc64el -DCMAKE_TOOLCHAIN_FILE=cmake/powerpc64le-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(ZUBO_CROSS_TRIPLET powerpc64le-linux-gnu)
set(ZUBO_DEBIAN_ARCHITECTURE ppc64el)
set(ZUBO_QEMU_NAME qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
