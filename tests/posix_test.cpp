// The POSIX shell's pure piece: how errno maps onto the numbers the
// messages are written for; and the system's types as the build has them.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "platform/posix/error_codes.h"

namespace {

using posix::Transfer;

TEST(ErrorCodes, EachErrnoGivesTheNumberOfItsMessage) {
  const struct {
    int error;
    Transfer transfer;
    int code;
  } cases[] = {
      {ENOENT, Transfer::Reading, 2},        {ENOTDIR, Transfer::Reading, 3},
      {ENAMETOOLONG, Transfer::Reading, 3},  {ELOOP, Transfer::Reading, 3},
      {EMFILE, Transfer::Reading, 4},        {ENFILE, Transfer::Reading, 4},
      {EACCES, Transfer::Reading, 5},        {EPERM, Transfer::Reading, 5},
      {EISDIR, Transfer::Reading, 5},        {EROFS, Transfer::Reading, 5},
      {ETXTBSY, Transfer::Reading, 5},       {EOVERFLOW, Transfer::Reading, 5},
      {EBADF, Transfer::Reading, 6},         {ENOMEM, Transfer::Reading, 8},
      {EINVAL, Transfer::Reading, 12},       {ENXIO, Transfer::Reading, 152},
      {ENODEV, Transfer::Reading, 152},      {EIO, Transfer::Reading, 100},
      {EIO, Transfer::Writing, 101},         {EAGAIN, Transfer::Reading, 31},
      {ENOSPC, Transfer::Writing, 31},       {0, Transfer::Reading, 31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    EXPECT_EQ(posix::ErrorCodeFor(c.error, c.transfer), c.code);
  }
}

// The build's own flags give every machine, 32-bit ones included, file
// offsets that reach beyond 2 GiB, and a clock that runs beyond 2038 where
// the C library has one.
TEST(SystemTypes, OffsetsAndTimesHave64Bits) {
  EXPECT_EQ(sizeof(off_t), sizeof(std::int64_t));
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
  EXPECT_EQ(sizeof(std::time_t), sizeof(std::int64_t));
#endif
}

}  // namespace
