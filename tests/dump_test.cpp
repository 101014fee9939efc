#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory/memory_files.h"
#include "platform/memory/screen.h"
#include "tests/run_program.h"

namespace {

using testing_zubo::CountingBytes;
using testing_zubo::RunZubo;

// An empty line and the two banner lines come first, then the dump's own
// empty line; its first label is on row 5 of an 80-column screen.
constexpr int FirstDumpRow = 5;

std::string DumpRow(int line) { return screen::Row(FirstDumpRow + line); }

TEST(DumpLine, EmptyFileEndsOnTheBareFirstLabel) {
  EXPECT_EQ(RunZubo({"/A", "DATA.BIN"}, ""), 0);
  EXPECT_EQ(screen::Row(FirstDumpRow - 1), "");
  EXPECT_EQ(DumpRow(0), "00000000:");
  EXPECT_EQ(screen::CursorColumn(), 12);
  EXPECT_EQ(screen::CursorRowNow(), FirstDumpRow);
  EXPECT_FALSE(memory::FileOpen());
  EXPECT_TRUE(screen::Stopped());
}

TEST(DumpLine, CompleteLineIs77ColumnsAndTheNextLabelFollowsAtOnce) {
  const std::string bytes = std::string(0xA0, 'x') + "ABCDEFGHIJKLMNOP";
  EXPECT_EQ(RunZubo({"/A", "DATA.BIN"}, bytes), 0);
  EXPECT_EQ(DumpRow(10), "000000A0:  41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50   ABCDEFGHIJKLMNOP");
  EXPECT_EQ(DumpRow(10).size(), 77u);
  // Sixteen bytes fill the line; the label of the next one has no byte and no line end.
  EXPECT_EQ(DumpRow(11), "000000B0:");
  EXPECT_EQ(screen::CursorColumn(), 12);
  EXPECT_EQ(screen::CursorRowNow(), FirstDumpRow + 11);
}

TEST(DumpLine, UnfinishedLastLineShowsItsCharactersFromColumn62) {
  EXPECT_EQ(RunZubo({"/A", "DATA.BIN"}, std::string(16, '-') + "Z"), 0);
  EXPECT_EQ(DumpRow(1), "00000010:  5A" + std::string(48, ' ') + "Z");
  EXPECT_EQ(screen::CursorColumn(), 1);
  EXPECT_EQ(screen::CursorRowNow(), FirstDumpRow + 2);

  EXPECT_EQ(RunZubo({"/A", "DATA.BIN"}, "Hello"), 0);
  EXPECT_EQ(DumpRow(0), "00000000:  48 65 6C 6C 6F" + std::string(36, ' ') + "Hello");
}

TEST(DumpLine, OnANarrowScreenTheLastCharactersFollowThePairs) {
  EXPECT_EQ(RunZubo({"/A", "DATA.BIN"}, "Hi", 40), 0);
  // The narrow banner takes six rows.
  EXPECT_EQ(screen::Row(9), "00000000:  48 69 Hi");
}

TEST(DumpLine, ControlCodesAreBlankedInTheTextColumn) {
  // 07 0A 0C 0D 0E 1F become blank cells; 09 and 00 are cells too.
  EXPECT_EQ(RunZubo({"/A", "DATA.BIN"}, std::string("a\x07\x0A\x0C\x0D\x0E\x1F\x09z", 9)), 0);
  EXPECT_EQ(DumpRow(0), "00000000:  61 07 0A 0C 0D 0E 1F 09 7A" + std::string(24, ' ') + "a      \x09z");
  EXPECT_EQ(screen::Beeps(), 0);
}

TEST(DumpLine, BackspaceInTheTextColumnIsLeftToTheConsole) {
  // Each 08 moves the cursor back, so the next character overwrites the one before.
  EXPECT_EQ(RunZubo({"/A", "DATA.BIN"}, "ab\x08" "cd" + std::string(11, '.')), 0);
  EXPECT_EQ(DumpRow(0), "00000000:  61 62 08 63 64 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E   acd...........");
}

TEST(DumpLine, TranslationAppliesToBothColumns) {
  // EBCDIC "AB C" with an EBCDIC space (40) and an underscore (6D).
  EXPECT_EQ(RunZubo({"/E", "DATA.BIN"}, "\xC1\xC2\x40\xC3\x6D"), 0);
  EXPECT_EQ(DumpRow(0), "00000000:  41 42 20 43 00" + std::string(36, ' ') + "AB C");
  EXPECT_EQ(RunZubo({"/A", "DATA.BIN", "/E"}, "AB 1\n"), 0);
  EXPECT_EQ(DumpRow(0), "00000000:  C1 C2 40 F1 15" + std::string(36, ' ') + "\xC1\xC2@\xF1\x15");
}

TEST(DumpLine, OffsetsHaveEightDigits) {
  EXPECT_EQ(RunZubo({"/A", "DATA.BIN"}, CountingBytes(16 * 16), 80, {}), 0);
  EXPECT_EQ(DumpRow(15).substr(0, 13), "000000F0:  F0");
  EXPECT_EQ(DumpRow(16), "00000100:");
}

TEST(DumpFailure, AFailingReadEndsWithTheFatalReportAndItsCode) {
  testing_zubo::Prepare({"/A", "DATA.BIN"}, std::string(40, 'q'));
  memory::FailReadAt(0x14, 5);
  EXPECT_EQ(testing_zubo::Run(), 5);
  EXPECT_EQ(memory::StandardOutput(), "Runtime error 005 at 0000:0014.\n");
  // The unfinished line is not completed.
  EXPECT_EQ(DumpRow(1), "00000010:  71 71 71 71");
  EXPECT_TRUE(screen::Stopped());
}

// The pause.

const std::string Prompt = "                    \xAE\xAE  Press any key to continue  \xAF\xAF";

// Indexes of the transcript's rows that hold the prompt.
std::vector<int> PromptRows() {
  std::vector<int> rows;
  for (int i = 0; i < screen::LineCount(); ++i) {
    if (screen::Line(i).starts_with(Prompt)) rows.push_back(i);
  }
  return rows;
}

TEST(Pager, PausesAfterLine17AndThenEvery16Lines) {
  const int key = ' ';
  EXPECT_EQ(RunZubo({"/A", "DATA.BIN"}, CountingBytes(50 * 16), 80,
                    {screen::NextWait, key, screen::NextWait, key, screen::NextWait, key}),
            0);
  // Rows: 4 above the dump, 17 lines, an empty row, the prompt, an empty row.
  const std::vector<int> prompts = PromptRows();
  ASSERT_EQ(prompts.size(), 3u);
  EXPECT_EQ(prompts[0], 4 + 17 + 1);
  EXPECT_EQ(screen::Line(prompts[0] - 1), "");
  EXPECT_EQ(screen::Line(prompts[0] + 1), "");
  EXPECT_EQ(screen::Line(prompts[0] + 2).substr(0, 9), "00000110:");
  EXPECT_EQ(prompts[1] - prompts[0], 16 + 3);
  EXPECT_EQ(prompts[2] - prompts[1], 16 + 3);
  EXPECT_EQ(screen::Line(prompts[2] + 2).substr(0, 9), "00000310:");
  EXPECT_EQ(screen::Line(prompts[2] + 3), "00000320:");
}

TEST(Pager, NoPauseForAFileOf16Lines) {
  // Any wait would meet an empty key script and end with the break code.
  EXPECT_EQ(RunZubo({"/A", "DATA.BIN"}, CountingBytes(256)), 0);
  EXPECT_TRUE(PromptRows().empty());
}

TEST(Pager, A272ByteFilePausesThenEndsOnTheNextLabel) {
  EXPECT_EQ(RunZubo({"/A", "DATA.BIN"}, CountingBytes(272), 80, {'x'}), 0);
  EXPECT_EQ(PromptRows().size(), 1u);
  EXPECT_EQ(screen::Row(25), "00000110:");
  EXPECT_EQ(screen::CursorColumn(), 12);
  EXPECT_EQ(screen::CursorRowNow(), 25);
}

TEST(Pager, EscErasesThePromptAndLeavesTheCursorOnTheEmptyRowAbove) {
  EXPECT_EQ(RunZubo({"/A", "DATA.BIN"}, CountingBytes(600), 80, {27}), 0);
  EXPECT_EQ(screen::Row(21).substr(0, 9), "00000100:");
  EXPECT_EQ(screen::Row(22), "");
  EXPECT_EQ(screen::Row(23), "");
  EXPECT_EQ(screen::CursorColumn(), 1);
  EXPECT_EQ(screen::CursorRowNow(), 22);
  EXPECT_FALSE(memory::FileOpen());
  EXPECT_TRUE(screen::Stopped());
}

TEST(Pager, OnANarrowScreenEscClearsOnlyThePromptsSecondRow) {
  EXPECT_EQ(RunZubo({"/A", "DATA.BIN"}, CountingBytes(600), 40, {27}), 0);
  const int row = screen::CursorRowNow();
  EXPECT_EQ(screen::CursorColumn(), 1);
  EXPECT_EQ(screen::Row(row), Prompt.substr(0, 40));
  EXPECT_EQ(screen::Row(row + 1), "");
  EXPECT_EQ(screen::Row(row - 1), "");
}

TEST(Pager, TheFirstWaitingKeyDecidesAndTheRestAreDrained) {
  const std::string bytes = CountingBytes(40 * 16);
  // An extended key (0, then the scan code of Up) and type-ahead ending in Esc.
  EXPECT_EQ(RunZubo({"/A", "DATA.BIN"}, bytes, 80, {0, 72, 'a', 27, screen::NextWait, 27}), 0);
  EXPECT_EQ(screen::KeysLeft(), 0);
  EXPECT_EQ(PromptRows().size(), 1u);  // the second pause was erased by its Esc
  EXPECT_NE(testing_zubo::Transcript().find("00000200:"), std::string::npos);
  EXPECT_EQ(testing_zubo::Transcript().find("00000210:"), std::string::npos);

  // Esc typed ahead as the first key ends the dump at the first pause.
  EXPECT_EQ(RunZubo({"/A", "DATA.BIN"}, bytes, 80, {27, 'a'}), 0);
  EXPECT_EQ(testing_zubo::Transcript().find("00000110:"), std::string::npos);
}

TEST(Pager, CtrlCIsAnOrdinaryKeyAtThePause) {
  EXPECT_EQ(RunZubo({"/A", "DATA.BIN"}, CountingBytes(300), 80, {3}), 0);
  EXPECT_EQ(PromptRows().size(), 1u);
}

TEST(Pager, BreakAtThePauseShowsCaretCAfterThePromptAndEndsWith255) {
  EXPECT_EQ(RunZubo({"/A", "DATA.BIN"}, CountingBytes(600)), 255);
  EXPECT_EQ(screen::Row(23), Prompt + "^C");
  EXPECT_EQ(screen::CursorColumn(), 1);
  EXPECT_EQ(screen::CursorRowNow(), 24);
  EXPECT_TRUE(screen::Stopped());
}

TEST(Break, DuringTheDumpEndsTheLineAfterTheWriteItFollows) {
  testing_zubo::Prepare({"/A", "DATA.BIN"}, "Hello");
  // The break comes with the first pair: it is served at the end of that
  // write, before the space after the pair.
  screen::BreakOnceShown("00000000:  48");
  EXPECT_EQ(testing_zubo::Run(), 255);
  EXPECT_EQ(DumpRow(0), "00000000:  48^C");
}

TEST(Break, OnTheWayOutThroughEscItIsServedAsTheProgramEnds) {
  // The break comes as Esc's first cursor move begins: no move, clear or
  // row asked serves it, so the prompt is still erased, and "^C" shows on
  // the empty row above it, where the cursor was moved last.
  testing_zubo::Prepare({"/A", "DATA.BIN"}, CountingBytes(600), 80, {27});
  screen::BreakAtNextCursorMove();
  EXPECT_EQ(testing_zubo::Run(), 255);
  EXPECT_EQ(screen::Row(21).substr(0, 9), "00000100:");
  EXPECT_EQ(screen::Row(22), "^C");
  EXPECT_EQ(screen::Row(23), "");
  EXPECT_EQ(screen::CursorColumn(), 1);
  EXPECT_EQ(screen::CursorRowNow(), 23);
  EXPECT_FALSE(memory::FileOpen());
  EXPECT_TRUE(screen::Stopped());
}

}  // namespace
