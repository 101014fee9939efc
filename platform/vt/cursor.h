#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The console's window and its cursor, as the program sees them: what each
// code does to the cursor and where MoveCursor may go. The terminal, the
// Windows console and the in-memory screen all follow this one model.
namespace vt {

// Both 1-based; the cursor is always inside the window.
struct Cursor {
  int column = 1;
  int row = 1;
  int columns = 80;
  int rows = 25;
};

// A terminal that reports no size is taken for the PC's own screen.
inline constexpr int DefaultColumns = 80;
inline constexpr int DefaultRows = 25;

inline constexpr std::uint8_t Bell = 7;
inline constexpr std::uint8_t Backspace = 8;
inline constexpr std::uint8_t LineFeed = 10;
inline constexpr std::uint8_t CarriageReturn = 13;

// The codes that act on the cursor rather than fill a cell.
constexpr bool ActsAsControl(std::uint8_t code) {
  return code == Bell || code == Backspace || code == LineFeed || code == CarriageReturn;
}

// What one code did.
enum class Effect : std::uint8_t {
  Beep,           // code 7: the cursor stays
  Back,           // code 8: one column left
  None,           // code 8 at the left edge: nothing at all
  Down,           // code 10: one row down
  Scroll,         // code 10 on the bottom row: the window scrolls up a row
  Return,         // code 13: to the left edge
  Cell,           // a glyph in the cell, the cursor one column right
  CellWrap,       // a glyph in the last column: to the next row's start at once
  CellWrapScroll, // the same on the bottom row, which scrolls
};

// Moves the cursor as code does; the cell a glyph fills is where the
// cursor stood before the call.
Effect Write(Cursor& cursor, std::uint8_t code);

// The line's end, CR then LF: to the row's start and a row down, or the
// window scrolls. The line feed's effect, Down or Scroll.
Effect NewLine(Cursor& cursor);

// Whether an effect scrolled the window to keep the cursor on the bottom row.
constexpr bool Scrolls(Effect effect) { return effect == Effect::Scroll || effect == Effect::CellWrapScroll; }

// How many cells a run of glyphs may fill to the cursor's right without
// reaching the last column, whose glyph wraps: Advance takes such a run
// at once, with no code's step of its own.
std::size_t RoomBeforeLastColumn(const Cursor& cursor);

// How many codes at the front of text such a run takes: glyphs up to the
// first code that acts as a control, within RoomBeforeLastColumn.
std::size_t PlainRun(const Cursor& cursor, std::string_view text);
void Advance(Cursor& cursor, std::size_t cells);

// A new window size (at least one cell each way); the cursor stays
// inside it.
void Resize(Cursor& cursor, int columns, int rows);

// Puts the cursor at a position, brought inside the window.
void Place(Cursor& cursor, int column, int row);

// Whether MoveCursor may go there: a position outside the window is
// ignored and the cursor stays.
bool Inside(const Cursor& cursor, int column, int row);

// The PC video mode number for a window this wide: 3 (80-column text)
// for 80 columns or more, 1 (40-column text) below.
int DisplayModeFor(int columns);

}  // namespace vt
