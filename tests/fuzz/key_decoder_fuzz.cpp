// The key decoder alone under libFuzzer: any bytes, any timing, an answer
// owed or not. Whatever it is given, it never consumes more than it was
// given, never less than one byte once it does not ask for more, never
// asks for more once the wait is over, and gives only codes a key can have.
//
// The input: 1 byte of timing (mod 3), 1 byte saying whether an answer is
// owed (low bit) and 2 bytes of window size, then the bytes to decode.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/vt/keys.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const auto timing = static_cast<vt::Timing>(data[0] % 3);
  const vt::AnswerOwed owed{(data[1] & 1) != 0, 1 + data[2], 1 + data[3]};
  std::span<const std::uint8_t> bytes(data + 4, size - 4);
  // Decoding a whole buffer key after key, as the console does.
  while (!bytes.empty()) {
    const vt::Decoded key = vt::DecodeKey(bytes, timing, owed);
    Check(key.consumed <= bytes.size());
    if (key.kind == vt::KeyKind::NeedMore) {
      Check(timing != vt::Timing::WaitOver);
      Check(key.consumed == 0);
      break;
    }
    Check(key.consumed >= 1);
    if (key.kind == vt::KeyKind::Key) Check(key.code >= 0 && key.code <= 255);
    if (key.kind == vt::KeyKind::Extended) Check(key.code >= 0 && key.code <= 255);
    if (key.kind == vt::KeyKind::CursorAnswer) {
      Check(owed.owed);
      Check(key.row >= 1 && key.row <= owed.rows && key.column >= 1 && key.column <= owed.columns);
    }
    bytes = bytes.subspan(key.consumed);
  }
  return 0;
}
