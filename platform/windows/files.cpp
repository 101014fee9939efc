// The run-time on Windows: the command line, the dumped file read through
// a buffer, and the ways out of the program.

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/console.h"
#include "platform/fatal_report.h"
#include "platform/files.h"
#include "platform/read_buffer.h"
#include "platform/windows/command_line.h"
#include "platform/windows/error_codes.h"
#include "platform/windows/windows_internal.h"

namespace files {

namespace {

// A name the program may open: the longest path Windows takes.
constexpr std::size_t MaxName = 32768;

struct RunTime {
  int argumentCount = 0;
  HANDLE file = INVALID_HANDLE_VALUE;
  bool failing = false;
  ErrorCode failure = 0;
};

RunTime runTime;

// The buffers apart from the state, which has initial values: zero-filled
// statics take no room in the program's file, nor memory until used.
struct Buffers {
  std::array<char, win::MaxWordBytes> words;
  std::array<std::string_view, win::MaxWords> argument;
  // The name in UTF-16 with its terminating NUL, as CreateFileW wants it.
  std::array<wchar_t, MaxName> name;
  ReadBuffer file;
};

Buffers buffers;

// Whether a failed read is the end of the data: a pipe whose writer has
// gone, or a file read at its end.
bool IsEnd(DWORD error) { return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF; }

// Reads the next piece of the file into the buffer; false at its end.
bool Refill() {
  if (runTime.file == INVALID_HANDLE_VALUE) return false;
  // Reading a pipe or a device may wait for a long time; the dump so far
  // is on the screen meanwhile, and a break ends the wait.
  console::BeginFileWait();
  DWORD count = 0;
  const BOOL read = ReadFile(runTime.file, buffers.file.bytes.data(), static_cast<DWORD>(ReadBufferSize), &count, nullptr);
  const DWORD error = read ? ERROR_SUCCESS : GetLastError();
  console::EndFileWait();
  if (!read) {
    if (IsEnd(error)) return false;
    // A wait that the system cut short for a break.
    if (error == ERROR_OPERATION_ABORTED) console::ServeBreak();
    FatalIoError(win::ErrorCodeFor(error, win::Transfer::Reading));
  }
  if (count == 0) return false;
  Filled(buffers.file, count);
  return true;
}

bool IsDirectory(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information{};
  return GetFileInformationByHandle(file, &information) &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void WriteReport(HANDLE output, const char* text, DWORD length) {
  while (length > 0) {
    DWORD written = 0;
    // Standard output closed or failing: the exit code still tells.
    if (!WriteFile(output, text, length, &written, nullptr) || written == 0) return;
    text += written;
    length -= written;
  }
}

// A console takes a line end as CR LF; a file or pipe gets the report's
// own line end.
bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
}

}  // namespace

// The arguments are split from the wide-character command line, not taken
// from the run-time's argv in the ANSI code page, which would lose every
// character of a name that the code page lacks.
void StartRunTime(int, char**) {
  const std::size_t count = win::SplitCommandLine(GetCommandLineW(), buffers.words, buffers.argument);
  runTime.argumentCount = count > 1 ? static_cast<int>(count - 1) : 0;
}

int ArgumentCount() { return runTime.argumentCount; }

std::string_view Argument(int index) {
  if (index < 1 || index > runTime.argumentCount) return {};
  return buffers.argument[static_cast<std::size_t>(index)];
}

ErrorCode OpenByteFile(std::string_view name) {
  if (runTime.file != INVALID_HANDLE_VALUE) CloseByteFile();
  const std::size_t length = win::DecodeName(name, std::span(buffers.name).first(MaxName - 1));
  if (length >= MaxName) return win::ErrorCodeFor(ERROR_FILENAME_EXCED_RANGE, win::Transfer::Reading);
  // A NUL would end the name early and open another file than the one named.
  for (std::size_t i = 0; i < length; ++i) {
    if (buffers.name[i] == L'\0') return win::ErrorCodeFor(ERROR_FILE_NOT_FOUND, win::Transfer::Reading);
  }
  buffers.name[length] = L'\0';

  // For reading only, since the program only reads, and shared with
  // writers, so that a file another program is writing (a log) opens.
  // The open of a pipe may wait for its other end, so what was written so
  // far (the banner) is on the screen first.
  console::BeginFileWait();
  const HANDLE file = CreateFileW(buffers.name.data(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  const DWORD error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  console::EndFileWait();
  if (file == INVALID_HANDLE_VALUE) return win::ErrorCodeFor(error, win::Transfer::Reading);
  // Windows refuses to open a directory this way; a file system that
  // does not is answered the same.
  if (IsDirectory(file)) {
    CloseHandle(file);
    return win::ErrorCodeFor(ERROR_ACCESS_DENIED, win::Transfer::Reading);
  }

  runTime.file = file;
  Start(buffers.file);
  return 0;
}

// Pipes and devices (CON, NUL) have no size to compare with, so the end
// is where a read delivers nothing.
bool AtFileEnd() {
  return !Holds(buffers.file) && !Refill();
}

std::uint8_t ReadByte() {
  // Asked for a byte that is not there: a short read.
  if (AtFileEnd()) FatalIoError(100);
  return Take(buffers.file);
}

void CloseByteFile() {
  if (runTime.file == INVALID_HANDLE_VALUE) return;
  const HANDLE file = runTime.file;
  runTime.file = INVALID_HANDLE_VALUE;
  Filled(buffers.file, 0);
  if (!CloseHandle(file)) FatalIoError(win::ErrorCodeFor(GetLastError(), win::Transfer::Reading));
}

void Terminate(int code) {
  console::StopConsole();
  std::exit(code);
}

void FatalIoError(ErrorCode code) {
  // A console write that fails while StopConsole flushes comes back here;
  // the first failure is the one reported, and StopConsole, called again,
  // hands the console back without writing.
  if (!runTime.failing) {
    runTime.failing = true;
    runTime.failure = code;
  }
  console::StopConsole();
  std::array<char, FatalReportLength + 1> report{};
  FormatFatalReport(runTime.failure, static_cast<std::uint32_t>(buffers.file.position),
                    std::span(report).first<FatalReportLength>());
  DWORD length = FatalReportLength;
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (IsConsole(output)) {
    report[length - 1] = '\r';
    report[length++] = '\n';
  }
  WriteReport(output, report.data(), length);
  ExitProcess(static_cast<UINT>(runTime.failure));
}

}  // namespace files
