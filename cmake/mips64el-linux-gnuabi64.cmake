# Cross-builds zubo for Linux on mips64el (Debian's mips64el) with Debian's cross
# compiler (g++-mips64el-linux-gnuabi64):
#   cmake -S . -B build-cross/mips64el -DCMAKE_TOOLCHAIN_FILE=cmake/mips64el-linux-gnuabi64.cmake
set(CMAKE_SYSTEM_PROCESSOR mips64el)
set(ZUBO_CROSS_TRIPLET mips64el-linux-gnuabi64)
set(ZUBO_DEBIAN_ARCHITECTURE mips64el)
set(ZUBO_QEMU_NAME qemu-mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
