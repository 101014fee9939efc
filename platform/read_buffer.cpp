#include "platform/read_buffer.h"

namespace files {

void StartReadBuffer(ReadBuffer& buffer) {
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

std::span<std::uint8_t> Rest(ReadBuffer& buffer) { return std::span(buffer.bytes).subspan(buffer.next); }

void Reread(ReadBuffer& buffer, std::size_t count) { buffer.filled = buffer.next + count; }

}  // namespace files
