#pragma once

// What the console and the files of the POSIX shell ask of each other
// beyond console.h and files.h.

namespace console {

// Sends the output so far to the terminal. The file's reads call it
// before they may wait, so that the dump so far is on the screen while a
// slow pipe keeps the program waiting.
void FlushConsole();

// Waits until the file's descriptor can be read without waiting; a break
// meanwhile ends the program as a break does.
void WaitForFile(int fd);

}  // namespace console

namespace files {

// The program has waited for a key: the file may have changed meanwhile,
// and bytes read ahead of a shrunk file's new end must not be shown.
void LookAgainAtFile();

}  // namespace files
