#include "dump/pager.h"

#include "dump/dump.h"
#include "platform/console.h"
#include "platform/files.h"

namespace dump {

namespace {

constexpr int EscKey = 27;

// 20 spaces, then code page 437's « (174) and » (175) around the words.
constexpr char Prompt[] = "                    \xAE\xAE  Press any key to continue  \xAF\xAF";

// 53 characters: on a 40-column window it takes two rows, and Esc erases
// only the second.
static_assert(sizeof Prompt - 1 == 53);

}  // namespace

void PageBreak() {
  console::ConsoleNewLine();
  console::ConsoleWrite(Prompt);
  const int key = console::WaitKey();
  // The second code of an extended key and anything typed ahead are
  // answered by this pause, not the next.
  while (console::KeyWaiting()) console::WaitKey();
  console::ConsoleNewLine();

  if (key == EscKey) {
    files::CloseByteFile();
    console::MoveCursor(1, console::CursorRow() - 1);
    console::ClearToLineEnd();
    // The shell's next prompt lands on the empty row under the last line.
    console::MoveCursor(1, console::CursorRow() - 1);
    files::Terminate(0);
  }

  console::ConsoleNewLine();
  ResetLineCount();
}

}  // namespace dump
