#pragma once

#include <windows.h>

#include <cstdint>

// The Windows console's input records, turned into the PC's key codes. A
// function of one record, with no state: the console reads the records,
// and the consoles' core keeps the second half of an extended key.
namespace win {

enum class KeyKind : std::uint8_t {
  NoKey,     // a key going up, a modifier alone, or no key event at all
  Key,       // code is a code page 437 key code 0..255
  Extended,  // code is the PC scan code of an extended key
};

struct Key {
  KeyKind kind = KeyKind::NoKey;
  int code = 0;
  friend bool operator==(const Key&, const Key&) = default;
};

// What one input record gives. Mouse, focus, menu and resize records are
// no keys.
Key KeyFromRecord(const INPUT_RECORD& record);

// The code page 437 code whose glyph or control is the character, or -1
// when code page 437 has none.
int CodeFor(wchar_t character);

}  // namespace win
