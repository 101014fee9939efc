# Cross-builds zubo.exe for 64-bit Windows with Debian's MinGW-w64
# (g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The posix thread model, not Debian's default win32 one, because
# GoogleTest needs std::mutex and std::thread; zubo itself uses neither.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZUBO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZUBO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZUBO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZUBO_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZUBO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ run-times and winpthreads linked in: the program needs no
# DLL beyond the system's own (KERNEL32 and msvcrt).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# A Release zubo.exe without its symbols and debug sections, as it ships.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# ctest runs the cross-built tests under Wine.
find_program(ZUBO_WINE wine)
if(ZUBO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZUBO_WINE})
endif()
