# Cross-builds zubo for Linux on 32-bit x86 (Debian's i386) with Debian's cross
# compiler (g++-i686-linux-gnu):
#   cmake -S . -B build-cross/i386 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZUBO_CROSS_TRIPLET i686-linux-gnu)
set(ZUBO_DEBIAN_ARCHITECTURE i386)
set(ZUBO_QEMU_NAME qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
