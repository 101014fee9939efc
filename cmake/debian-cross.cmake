# What the toolchain files for Debian's Linux cross compilers share; each
# sets CMAKE_SYSTEM_PROCESSOR, ZUBO_CROSS_TRIPLET, ZUBO_DEBIAN_ARCHITECTURE
# (the package's architecture, as Debian names it) and ZUBO_QEMU_NAME, then
# includes this. ctest runs the cross-built tests under qemu-user (package
# qemu-user), with the cross compiler's C library as the emulated
# machine's root.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${ZUBO_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZUBO_CROSS_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${ZUBO_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(ZUBO_QEMU ${ZUBO_QEMU_NAME})
if(ZUBO_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZUBO_QEMU} -L /usr/${ZUBO_CROSS_TRIPLET})
endif()
