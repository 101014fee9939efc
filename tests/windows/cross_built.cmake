# The Windows build's own tests, cross-built with it and run under Wine by
# ctest (the toolchain's emulator).

# GoogleTest from Debian's sources (package googletest), built with the
# cross compiler; its own code is not held to the project's warnings.
set(ZUBO_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, for the cross compiler")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${ZUBO_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL)
set_target_properties(gtest gtest_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)

# Each binary is one test for ctest, which runs it under Wine (the
# toolchain's emulator): a Wine start per case would cost minutes.

# The program's own code against the in-memory screen and files, as in
# the Linux build.
add_executable(zubo_tests ../translate_test.cpp ../dump_test.cpp ../driver_test.cpp ../run_program.cpp)
target_link_libraries(zubo_tests PRIVATE zubo_driver zubo_doubles zubo_windows_core zubo_warnings gtest_main)
target_include_directories(zubo_tests PRIVATE ${PROJECT_SOURCE_DIR})
add_test(NAME windows.unit COMMAND zubo_tests)

# The pure terminal core, and what the Windows console and files do with
# the system's records, names and error numbers.
add_executable(zubo_core_tests ../vt_test.cpp ../runtime_test.cpp windows_test.cpp)
target_link_libraries(zubo_core_tests PRIVATE zubo_vt zubo_runtime_core zubo_windows_core zubo_warnings gtest_main)
add_test(NAME windows.core COMMAND zubo_core_tests)
