#include "platform/read_buffer.h"

namespace files {

void Start(ReadBuffer& buffer) {
  buffer.next = 0;
  buffer.filled = 0;
  buffer.position = 0;
}

bool Holds(const ReadBuffer& buffer) { return buffer.next < buffer.filled; }

std::uint8_t Take(ReadBuffer& buffer) {
  ++buffer.position;
  return buffer.bytes[buffer.next++];
}

void Filled(ReadBuffer& buffer, std::size_t count) {
  buffer.next = 0;
  buffer.filled = count;
}

void CutAt(ReadBuffer& buffer, std::uint64_t size) {
  // The buffer holds the file from this offset on.
  const std::uint64_t start = buffer.position - buffer.next;
  if (size >= start + buffer.filled) return;
  buffer.filled = size <= buffer.position ? buffer.next : static_cast<std::size_t>(size - start);
}

}  // namespace files
