# Cross-builds zubo for Linux on s390x (Debian's s390x) with Debian's cross
# compiler (g++-s390x-linux-gnu):
#   cmake -S . -B build-cross/s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(ZUBO_CROSS_TRIPLET s390x-linux-gnu)
set(ZUBO_DEBIAN_ARCHITECTURE s390x)
set(ZUBO_QEMU_NAME qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
