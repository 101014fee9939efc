#pragma once

// What a console asks of the run-time beyond files.h.
namespace runtime {

// The program has waited for a key, and the file may have been rewritten,
// cut or grown meanwhile: what was read ahead of the dump's position is
// read again from there, where the file can be read at an offset, so
// that the dump goes on with what the file holds now. The console calls
// it once a key has been waited for.
void LookAgainAtFile();

// Forgets the file and any failure, as at the process's start: for a host
// that runs the program more than once in one process (the tests' own
// run-time in memory).
void Restart();

}  // namespace runtime
