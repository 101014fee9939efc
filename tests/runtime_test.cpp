// What every implementation of files.h shares: the read buffer, and above
// all how a file that shrank cuts what was read ahead of the dump.

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/read_buffer.h"

namespace {

TEST(ReadBuffer, BytesReadAheadOfAShrunkFileAreNotHandedOut) {
  // A read brought 1000 bytes from offset 4096, and the dump has taken
  // 100 of them: the file stands at 4196.
  const struct {
    const char* name;
    std::uint64_t size;
    int left;  // bytes still handed out
  } cases[] = {
      {"the same size", 5096, 900},
      {"grown", 9000, 900},
      {"shrunk inside what was read ahead", 4500, 304},
      {"shrunk to where the dump stands", 4196, 0},
      {"shrunk behind it", 4100, 0},
      {"emptied", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    files::ReadBuffer buffer{};
    files::Start(buffer);
    buffer.start = 4096;
    files::Filled(buffer, 1000);
    for (int i = 0; i < 100; ++i) files::Take(buffer);
    files::CutAt(buffer, c.size);
    int left = 0;
    while (files::Holds(buffer)) {
      files::Take(buffer);
      ++left;
    }
    EXPECT_EQ(left, c.left);
  }
}

}  // namespace
