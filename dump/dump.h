#pragma once

#include <cstdint>

// The dump: sixteen bytes a line, each line labelled with the offset of its
// first byte, every byte shown as two hexadecimal digits and again as a
// character in the text column.
//
//   000000A0:  41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50   ABCDEFGHIJKLMNOP
//   ^ 1      ^ 9  ^ 12 (byte i at 12 + 3 (i - 1))          ^ 60  ^ 62 .. 77
namespace dump {

inline constexpr int BytesPerLine = 16;
inline constexpr int TextColumn = 62;

// Reads the open file to its end through the translation table and shows
// it, pausing after every screenful; closes the file. Does not return when
// the user ends the program at a pause.
void DumpFile();

// One two-character piece: the digits of value div 16 and value mod 16.
void WriteHexByte(std::uint8_t value);

// The line's offset as eight digits, written as two four-character pieces.
void WriteAddress();

// The label: the offset, ":" and two spaces.
void StartLine();

// The pager's reset of the page's line counter after a pause.
void ResetLineCount();

}  // namespace dump
