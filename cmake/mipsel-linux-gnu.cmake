# Cross-builds zubo for Linux on mipsel (Debian's mipsel) with Debian's cross
# compiler (g++-mipsel-linux-gnu):
#   cmake -S . -B build-cross/mipsel -DCMAKE_TOOLCHAIN_FILE=cmake/mipsel-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(ZUBO_CROSS_TRIPLET mipsel-linux-gnu)
set(ZUBO_DEBIAN_ARCHITECTURE mipsel)
set(ZUBO_QEMU_NAME qemu-mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
