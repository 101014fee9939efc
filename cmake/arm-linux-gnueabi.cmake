# Cross-builds zubo for Linux on 32-bit ARM with software floating point
# (Debian's armel) with Debian's cross compiler (g++-arm-linux-gnueabi):
#   cmake -S . -B build-cross/armel -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabi.cmake
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ZUBO_CROSS_TRIPLET arm-linux-gnueabi)
set(ZUBO_DEBIAN_ARCHITECTURE armel)
set(ZUBO_QEMU_NAME qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
