#include "platform/posix/error_codes.h"

#include <cerrno>

namespace posix {

namespace {

struct Mapping {
  int error;
  files::ErrorCode code;
};

// How errno maps onto the DOS and run-time numbers that the messages are
// written for. EIO depends on the direction and is not in the table.
constexpr Mapping Mappings[] = {
    {ENOENT, 2},                                              // file not found
    {ENOTDIR, 3},       {ENAMETOOLONG, 3}, {ELOOP, 3},        // path not found (and ENOENT from
                                                              // an open whose directory is missing)
    {EMFILE, 4},        {ENFILE, 4},                          // too many open files
    {EACCES, 5},        {EPERM, 5},        {EISDIR, 5},       // access denied
    {EROFS, 5},         {ETXTBSY, 5},
    {EBADF, 6},                                               // invalid handle
    {ENOMEM, 8},                                              // insufficient memory
    {EINVAL, 12},                                             // invalid access code
    {ENXIO, 152},       {ENODEV, 152},                        // drive not ready (150 + 2)
};

constexpr files::ErrorCode ReadError = 100;
constexpr files::ErrorCode WriteError = 101;
constexpr files::ErrorCode GeneralFailure = 31;

}  // namespace

files::ErrorCode ErrorCodeFor(int error, Transfer transfer) {
  if (error == EIO) return transfer == Transfer::Reading ? ReadError : WriteError;
  for (const Mapping& mapping : Mappings) {
    if (mapping.error == error) return mapping.code;
  }
  return GeneralFailure;
}

}  // namespace posix
