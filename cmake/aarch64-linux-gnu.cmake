# Cross-builds zubo for Linux on aarch64 (Debian's arm64) with Debian's cross
# compiler (g++-aarch64-linux-gnu):
#   cmake -S . -B build-cross/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZUBO_CROSS_TRIPLET aarch64-linux-gnu)
set(ZUBO_DEBIAN_ARCHITECTURE arm64)
set(ZUBO_QEMU_NAME qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
