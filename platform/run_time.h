#pragma once

// What a console asks of the run-time beyond files.h.
namespace runtime {

// The program has waited for a key, and the file may have changed
// meanwhile: bytes read ahead of a shrunk file's new end are not handed
// out. The console calls it once a key has been waited for.
void LookAgainAtFile();

// Forgets the file and any failure, as at the process's start: for a host
// that runs the program more than once in one process (the tests' own
// run-time in memory).
void Restart();

}  // namespace runtime
