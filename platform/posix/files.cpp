// The run-time on POSIX: the command line, the dumped file read through a
// buffer, and the ways out of the program.

#include <fcntl.h>
#include <signal.h>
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
#include "platform/posix/error_codes.h"
#include "platform/posix/shell.h"
#include "platform/posix/signals.h"
#include "platform/posix/terminal.h"
#include "platform/read_buffer.h"

namespace files {

namespace {

using posix::ErrorCodeFor;
using posix::Transfer;

// The longest name open() is given, far beyond what any system takes in a
// path (Linux 4 KiB, macOS 1 KiB), so that the system judges every name a
// user can type; longer ones fail as too long. A fixed room in zero-filled
// memory, so that the name needs no heap and only its own length costs.
constexpr std::size_t MaxPath = std::size_t{64} * 1024;

struct RunTime {
  int argumentCount = 0;
  char** arguments = nullptr;

  int fd = -1;
  // A regular file can be read without waiting; anything else is a
  // stream, waited on before each read.
  bool regular = false;
  // A regular file that tells its size, which may change: it is read at
  // the dump's own offset, so that a file cut at one pause and written
  // again at the next goes on from the offset the dump has reached. A
  // file that says 0 and yet delivers bytes, as those of /proc and /sys
  // do, is read as a stream: its size tells nothing.
  bool sized = false;

  bool failing = false;
  ErrorCode failure = 0;
};

RunTime runTime;

// The buffers apart from the state, which has initial values: zero-filled
// statics take no room in the program's file, nor memory until used.
struct Buffers {
  // The name with its terminating NUL, as open() wants it.
  std::array<char, MaxPath> path;
  ReadBuffer file;
};

Buffers buffers;

// Reads the next piece of the file into the buffer; false at its end.
bool Refill() {
  if (runTime.fd < 0) return false;
  // Reading a pipe or a device may wait for a long time; the user should
  // see everything dumped so far meanwhile.
  console::FlushConsole();
  for (;;) {
    // A break must end a wait for a stream at once, so the wait is one
    // that also watches for it.
    if (!runTime.regular) console::WaitForFile(runTime.fd);
    std::uint8_t* const into = buffers.file.bytes.data();
    const ssize_t count = runTime.sized ? pread(runTime.fd, into, ReadBufferSize, static_cast<off_t>(buffers.file.position))
                                        : read(runTime.fd, into, ReadBufferSize);
    if (count > 0) {
      Filled(buffers.file, static_cast<std::size_t>(count));
      return true;
    }
    if (count == 0) return false;
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) FatalIoError(ErrorCodeFor(errno, Transfer::Reading));
  }
}

// Whether the directory part of the name in path exists. Linux says ENOENT
// for a missing directory in the path as for a missing file, where the
// messages tell "Path not found" from "File not found".
bool DirectoryExists() {
  char* const name = buffers.path.data();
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

void StartRunTime(int argc, char** argv) {
  OccupyClosedStandardDescriptors();
  // A reader that has gone away (`zubo ... | true`) makes a write fail,
  // not end the program: its exit code stays the one it reports.
  static_cast<void>(signal(SIGPIPE, SIG_IGN));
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
  if (name.size() >= buffers.path.size()) return ErrorCodeFor(ENAMETOOLONG, Transfer::Reading);
  // A NUL would end the name early and open another file than the one named.
  if (name.find('\0') != std::string_view::npos) return ErrorCodeFor(ENOENT, Transfer::Reading);
  name.copy(buffers.path.data(), name.size());
  buffers.path[name.size()] = '\0';

  // Read-only, since the program only reads; O_NOCTTY so that a terminal
  // named as the file does not become the controlling one. Non-blocking,
  // so that a FIFO with no writer yet does not keep the open waiting
  // where no break could end it: the first read waits for the writer.
  int fd;
  while ((fd = open(buffers.path.data(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) < 0) {
    if (errno == ENOENT && !DirectoryExists()) return ErrorCodeFor(ENOTDIR, Transfer::Reading);
    // The break's wake-up pipe gives way to the file the user named.
    if ((errno == EMFILE || errno == ENFILE) && posix::signals::GiveUpWakePipe()) continue;
    if (errno != EINTR) return ErrorCodeFor(errno, Transfer::Reading);
  }
  // Linux opens a directory for reading without complaint; only its
  // first read would fail.
  struct stat status {};
  int error = 0;
  if (fstat(fd, &status) != 0) error = errno;
  else if (S_ISDIR(status.st_mode)) error = EISDIR;
  // A stream is waited on with select(), which takes only descriptors
  // below FD_SETSIZE.
  else if (!S_ISREG(status.st_mode) && !posix::terminal::Selectable(fd)) error = EMFILE;
  if (error != 0) {
    close(fd);
    return ErrorCodeFor(error, Transfer::Reading);
  }

  // A FIFO opens at once when it is opened non-blocking; the wait for its
  // writer is here, as a blocking open would have it, with what was
  // written so far (the banner) on the screen meanwhile.
  if (S_ISFIFO(status.st_mode)) {
    console::FlushConsole();
    console::WaitForFile(fd);
  }

  runTime.fd = fd;
  runTime.regular = S_ISREG(status.st_mode);
  runTime.sized = runTime.regular && status.st_size > 0;
  Start(buffers.file);
  return 0;
}

// Pipes and devices have no size to compare with, so the end is where a
// read delivers nothing.
bool AtFileEnd() { return !Holds(buffers.file) && !Refill(); }

std::uint8_t ReadByte() {
  // Asked for a byte that is not there: a short read.
  if (AtFileEnd()) FatalIoError(100);
  return Take(buffers.file);
}

void CloseByteFile() {
  if (runTime.fd < 0) return;
  const int fd = runTime.fd;
  runTime.fd = -1;
  Filled(buffers.file, 0);
  // Linux releases the descriptor even when close() is interrupted.
  if (close(fd) != 0 && errno != EINTR) FatalIoError(ErrorCodeFor(errno, Transfer::Reading));
}

void LookAgainAtFile() {
  if (runTime.fd < 0 || !runTime.sized) return;
  struct stat status {};
  if (fstat(runTime.fd, &status) != 0) return;
  CutAt(buffers.file, status.st_size < 0 ? 0 : static_cast<std::uint64_t>(status.st_size));
}

void Terminate(int code) {
  // A break that has come is served before any other ending: the flush
  // acts on it.
  console::FlushConsole();
  console::StopConsole();
  std::exit(code);
}

void FatalIoError(ErrorCode code) {
  // A failure met while ending on one (a console write that fails while
  // StopConsole flushes, a terminal that hangs up while output is held)
  // comes back here: the first failure is the one reported, and the
  // output is dropped, so that StopConsole, called again, hands the
  // terminal back at once without writing.
  if (!runTime.failing) {
    runTime.failing = true;
    runTime.failure = code;
  } else {
    posix::terminal::DropOutput();
  }
  console::StopConsole();
  std::array<char, FatalReportLength> report{};
  FormatFatalReport(runTime.failure, static_cast<std::uint32_t>(buffers.file.position), report);
  WriteReport(report.data(), report.size());
  _exit(runTime.failure);
}

}  // namespace files
