# Cross-builds zubo for Linux on riscv64 (Debian's riscv64) with Debian's cross
# compiler (g++-riscv64-linux-gnu):
#   cmake -S . -B build-cross/riscv64 -DCMAKE_TOOLCHAIN_FILE=cmake/riscv64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(ZUBO_CROSS_TRIPLET riscv64-linux-gnu)
set(ZUBO_DEBIAN_ARCHITECTURE riscv64)
set(ZUBO_QEMU_NAME qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
