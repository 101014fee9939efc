#pragma once

// The pause after each screenful of the dump.
namespace dump {

// Shows the prompt and waits for a key. Esc ends the program with exit
// code 0, the prompt erased; any other key lets the dump go on.
void PageBreak();

}  // namespace dump
