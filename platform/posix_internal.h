#pragma once

#include "platform/files.h"

// What the terminal console and the POSIX files, linked together into the
// product, ask of each other beyond the public headers.

namespace files {

enum class Transfer { Reading, Writing };

// The run-time's number for a system call that failed with errno error;
// the same errno can mean a read or a write error.
ErrorCode ErrorCodeFor(int error, Transfer transfer);

}  // namespace files

namespace console {

// Sends the buffered output to the terminal. The file's reads call it
// before they may wait, so that the dump so far is on the screen while a
// slow pipe keeps the program waiting.
void FlushConsole();

// Acts on a break request that came while a read or an open of the file
// kept the program waiting; returns at once when there is none.
void ServeBreak();

}  // namespace console
