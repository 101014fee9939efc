#pragma once

#include <array>
#include <cstdint>

// The program's entry: the banner, the choice between the usage screen and
// a dump, the switches, and the exit code.
namespace driver {

// The switches are kept cut to this many characters before they are
// compared.
inline constexpr int KeptArgumentLength = 64;

struct ShortString {
  std::array<char, KeptArgumentLength> chars;
  int length;
};

// Runs the whole program; ends it through files::Terminate.
[[noreturn]] void Main();

// Raises the letters a to z among the first length characters; every
// other code, the letters of code page 437 above 127 included, stays.
void UpperCaseInPlace(ShortString& text, int length);

}  // namespace driver
