#pragma once

// What the Windows console and the Windows files, linked together into
// the product, ask of each other beyond the public headers.

namespace console {

// Sends the buffered output to the console. The file's reads call it
// before they may wait, so that the dump so far is on the screen while a
// slow pipe keeps the program waiting.
void FlushConsole();

// Acts on a break request that came while the program was busy with the
// file; returns at once when there is none.
void ServeBreak();

// Around a call that may keep the program waiting for the file (a pipe's
// read, the open of a pipe with no writer). Such a wait cannot be cut
// short from outside on every Windows, so a break that comes meanwhile is
// acted on by the console's break handler itself, which ends the program.
// The output must be flushed before.
void BeginFileWait();
void EndFileWait();

}  // namespace console
