// What every implementation of files.h shares: the read buffer, and above
// all how the file read again after a pause takes the place of what was
// read ahead of the dump.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/read_buffer.h"

namespace {

TEST(ReadBuffer, BytesReadAgainAtThePositionTakeThePlaceOfThoseReadAhead) {
  // A read brought 1000 bytes from offset 4096, and the dump has taken
  // 100 of them: the file stands at 4196. The file is read again there,
  // into the rest of the buffer, and what that read brings is all that
  // is handed out before the next read, which follows it.
  const struct {
    const char* name;
    std::size_t count;  // what the read again brings
  } cases[] = {
      {"the same size", 900},
      {"grown", 5000},
      {"grown beyond the buffer's end", files::ReadBufferSize - 100},
      {"shrunk inside what was read ahead", 304},
      {"ending at the position", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    files::ReadBuffer buffer{};
    files::StartReadBuffer(buffer);
    buffer.start = 4096;
    buffer.bytes.fill('a');
    files::Filled(buffer, 1000);
    for (int i = 0; i < 100; ++i) files::Take(buffer);
    const std::span<std::uint8_t> rest = files::Rest(buffer);
    ASSERT_EQ(rest.data(), buffer.bytes.data() + 100);
    ASSERT_EQ(rest.size(), files::ReadBufferSize - 100);
    std::fill_n(rest.begin(), c.count, 'b');
    files::Reread(buffer, c.count);
    std::size_t left = 0;
    while (files::Holds(buffer)) {
      EXPECT_EQ(files::Take(buffer), 'b');
      ++left;
    }
    EXPECT_EQ(left, c.count);
    EXPECT_EQ(files::Position(buffer), 4196 + c.count);
    files::Filled(buffer, 10);
    EXPECT_EQ(buffer.start, 4196 + c.count) << "the next read is made where the read again ended";
  }
}

}  // namespace
