#pragma once

// What the Windows shell's run-time asks of its console beyond console.h.
namespace win::shell {

// Around a call that may keep the program waiting for the file (a pipe's
// read, the open of a pipe with no writer). Such a wait cannot be cut
// short from outside on every Windows, so a break that comes meanwhile is
// acted on by the console's break handler itself, which ends the program.
// The output is flushed first, and a break that came before is served.
void BeginFileWait();
void EndFileWait();

// The console's output is dropped, now and later: the program is ending
// on a failure.
void DropConsoleOutput();

}  // namespace win::shell
