#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The code page 437 glyphs: what every code the console shows looks like,
// and the bytes that draw it on a terminal.
namespace vt {

// The Unicode code point of the code's glyph. Code 0 is the blank cell
// (U+0020); the codes below 32 and 127 are the PC's graphic glyphs, never
// controls.
char32_t CodePoint(std::uint8_t code);

// The glyph in UTF-8: one to three bytes.
std::string_view Utf8Glyph(std::uint8_t code);

// On a terminal whose character set is not UTF-8 the drawing of code page
// 437 cannot be known: printable ASCII (32 to 126) stands for itself,
// code 0 for the blank it is, and every other code is shown as '.'.
char StandIn(std::uint8_t code);

// Copies codes to out while they are printable ASCII (32 to 126), which is
// drawn as its own byte in UTF-8 and outside it alike; returns whether
// all of them were, and so are out's glyphs. Inline, since the console
// asks it of nearly every piece it writes.
inline bool CopyIfDrawnAsItself(std::string_view codes, char* out) {
  for (char code : codes) {
    if (code < 32 || code > 126) return false;
    *out++ = code;
  }
  return true;
}

// The longest glyph in UTF-8.
inline constexpr std::size_t MaxGlyphBytes = 3;

// A run of glyphs at the front of codes, at most cells of them, ended by
// the first code that acts as a control (ActsAsControl in cursor.h): the
// glyphs go into out, which holds at least MaxGlyphBytes bytes a cell and
// one more. The stand-ins where the terminal does not take UTF-8.
struct Run {
  std::size_t codes;  // codes taken, one cell each
  std::size_t bytes;  // bytes written
};
Run EncodeRun(std::string_view codes, std::size_t cells, bool utf8, char* out);

}  // namespace vt
