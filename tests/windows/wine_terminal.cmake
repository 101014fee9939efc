# In the Linux build: zubo.exe, cross-built in another build directory,
# under Wine in the terminal emulator.

# zubo.exe under Wine in the same terminal emulator as the Linux tests,
# each screen beside the Linux zubo's on the same input.
find_program(ZUBO_WINE wine REQUIRED)
# A Wine prefix of the tests' own, made by tools/windows-test.sh, unless
# WINEPREFIX names another when the tests run.
set(ZUBO_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix for the tests")
add_executable(zubo_wine_terminal_tests wine_terminal_test.cpp)
target_link_libraries(zubo_wine_terminal_tests PRIVATE zubo_pty_harness zubo_warnings GTest::gtest_main)
target_compile_definitions(zubo_wine_terminal_tests PRIVATE
                           ZUBO_WINDOWS_EXE="${ZUBO_WINDOWS_EXE}" ZUBO_WINE="${ZUBO_WINE}"
                           ZUBO_WINEPREFIX="${ZUBO_WINEPREFIX}" ZUBO_SAMPLES="${PROJECT_SOURCE_DIR}/samples")
add_dependencies(zubo_wine_terminal_tests zubo)
gtest_discover_tests(zubo_wine_terminal_tests TEST_PREFIX wine. PROPERTIES TIMEOUT 300)
