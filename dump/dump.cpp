#include "dump/dump.h"

#include <array>
#include <string_view>

#include "dump/pager.h"
#include "platform/console.h"
#include "platform/files.h"
#include "translate/translation.h"

namespace dump {

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

// Line feeds, carriage returns and the like would move the cursor if
// they reached the text column, so it shows them as blank cells. Backspace
// (8) and tab (9) are not among them: tab has a glyph, and a backspace is
// left to the console.
constexpr bool IsBlanked(std::uint8_t code) {
  return code == 7 || code == 10 || code == 12 || code == 13 || code == 14 || code == 31;
}

// Page length: the first pause follows line 17, every later one 16 more.
constexpr int PauseAfterLineCount = 16;

// The line's figures follow from its pieces: the label (eight digits, a
// colon and two spaces), sixteen pairs each with its space, two spaces,
// then the text column.
constexpr int LabelWidth = 8 + 1 + 2;
constexpr int PairWidth = 2 + 1;
constexpr int GapWidth = 2;
static_assert(1 + LabelWidth + BytesPerLine * PairWidth + GapWidth == TextColumn,
              "the text column starts where the sixteenth pair's space and the gap end");
static_assert(TextColumn - 1 + BytesPerLine == 77, "a complete line is 77 columns wide");

struct DumpState {
  std::uint32_t address;  // offset of the first byte of the line being written
  std::int16_t column;    // position 1..16 that the next byte takes
  std::int16_t lineCount;
  std::array<char, BytesPerLine> charColumn;
};

DumpState state;

void PutHexPair(char* at, std::uint8_t value) {
  at[0] = HexDigits[value >> 4];
  at[1] = HexDigits[value & 0xF];
}

void WriteHexWord(std::uint16_t value) {
  char text[4];
  PutHexPair(text, static_cast<std::uint8_t>(value >> 8));
  PutHexPair(text + 2, static_cast<std::uint8_t>(value & 0xFF));
  console::ConsoleWrite({text, sizeof text});
}

std::string_view CharColumn(int length) { return {state.charColumn.data(), static_cast<std::size_t>(length)}; }

}  // namespace

void WriteHexByte(std::uint8_t value) {
  char text[2];
  PutHexPair(text, value);
  console::ConsoleWrite({text, sizeof text});
}

void WriteAddress() {
  WriteHexWord(static_cast<std::uint16_t>(state.address >> 16));
  WriteHexWord(static_cast<std::uint16_t>(state.address & 0xFFFF));
}

void StartLine() {
  WriteAddress();
  console::ConsoleWrite(":  ");
}

void ResetLineCount() { state.lineCount = 1; }

void DumpFile() {
  state.column = 1;
  state.address = 0;
  state.lineCount = 1;
  console::ConsoleNewLine();
  StartLine();
  while (!files::AtFileEnd()) {
    const std::uint8_t translated = translate::Translated(files::ReadByte());
    WriteHexByte(translated);
    console::ConsoleWrite(" ");
    state.charColumn[state.column - 1] = IsBlanked(translated) ? '\0' : static_cast<char>(translated);
    if (state.column >= BytesPerLine) {
      console::ConsoleWrite("  ");
      console::ConsoleWrite(CharColumn(BytesPerLine));
      console::ConsoleNewLine();
      if (state.lineCount > PauseAfterLineCount) PageBreak();
      state.charColumn.fill('\0');
      ++state.lineCount;
      state.address += BytesPerLine;
      // The next label goes out before it is known whether a byte follows,
      // so a file that fills its last line ends on a bare label.
      StartLine();
      state.column = 0;
    }
    ++state.column;
  }
  files::CloseByteFile();

  const int lastLineBytes = state.column - 1;
  if (lastLineBytes >= 1) {
    // Line the characters up under the complete lines' text columns; on a
    // window narrower than that the console ignores the move.
    console::MoveCursor(TextColumn, console::CursorRow());
    console::ConsoleWrite(CharColumn(lastLineBytes));
    console::ConsoleNewLine();
  }
}

}  // namespace dump
