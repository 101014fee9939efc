# Cross-builds zubo for Linux on 32-bit ARM with hardware floating point
# (Debian's armhf) with Debian's cross compiler (g++-arm-linux-gnueabihf):
#   cmake -S . -B build-cross/armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ZUBO_CROSS_TRIPLET arm-linux-gnueabihf)
set(ZUBO_DEBIAN_ARCHITECTURE armhf)
set(ZUBO_QEMU_NAME qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
