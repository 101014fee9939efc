#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Runs the whole program on the in-memory screen and files.
namespace testing_zubo {

inline constexpr std::string_view FileName = "DATA.BIN";

// A blank screen of the given width and 25 rows, the arguments, the file
// DATA.BIN with these bytes, and the key script.
void Prepare(std::initializer_list<std::string_view> arguments, std::string_view fileBytes = {},
             int columns = 80, std::initializer_list<int> keys = {});

// Runs what Prepare set up; returns the exit code.
int Run();

// Prepare, then Run.
int RunZubo(std::initializer_list<std::string_view> arguments, std::string_view fileBytes = {},
            int columns = 80, std::initializer_list<int> keys = {});

// Bytes 0, 1, 2, ... (mod 256), count of them.
std::string CountingBytes(int count);

// The transcript from its first row, one string a row, trailing blanks cut.
std::string Transcript();

}  // namespace testing_zubo
