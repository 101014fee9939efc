#include "platform/windows/error_codes.h"

namespace win {

namespace {

// ERROR_DEVICE_HARDWARE_ERROR, which MinGW's headers do not name.
constexpr DWORD DeviceHardwareError = 483;

}  // namespace

// Windows kept DOS's error numbers 1 to 34, so an error there that has a
// message of its own is taken as it is. The rest map onto the nearest:
//
//   Windows error                                   code  meaning there
//   1 to 13, 15 to 18, 21, 22, 28, 31, 34   as they are  (2 file not found,
//                                                       3 path not found,
//                                                       4 too many open files,
//                                                       5 access denied, 6 bad
//                                                       handle, 8 no memory,
//                                                       12 bad access code,
//                                                       21 drive not ready...)
//   14 OUTOFMEMORY, 1450 NO_SYSTEM_RESOURCES,
//     1453 WORKING_SET_QUOTA, 1816 NOT_ENOUGH_QUOTA      8  insufficient memory
//   19 WRITE_PROTECT                                150  write-protected
//   20 BAD_UNIT                                     151  unknown unit
//   23 CRC, 25 SEEK, 27 SECTOR_NOT_FOUND,
//     30 READ_FAULT, 1117 IO_DEVICE,
//     483 DEVICE_HARDWARE_ERROR, 1392 FILE_CORRUPT  100  disk read error (101
//                                                       while writing)
//   29 WRITE_FAULT                                  101  disk write error
//   32 SHARING_VIOLATION, 33 LOCK_VIOLATION,
//     1920 CANT_ACCESS_FILE                          5  access denied
//   53 BAD_NETPATH, 67 BAD_NET_NAME,
//     123 INVALID_NAME, 161 BAD_PATHNAME,
//     206 FILENAME_EXCED_RANGE, 267 DIRECTORY,
//     1921 CANT_RESOLVE_FILENAME                     3  path not found
//   87 INVALID_PARAMETER                            12  invalid access code
//   any other                                       31  general failure
files::ErrorCode ErrorCodeFor(DWORD error, Transfer transfer) {
  const files::ErrorCode ioError = transfer == Transfer::Reading ? 100 : 101;
  switch (error) {
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_WORKING_SET_QUOTA:
    case ERROR_NOT_ENOUGH_QUOTA:
      return 8;
    case ERROR_WRITE_PROTECT:
      return 150;
    case ERROR_BAD_UNIT:
      return 151;
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_IO_DEVICE:
    case DeviceHardwareError:
    case ERROR_FILE_CORRUPT:
      return ioError;
    case ERROR_WRITE_FAULT:
      return 101;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CANT_ACCESS_FILE:
      return 5;
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME:
      return 3;
    case ERROR_INVALID_PARAMETER:
      return 12;
    default:
      break;
  }
  const bool ownMessage = (error >= 1 && error <= 13) || (error >= 15 && error <= 18) || error == 21 ||
                          error == 22 || error == 28 || error == 31 || error == 34;
  return ownMessage ? static_cast<files::ErrorCode>(error) : 31;
}

}  // namespace win
