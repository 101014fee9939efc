#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

// The in-memory text screen behind console.h for the tests: a grid of cells
// with a cursor that keeps every row ever scrolled off, and a scripted
// keyboard. It follows the console's write rules exactly.
namespace screen {

inline constexpr int MaxColumns = 320;
inline constexpr int MaxRows = 120;

// Output keeps this many bytes; later ones reach the cells only.
inline constexpr int MaxOutputBytes = 1 << 16;

// In a key script: the keys after it are typed only once the program
// waits for a key with none waiting. Keys before the first mark are
// typed ahead, waiting from the start.
inline constexpr int NextWait = -1;

// A blank window, the cursor at its top left, no keys, no break.
void Reset(int columns, int rows = 25);

// Replaces the key script. When the program waits and the script has run
// out, the user presses the break key.
void ScriptKeys(std::initializer_list<int> keys);
void ScriptKeys(std::span<const int> keys);

// A break request raised at the end of the nth write from now (1 = next).
void BreakAfterWrites(int writes);

// A break request raised at the end of the write after which the output
// first ends with text (within the first MaxOutputBytes).
void BreakOnceShown(std::string_view text);

// A break request raised as the program next moves the cursor, before it
// moves: served where console.h says, not by the move.
void BreakAtNextCursorMove();

// Row 1..rows of the window, every cell as a code page 437 code (blank
// cells as spaces), trailing blanks cut.
std::string Row(int row);

// Every row written since Reset, those scrolled off included, in order.
int LineCount();
std::string Line(int index);

// Every byte written since Reset, as written (up to MaxOutputBytes).
std::string Output();

// The window's size as Reset clamped it.
int Columns();
int Rows();

int CursorColumn();
int CursorRowNow();
int Beeps();

// Whether the program handed the console back before it ended.
bool Stopped();

// How many keys the program has not read.
int KeysLeft();

}  // namespace screen
