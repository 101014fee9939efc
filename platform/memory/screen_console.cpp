#include <array>
#include <cstdint>

#include "platform/console.h"
#include "platform/console_rules.h"
#include "platform/files.h"
#include "platform/memory/screen.h"
#include "platform/vt/cursor.h"

namespace screen {

namespace {

// Rows live in a ring long enough for every test's transcript; the window
// is its last rows.
constexpr int HistoryRows = 4096;
constexpr int MaxScript = 4096;

struct ScreenState {
  std::array<std::array<char, MaxColumns>, HistoryRows> cells;
  vt::Cursor cursor;
  int top;  // history index of the window's first row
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

std::array<char, MaxColumns>& Cells(int row) { return state.cells[(state.top + row - 1) % HistoryRows]; }

// The cursor moves as the console's model says; the cells and the rows
// scrolled off are this screen's own.
void Put(std::uint8_t code) {
  if (state.outputLength < MaxOutputBytes) state.output[state.outputLength++] = static_cast<char>(code);
  const vt::Cursor before = state.cursor;
  const vt::Effect effect = vt::Write(state.cursor, code);
  if (effect == vt::Effect::Beep) ++state.beeps;
  if (effect == vt::Effect::Cell || effect == vt::Effect::CellWrap || effect == vt::Effect::CellWrapScroll) {
    Cells(before.row)[before.column - 1] = code == 0 ? ' ' : static_cast<char>(code);
  }
  if (vt::Scrolls(effect)) {
    ++state.top;
    Cells(state.cursor.rows).fill(' ');
  }
}

void TypeUpToMark() {
  while (state.typedUpTo < state.scriptLength && state.script[state.typedUpTo] != NextWait) ++state.typedUpTo;
}

// The user types the keys that follow the next mark.
void TypeNextBatch() {
  if (state.typedUpTo < state.scriptLength) ++state.typedUpTo;
  TypeUpToMark();
}

std::string Text(const std::array<char, MaxColumns>& cells) {
  std::string text(cells.data(), static_cast<std::size_t>(state.cursor.columns));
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

[[noreturn]] void Break() {
  state.breakNow = false;
  state.writesUntilBreak = 0;
  state.scriptNext = state.typedUpTo = state.scriptLength;
  for (char c : console::rules::BreakEcho) Put(static_cast<std::uint8_t>(c));
  files::Terminate(console::rules::BreakExitCode);
}

void AfterWrite() {
  if (state.writesUntilBreak > 0 && --state.writesUntilBreak == 0) state.breakNow = true;
  if (state.breakNow) Break();
}

}  // namespace

void Reset(int columns, int rows) {
  state.cursor = vt::Cursor{};
  vt::Resize(state.cursor, columns > MaxColumns ? MaxColumns : columns, rows > MaxRows ? MaxRows : rows);
  vt::Place(state.cursor, 1, 1);
  for (auto& row : state.cells) row.fill(' ');
  state.top = 0;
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
  if (row < 1 || row > state.cursor.rows) return {};
  return Text(Cells(row));
}

int LineCount() { return state.top + state.cursor.rows; }

std::string Line(int index) {
  if (index < 0 || index >= LineCount() || index < LineCount() - HistoryRows) return {};
  return Text(state.cells[index % HistoryRows]);
}

std::string Output() { return {state.output.data(), static_cast<std::size_t>(state.outputLength)}; }

int Columns() { return state.cursor.columns; }
int Rows() { return state.cursor.rows; }
int CursorColumn() { return state.cursor.column; }
int CursorRowNow() { return state.cursor.row; }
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

int CursorRow() { return screen::state.cursor.row; }

void MoveCursor(int column, int row) {
  if (vt::Inside(screen::state.cursor, column, row)) vt::Place(screen::state.cursor, column, row);
}

void ClearToLineEnd() {
  const vt::Cursor& cursor = screen::state.cursor;
  auto& cells = screen::Cells(cursor.row);
  for (int c = cursor.column; c <= cursor.columns; ++c) cells[c - 1] = ' ';
}

int WaitKey() {
  if (!screen::Waiting()) screen::TypeNextBatch();
  if (!screen::Waiting()) screen::Break();
  const int key = screen::state.script[screen::state.scriptNext++];
  if (screen::state.breakNow) screen::Break();
  return key;
}

bool KeyWaiting() { return screen::Waiting(); }

int DisplayMode() { return vt::DisplayModeFor(screen::state.cursor.columns); }

void ServeBreak() {
  if (screen::state.breakNow) screen::Break();
}

}  // namespace console
