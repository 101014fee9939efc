/*
 * Plays the console in memory: what is written lands in a grid of cells and in a log of raw bytes,
 * and keys come from a script given beforehand. All of it shares one static state, whose sizes are
 * zero until Reset sets them, so Reset comes first. A write goes through Put byte by byte and then
 * counts toward a scripted break, which ends the program through files::Terminate.
 */
#include <array>
#include <cstdint>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/screen.h"

namespace screen {

namespace {

// Rows live in a ring long enough for every test's transcript; the window
// is its last rows.
constexpr int HistoryRows = 4096;
constexpr int MaxScript = 4096;
constexpr int BreakExitCode = 255;

struct ScreenState {
  std::array<std::array<char, MaxColumns>, HistoryRows> cells;
  int columns;
  int rows;
  int top;  // history index of the window's first row
  int column;
  int row;
  int beeps;
  std::array<char, MaxOutputBytes> output;
  int outputLength;
  bool stopped;
  std::array<int, MaxScript> script;
  int scriptLength;
  int scriptNext;   // next key to read
  int typedUpTo;    // keys before this index have been typed
  int writesUntilBreak;  // 0: no break pending
  bool breakNow;
};

ScreenState state;

// Rows count from 1. With top at 4090, row 10 is history index 4099, which the ring keeps at 3.
std::array<char, MaxColumns>& Cells(int row) { return state.cells[(state.top + row - 1) % HistoryRows]; }

void LineFeed() {
  if (state.row < state.rows) {
    ++state.row;
    return;
  }
  // Scrolling moves the window, not the text. The row that comes in is blanked because, once the
  // ring has gone round, it still holds an old line.
  ++state.top;
  Cells(state.rows).fill(' ');
}

void Put(std::uint8_t code) {
  // The log takes control codes as well; once it is full, further bytes still reach the cells.
  if (state.outputLength < MaxOutputBytes) state.output[state.outputLength++] = static_cast<char>(code);
  switch (code) {
    case 7: ++state.beeps; return;
    case 8: if (state.column > 1) --state.column; return;
    case 10: LineFeed(); return;
    case 13: state.column = 1; return;
    default: break;
  }
  Cells(state.row)[state.column - 1] = code == 0 ? ' ' : static_cast<char>(code);
  // The wrap comes with the character in the last column, not with the one after it, so a line
  // feed after a full row leaves an empty row.
  if (++state.column > state.columns) {
    state.column = 1;
    LineFeed();
  }
}

void TypeUpToMark() {
  while (state.typedUpTo < state.scriptLength && state.script[state.typedUpTo] != NextWait) ++state.typedUpTo;
}

// The user types the keys that follow the next mark.
void TypeNextBatch() {
  // Steps over the mark that ended the last batch; otherwise TypeUpToMark would stop there again.
  if (state.typedUpTo < state.scriptLength) ++state.typedUpTo;
  TypeUpToMark();
}

std::string Text(const std::array<char, MaxColumns>& cells) {
  std::string text(cells.data(), static_cast<std::size_t>(state.columns));
  // For a blank row the search gives npos, and adding 1 wraps to 0, so the whole text goes.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void SkipMarks() {
  while (state.scriptNext < state.typedUpTo && state.script[state.scriptNext] == NextWait) ++state.scriptNext;
}

bool Waiting() {
  SkipMarks();
  return state.scriptNext < state.typedUpTo;
}

// Writes through Put, not ConsoleWrite, so that its own output does not count as a write.
[[noreturn]] void Break() {
  state.breakNow = false;
  state.writesUntilBreak = 0;
  state.scriptNext = state.typedUpTo = state.scriptLength;
  for (char c : std::string_view("^C")) Put(static_cast<std::uint8_t>(c));
  Put(13);
  Put(10);
  files::Terminate(BreakExitCode);
}

// After BreakAfterWrites(2) the first write leaves 1, and the second breaks once its text is on
// the screen.
void AfterWrite() {
  if (state.writesUntilBreak > 0 && --state.writesUntilBreak == 0) state.breakNow = true;
  if (state.breakNow) Break();
}

}  // namespace

void Reset(int columns, int rows) {
  state.columns = columns < 1 ? 1 : (columns > MaxColumns ? MaxColumns : columns);
  state.rows = rows < 1 ? 1 : (rows > MaxRows ? MaxRows : rows);
  for (auto& row : state.cells) row.fill(' ');
  state.top = 0;
  state.column = 1;
  state.row = 1;
  state.beeps = 0;
  state.outputLength = 0;
  state.stopped = false;
  state.scriptLength = state.scriptNext = state.typedUpTo = 0;
  state.writesUntilBreak = 0;
  state.breakNow = false;
}

void ScriptKeys(std::initializer_list<int> keys) { ScriptKeys(std::span<const int>(keys.begin(), keys.size())); }

void ScriptKeys(std::span<const int> keys) {
  state.scriptLength = state.scriptNext = 0;
  for (int key : keys) {
    if (state.scriptLength < MaxScript) state.script[state.scriptLength++] = key;
  }
  state.typedUpTo = 0;
  TypeUpToMark();
}

void BreakAfterWrites(int writes) { state.writesUntilBreak = writes; }

std::string Row(int row) {
  if (row < 1 || row > state.rows) return {};
  return Text(Cells(row));
}

int LineCount() { return state.top + state.rows; }

std::string Line(int index) {
  // The ring has overwritten lines older than the last 4096: with a LineCount of 5025, index 929
  // is the oldest left.
  if (index < 0 || index >= LineCount() || index < LineCount() - HistoryRows) return {};
  return Text(state.cells[index % HistoryRows]);
}

std::string Output() { return {state.output.data(), static_cast<std::size_t>(state.outputLength)}; }

int Columns() { return state.columns; }
int Rows() { return state.rows; }
int CursorColumn() { return state.column; }
int CursorRowNow() { return state.row; }
int Beeps() { return state.beeps; }
bool Stopped() { return state.stopped; }
int KeysLeft() {
  int left = 0;
  for (int i = state.scriptNext; i < state.scriptLength; ++i) left += state.script[i] != NextWait;
  return left;
}

}  // namespace screen

namespace console {

void StartConsole() {}

void StopConsole() { screen::state.stopped = true; }

void ConsoleWrite(std::string_view text) {
  for (char c : text) screen::Put(static_cast<std::uint8_t>(c));
  screen::AfterWrite();
}

void ConsoleNewLine() { ConsoleWrite("\r\n"); }

int CursorRow() { return screen::state.row; }

void MoveCursor(int column, int row) {
  if (column < 1 || column > screen::state.columns || row < 1 || row > screen::state.rows) return;
  screen::state.column = column;
  screen::state.row = row;
}

// Neither moves the cursor nor adds to the output log.
void ClearToLineEnd() {
  auto& cells = screen::Cells(screen::state.row);
  for (int c = screen::state.column; c <= screen::state.columns; ++c) cells[c - 1] = ' ';
}

// For a script of a key, a mark and a second key, the first call returns the first key, the next
// call types the second and returns it, and a third breaks, so that a program waiting beyond its
// script ends rather than hangs.
int WaitKey() {
  if (!screen::Waiting()) screen::TypeNextBatch();
  if (!screen::Waiting()) screen::Break();
  const int key = screen::state.script[screen::state.scriptNext++];
  if (screen::state.breakNow) screen::Break();
  return key;
}

bool KeyWaiting() { return screen::Waiting(); }

int DisplayMode() { return screen::state.columns >= 80 ? 3 : 1; }

}  // namespace console
