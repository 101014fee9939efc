// What every implementation of files.h shares: the read buffer, and above
// all how a file that shrank cuts what was read ahead of the dump.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/read_buffer.h"

namespace {

TEST(ReadBuffer, BytesReadAheadOfAShrunkFileAreNotHandedOut) {
  // A read brought 1000 bytes from offset 4096, and the dump has taken
  // 100 of them: the file stands at 4196. The same again 4 GiB further
  // on, where the offsets no longer fit 32 bits.
  const struct {
    const char* name;
    std::uint64_t size;  // beyond the base
    int left;            // bytes still handed out
  } cases[] = {
      {"the same size", 5096, 900},
      {"grown", 9000, 900},
      {"shrunk inside what was read ahead", 4500, 304},
      {"shrunk to where the dump stands", 4196, 0},
      {"shrunk behind it", 4100, 0},
  };
  constexpr std::uint64_t FourGiB = std::uint64_t{1} << 32;
  for (const std::uint64_t base : {std::uint64_t{0}, FourGiB}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (base == 0 ? "" : ", beyond 4 GiB"));
      files::ReadBuffer buffer{};
      files::Start(buffer);
      buffer.start = base + 4096;
      files::Filled(buffer, 1000);
      for (int i = 0; i < 100; ++i) files::Take(buffer);
      EXPECT_EQ(files::Position(buffer), base + 4196);
      files::CutAt(buffer, base + c.size);
      int left = 0;
      while (files::Holds(buffer)) {
        files::Take(buffer);
        ++left;
      }
      EXPECT_EQ(left, c.left);
      EXPECT_EQ(files::Position(buffer), base + 4196 + static_cast<std::uint64_t>(c.left));
    }
  }
}

TEST(ReadBuffer, AnEmptiedFileHandsOutNothingMore) {
  for (const std::uint64_t start : {std::uint64_t{4096}, (std::uint64_t{5} << 30) - 500}) {
    SCOPED_TRACE(start);
    files::ReadBuffer buffer{};
    files::Start(buffer);
    buffer.start = start;
    files::Filled(buffer, 1000);
    for (int i = 0; i < 100; ++i) files::Take(buffer);
    files::CutAt(buffer, 0);
    EXPECT_FALSE(files::Holds(buffer));
  }
}

}  // namespace
