#include "platform/read_buffer.h"

namespace files {

void Start(ReadBuffer& buffer) {
  buffer.next = 0;
  buffer.filled = 0;
  buffer.start = 0;
}

std::uint64_t Position(const ReadBuffer& buffer) { return buffer.start + buffer.next; }

bool Holds(const ReadBuffer& buffer) { return buffer.next < buffer.filled; }

std::uint8_t Take(ReadBuffer& buffer) { return buffer.bytes[buffer.next++]; }

void Filled(ReadBuffer& buffer, std::size_t count) {
  // The read was made where the bytes handed out end.
  buffer.start += buffer.next;
  buffer.next = 0;
  buffer.filled = count;
}

void CutAt(ReadBuffer& buffer, std::uint64_t size) {
  if (size >= buffer.start + buffer.filled) return;
  buffer.filled = size <= Position(buffer) ? buffer.next : static_cast<std::size_t>(size - buffer.start);
}

}  // namespace files
