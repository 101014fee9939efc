/*
 * Steps a 1-based cursor through a window one code at a time and reports each step as an Effect.
 * Write and NewLine settle the column, then share Feed for the row. For a run of glyphs, PlainRun
 * gives the count that Advance can add in one step. Resize and Place clamp the position, which the
 * room calculation relies on.
 */
#include "platform/vt/cursor.h"

namespace vt {

namespace {

// Leaves the column to the caller; on the bottom row the cursor does not move.
Effect Feed(Cursor& cursor, Effect down, Effect scroll) {
  if (cursor.row < cursor.rows) {
    ++cursor.row;
    return down;
  }
  return scroll;
}

int Clamp(int value, int low, int high) { return value < low ? low : (value > high ? high : value); }
}  // namespace

Effect Write(Cursor& cursor, std::uint8_t code) {
  switch (code) {
    case Bell:
      return Effect::Beep;
    case Backspace:
      if (cursor.column == 1) return Effect::None;
      --cursor.column;
      return Effect::Back;
    case LineFeed:
      return Feed(cursor, Effect::Down, Effect::Scroll);
    case CarriageReturn:
      cursor.column = 1;
      return Effect::Return;
    default:
      // Terminals hold the cursor on the last column after a write there
      // and wrap only with the next glyph; the console moves on at once.
      if (cursor.column < cursor.columns) {
        ++cursor.column;
        return Effect::Cell;
      }
      cursor.column = 1;
      return Feed(cursor, Effect::CellWrap, Effect::CellWrapScroll);
  }
}

Effect NewLine(Cursor& cursor) {
  cursor.column = 1;
  return Feed(cursor, Effect::Down, Effect::Scroll);
}

std::size_t PlainRun(const Cursor& cursor, std::string_view text) {
  const std::size_t room = RoomBeforeLastColumn(cursor);
  // With 80 columns and the cursor at 78, at most 2 codes count, ending on column 80 unwrapped.
  const std::size_t limit = text.size() < room ? text.size() : room;
  std::size_t count = 0;
  while (count < limit && !ActsAsControl(static_cast<std::uint8_t>(text[count]))) ++count;
  return count;
}

std::size_t RoomBeforeLastColumn(const Cursor& cursor) { return static_cast<std::size_t>(cursor.columns - cursor.column); }

// Unchecked: more cells than RoomBeforeLastColumn would put the column outside the window.
void Advance(Cursor& cursor, std::size_t cells) { cursor.column += static_cast<int>(cells); }

void Resize(Cursor& cursor, int columns, int rows) {
  cursor.columns = columns < 1 ? 1 : columns;
  cursor.rows = rows < 1 ? 1 : rows;
  // Must follow the size update, since Place clamps against the new limits.
  Place(cursor, cursor.column, cursor.row);
}

void Place(Cursor& cursor, int column, int row) {
  cursor.column = Clamp(column, 1, cursor.columns);
  cursor.row = Clamp(row, 1, cursor.rows);
}

bool Inside(const Cursor& cursor, int column, int row) {
  return column >= 1 && column <= cursor.columns && row >= 1 && row <= cursor.rows;
}

int DisplayModeFor(int columns) { return columns >= 80 ? 3 : 1; }

}  // namespace vt
