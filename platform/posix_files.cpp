// The run-time on POSIX: the command line, the dumped file read through a
// buffer, and the ways out of the program.

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/console.h"
#include "platform/fatal_report.h"
#include "platform/files.h"
#include "platform/posix_internal.h"

namespace files {

namespace {

// The dump asks for one byte at a time; the buffer turns that into one
// read() per 64 KiB, or per piece that a pipe delivers.
constexpr std::size_t ReadBufferSize = std::size_t{64} * 1024;

struct RunTime {
  int argumentCount = 0;
  char** arguments = nullptr;

  // The name with its terminating NUL, as open() wants it.
  std::array<char, PATH_MAX> path{};
  int fd = -1;
  std::array<std::uint8_t, ReadBufferSize> buffer{};
  std::size_t next = 0;    // index of the next byte to hand out
  std::size_t filled = 0;  // bytes of the buffer that hold file data
  // Bytes handed out so far: the file offset at which the next operation
  // stands, which the fatal report shows.
  std::uint64_t position = 0;

  bool failing = false;
  ErrorCode failure = 0;
};

RunTime runTime;

// Reads the next piece of the file into the buffer; false at its end.
bool Refill() {
  if (runTime.fd < 0) return false;
  // Reading a pipe or a device may wait for a long time; the user should
  // see everything dumped so far meanwhile.
  console::FlushConsole();
  for (;;) {
    const ssize_t count = read(runTime.fd, runTime.buffer.data(), runTime.buffer.size());
    if (count > 0) {
      runTime.next = 0;
      runTime.filled = static_cast<std::size_t>(count);
      return true;
    }
    if (count == 0) return false;
    if (errno != EINTR) FatalIoError(ErrorCodeFor(errno, Transfer::Reading));
    // A signal cut the wait short; a break ends the program here, any
    // other signal (a resize, a continue) lets the read go on.
    console::ServeBreak();
  }
}

// Whether the directory part of the name in path exists. Linux says ENOENT
// for a missing directory in the path as for a missing file, where the
// messages tell "Path not found" from "File not found".
bool DirectoryExists() {
  char* const name = runTime.path.data();
  char* const slash = std::strrchr(name, '/');
  if (slash == nullptr) return true;
  // The root keeps its slash; any other directory part ends before it.
  char* const end = slash == name ? slash + 1 : slash;
  const char kept = *end;
  *end = '\0';
  struct stat status {};
  const bool exists = stat(name, &status) == 0 && S_ISDIR(status.st_mode);
  *end = kept;
  return exists;
}

// A standard descriptor that the shell left closed (`zubo ... >&-`) gets
// /dev/null. Left free, its number would go to the next open, the
// terminal's: the fatal report meant for the closed standard output would
// land on the screen, and with standard input closed /dev/stdin would
// name the keyboard.
void OccupyClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower ones are open by now, so open() takes this number.
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) close(null);
  }
}

void WriteReport(const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t count = write(STDOUT_FILENO, text, length);
    if (count < 0 && errno == EINTR) continue;
    // Standard output closed or failing: the exit code still tells.
    if (count <= 0) return;
    text += count;
    length -= static_cast<std::size_t>(count);
  }
}

}  // namespace

// How errno maps onto the DOS and run-time numbers that the messages are
// written for:
//
//   errno                                   code  meaning there
//   ENOENT                                     2  file not found
//   ENOTDIR, ENAMETOOLONG, ELOOP               3  path not found (and ENOENT
//                                                 from an open whose directory
//                                                 part is missing)
//   EMFILE, ENFILE                             4  too many open files
//   EACCES, EPERM, EISDIR, EROFS, ETXTBSY      5  access denied
//   EBADF                                      6  invalid handle
//   ENOMEM                                     8  insufficient memory
//   EINVAL                                    12  invalid access code
//   ENXIO, ENODEV                            152  drive not ready (150 + 2)
//   EIO while reading                        100  disk read error
//   EIO while writing                        101  disk write error
//   anything else                             31  general failure
ErrorCode ErrorCodeFor(int error, Transfer transfer) {
  switch (error) {
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return 5;
    case EBADF:
      return 6;
    case ENOMEM:
      return 8;
    case EINVAL:
      return 12;
    case ENXIO:
    case ENODEV:
      return 152;
    case EIO:
      return transfer == Transfer::Reading ? 100 : 101;
    default:
      return 31;
  }
}

void StartRunTime(int argc, char** argv) {
  OccupyClosedStandardDescriptors();
  runTime.argumentCount = argc > 1 ? argc - 1 : 0;
  runTime.arguments = argv;
}

int ArgumentCount() { return runTime.argumentCount; }

// The shell has already split the words, so a quoted name with spaces is
// one word, and an empty argument is kept as an empty word.
std::string_view Argument(int index) {
  if (index < 1 || index > runTime.argumentCount) return {};
  return runTime.arguments[index];
}

ErrorCode OpenByteFile(std::string_view name) {
  if (runTime.fd >= 0) CloseByteFile();
  if (name.size() >= runTime.path.size()) return ErrorCodeFor(ENAMETOOLONG, Transfer::Reading);
  // A NUL would end the name early and open another file than the one named.
  if (name.find('\0') != std::string_view::npos) return ErrorCodeFor(ENOENT, Transfer::Reading);
  name.copy(runTime.path.data(), name.size());
  runTime.path[name.size()] = '\0';

  // Read-only, since the program only reads; O_NOCTTY so that a terminal
  // named as the file does not become the controlling one. A FIFO with
  // no writer keeps the open waiting, as it does for any reader, so what
  // was written so far (the banner) goes to the screen first: else the
  // user would look at an empty screen for as long as the writer is away.
  console::FlushConsole();
  int fd;
  while ((fd = open(runTime.path.data(), O_RDONLY | O_CLOEXEC | O_NOCTTY)) < 0) {
    if (errno == ENOENT && !DirectoryExists()) return ErrorCodeFor(ENOTDIR, Transfer::Reading);
    if (errno != EINTR) return ErrorCodeFor(errno, Transfer::Reading);
    console::ServeBreak();
  }
  // Linux opens a directory for reading without complaint; only its
  // first read would fail.
  struct stat status {};
  int error = 0;
  if (fstat(fd, &status) != 0) error = errno;
  else if (S_ISDIR(status.st_mode)) error = EISDIR;
  if (error != 0) {
    close(fd);
    return ErrorCodeFor(error, Transfer::Reading);
  }

  runTime.fd = fd;
  runTime.next = 0;
  runTime.filled = 0;
  runTime.position = 0;
  return 0;
}

// Pipes and devices have no size to compare with, so the end is where a
// read delivers nothing.
bool AtFileEnd() {
  if (runTime.next < runTime.filled) return false;
  return !Refill();
}

std::uint8_t ReadByte() {
  // Asked for a byte that is not there: a short read.
  if (AtFileEnd()) FatalIoError(100);
  ++runTime.position;
  return runTime.buffer[runTime.next++];
}

void CloseByteFile() {
  if (runTime.fd < 0) return;
  const int fd = runTime.fd;
  runTime.fd = -1;
  runTime.next = 0;
  runTime.filled = 0;
  // Linux releases the descriptor even when close() is interrupted.
  if (close(fd) != 0 && errno != EINTR) FatalIoError(ErrorCodeFor(errno, Transfer::Reading));
}

void Terminate(int code) {
  console::StopConsole();
  std::exit(code);
}

void FatalIoError(ErrorCode code) {
  // A console write that fails while StopConsole flushes comes back here;
  // the first failure is the one reported, and StopConsole, called again,
  // hands the terminal back without writing.
  if (!runTime.failing) {
    runTime.failing = true;
    runTime.failure = code;
  }
  console::StopConsole();
  std::array<char, FatalReportLength> report{};
  FormatFatalReport(runTime.failure, static_cast<std::uint32_t>(runTime.position), report);
  WriteReport(report.data(), report.size());
  _exit(runTime.failure);
}

}  // namespace files
