#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"

// The in-memory run-time behind files.h for the tests: the command line,
// one named file held in memory, faults on cue, and an end of the program
// that returns to the test instead of leaving the process.
namespace memory {

// The bytes a file holds in memory: all of a file set whole, the pieces'
// bytes of a sparse one.
inline constexpr std::size_t MaxFileSize = 1 << 20;
inline constexpr int MaxFilePieces = 4;
inline constexpr int MaxArguments = 2048;

// No arguments, no file, no faults.
void Reset();

void SetArguments(std::initializer_list<std::string_view> words);
void SetArguments(std::span<const std::string_view> words);

// The one file that opens, by this exact name.
void SetFile(std::string_view name, std::span<const std::uint8_t> bytes);
void SetFile(std::string_view name, std::string_view bytes);

// A piece of a sparse file: its bytes at its offset.
struct FilePiece {
  std::uint64_t offset;
  std::string_view bytes;
};

// The one file, by this exact name, size bytes long: zeros but for the
// pieces, as a sparse file on a disk reads, so that a file of gigabytes
// takes only its pieces' room. At most MaxFilePieces, in rising order of
// offset and apart, within the size; MaxFileSize bytes in all.
void SetSparseFile(std::string_view name, std::uint64_t size, std::initializer_list<FilePiece> pieces);

// Every open fails with this code (0: opens succeed again).
void RefuseOpen(files::ErrorCode code);

// The end-of-file test or read at this offset fails with the code.
void FailReadAt(std::uint64_t offset, files::ErrorCode code);

// While the program waits for its nth key (1: the first), the file comes
// to hold these bytes, as another program may rewrite it at a pause.
void RewriteFileAtKey(int key, std::span<const std::uint8_t> bytes);
void RewriteFileAtKey(int key, std::string_view bytes);

// For the in-memory screen's keyboard: the program waits for a key.
void KeyWaited();

// Runs the program until it ends and returns its exit code; -1 when the
// program returned instead of ending.
int Run(void (*program)());

bool FileOpen();
int Opens();
std::string OpenedName();

// What the program wrote to standard output (the fatal report alone).
std::string StandardOutput();

}  // namespace memory
