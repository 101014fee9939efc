#include "platform/memory/memory_files.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/error_numbers.h"
#include "platform/fatal_report.h"
#include "platform/run_time.h"
#include "platform/system.h"

namespace memory {

namespace {

constexpr std::size_t MaxArgumentText = 1 << 16;
constexpr std::size_t MaxName = 4096;

struct MemoryState {
  std::array<char, MaxArgumentText> argumentText;
  std::array<std::string_view, MaxArguments> arguments;
  int argumentCount;

  std::array<char, MaxName> name;
  std::size_t nameLength;
  bool hasFile;
  std::array<std::uint8_t, MaxFileSize> bytes;
  std::size_t size;

  files::ErrorCode openError;
  bool failRead;
  std::uint64_t failOffset;
  files::ErrorCode failCode;

  bool open;
  int opens;
  std::array<char, MaxName> openedName;
  std::size_t openedNameLength;

  std::array<char, files::FatalReportLength> standardOutput;
  std::size_t standardOutputLength;

  bool running;
};

MemoryState state;

// The end of the program inside a run: thrown by the run-time's ways out,
// caught by Run alone, so that the program's own code sees
// no exception it could catch and every destructor between runs.
struct ProgramEnded {
  int exitCode;
};

[[noreturn]] void End(int code) {
  if (!state.running) {
    std::fprintf(stderr, "memory files: the program ended (code %d) outside memory::Run\n", code);
    std::abort();
  }
  throw ProgramEnded{code};
}

}  // namespace

void Reset() {
  state.argumentCount = 0;
  state.hasFile = false;
  state.nameLength = state.size = 0;
  state.openError = 0;
  state.failRead = false;
  state.open = false;
  state.opens = 0;
  state.openedNameLength = 0;
  state.standardOutputLength = 0;
  runtime::Restart();
}

void SetArguments(std::span<const std::string_view> words) {
  std::size_t used = 0;
  state.argumentCount = 0;
  for (std::string_view word : words) {
    if (state.argumentCount == MaxArguments || used + word.size() > state.argumentText.size()) break;
    word.copy(state.argumentText.data() + used, word.size());
    state.arguments[state.argumentCount++] = {state.argumentText.data() + used, word.size()};
    used += word.size();
  }
}

void SetArguments(std::initializer_list<std::string_view> words) { SetArguments({words.begin(), words.size()}); }

void SetFile(std::string_view name, std::span<const std::uint8_t> bytes) {
  state.hasFile = true;
  state.nameLength = name.copy(state.name.data(), state.name.size());
  state.size = bytes.size() < MaxFileSize ? bytes.size() : MaxFileSize;
  for (std::size_t i = 0; i < state.size; ++i) state.bytes[i] = bytes[i];
}

void SetFile(std::string_view name, std::string_view bytes) {
  SetFile(name, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

void RefuseOpen(files::ErrorCode code) { state.openError = code; }

void FailReadAt(std::uint64_t offset, files::ErrorCode code) {
  state.failRead = true;
  state.failOffset = offset;
  state.failCode = code;
}

int Run(void (*program)()) {
  state.running = true;
  int exitCode = -1;
  try {
    program();
  } catch (const ProgramEnded& ended) {
    exitCode = ended.exitCode;
  }
  state.running = false;
  return exitCode;
}

bool FileOpen() { return state.open; }
int Opens() { return state.opens; }
std::string OpenedName() { return {state.openedName.data(), state.openedNameLength}; }
std::string StandardOutput() { return {state.standardOutput.data(), state.standardOutputLength}; }

}  // namespace memory

// The run-time's system: the command line and the file held in memory,
// the faults on cue, and the ways out back to memory::Run.
namespace runtime::system {

using memory::state;

void Start(int, char**) {}

int WordCount() { return state.argumentCount; }

std::string_view Word(int index) { return state.arguments[static_cast<std::size_t>(index - 1)]; }

files::ErrorCode Open(std::string_view name) {
  ++state.opens;
  state.openedNameLength = name.copy(state.openedName.data(), state.openedName.size());
  if (state.openError != 0) return state.openError;
  if (!state.hasFile || name != std::string_view(state.name.data(), state.nameLength)) return dos::FileNotFound;
  state.open = true;
  return 0;
}

// The file's bytes from offset on, up to a fault on cue: the read that
// would take the byte at the fault's offset fails instead.
std::size_t Read(std::span<std::uint8_t> into, std::uint64_t offset) {
  if (state.failRead && offset == state.failOffset) files::FatalIoError(state.failCode);
  std::uint64_t end = state.size;
  if (state.failRead && state.failOffset > offset && state.failOffset < end) end = state.failOffset;
  const std::size_t count = offset >= end ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(end - offset, into.size()));
  std::copy_n(state.bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, into.begin());
  return count;
}

bool Size(std::uint64_t&) { return false; }

files::ErrorCode Close() {
  state.open = false;
  return 0;
}

void WriteReport(std::span<const char, files::FatalReportLength> report) {
  std::copy(report.begin(), report.end(), state.standardOutput.begin());
  state.standardOutputLength = report.size();
}

void DropConsoleOutput() {}

void Exit(int code) { memory::End(code); }

void ExitAtOnce(int code) { memory::End(code); }

}  // namespace runtime::system
