#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The dumped file as read ahead of the program: the dump asks for one byte
// at a time, and a shell fills this a read at a time.
namespace files {

// One read of a file or a pipe at a time. No larger: every page of the
// buffer that a large file fills counts in the program's peak memory.
inline constexpr std::size_t ReadBufferSize = std::size_t{16} * 1024;

struct ReadBuffer {
  std::array<std::uint8_t, ReadBufferSize> bytes;
  std::size_t next;    // index of the next byte to hand out
  std::size_t filled;  // bytes that hold file data
  std::uint64_t start;  // the file offset of bytes[0]
};

// Bytes handed out so far: the file offset at which the next operation
// stands, which the fatal report shows.
std::uint64_t Position(const ReadBuffer& buffer);

// Nothing read yet, at offset 0: a file just opened.
void Start(ReadBuffer& buffer);

// Whether a byte waits, and the next one; Take needs one waiting.
bool Holds(const ReadBuffer& buffer);
std::uint8_t Take(ReadBuffer& buffer);

// A read brought count bytes (at most ReadBufferSize) into bytes; 0
// empties the buffer.
void Filled(ReadBuffer& buffer, std::size_t count);

// The file now has this size: bytes read ahead beyond it are no longer
// the file's, and are not handed out.
void CutAt(ReadBuffer& buffer, std::uint64_t size);

}  // namespace files
