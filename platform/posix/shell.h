#pragma once

// What the POSIX shell's run-time asks of its console beyond console.h.
namespace posix::shell {

// Sends the output so far to the terminal. The file's reads call it
// before they may wait, so that the dump so far is on the screen while a
// slow pipe keeps the program waiting.
void FlushConsole();

// Waits until the file's descriptor can be read without waiting; a break
// meanwhile ends the program as a break does.
void WaitForFile(int fd);

}  // namespace posix::shell
