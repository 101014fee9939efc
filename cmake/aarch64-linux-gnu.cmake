# Cross-builds zubo for Linux on aarch64 (Debian's arm64) with Debian's cross
# compiler (g++-aarch64-linux-gnu):
#   cmake -S . -B build-cross/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# ctest runs the cross-built tests under qemu-user (package qemu-user), with
# the cross compiler's C library as the emulated machine's root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(ZUBO_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${ZUBO_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZUBO_CROSS_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${ZUBO_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The package's architecture, as Debian names it.
set(ZUBO_DEBIAN_ARCHITECTURE arm64)

find_program(ZUBO_QEMU qemu-aarch64)
if(ZUBO_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZUBO_QEMU} -L /usr/${ZUBO_CROSS_TRIPLET})
endif()
