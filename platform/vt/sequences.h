#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/vt/cursor.h"

// The sequences a terminal's console sends, and nothing else: cursor moves,
// erase to the end of the row, and the cursor query. None changes the
// terminal's modes, colours, title or screen.
namespace vt {

// ESC [ n A, ESC [ n B and ESC [ n G: the rows as moves relative to the
// cursor, so that the screen is right even where the row the cursor had
// at start was not known, then the column.
inline constexpr std::size_t MaxMoveSequence = 32;
std::size_t MoveSequence(const Cursor& cursor, int column, int row, std::span<char, MaxMoveSequence> out);

// Blanks from the cursor to the end of its row.
inline constexpr std::string_view ClearToEndSequence = "\x1b[K";

// Asks where the cursor is; the terminal answers ESC [ row ; column R.
inline constexpr std::string_view CursorQuerySequence = "\x1b[6n";

}  // namespace vt
