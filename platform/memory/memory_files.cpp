#include "platform/memory/memory_files.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/fatal_report.h"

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
  std::uint64_t position;

  std::array<char, files::FatalReportLength> standardOutput;
  std::size_t standardOutputLength;

  bool running;
};

MemoryState state;

// The end of the program inside a run: thrown by Terminate and
// FatalIoError, caught by Run alone, so that the program's own code sees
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

void CheckRead() {
  if (state.failRead && state.position == state.failOffset) files::FatalIoError(state.failCode);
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
  state.position = 0;
  state.standardOutputLength = 0;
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

namespace files {

using memory::state;
using memory::CheckRead;

void StartRunTime(int, char**) {}

int ArgumentCount() { return state.argumentCount; }

std::string_view Argument(int index) {
  if (index < 1 || index > state.argumentCount) return {};
  return state.arguments[index - 1];
}

ErrorCode OpenByteFile(std::string_view name) {
  ++state.opens;
  state.openedNameLength = name.copy(state.openedName.data(), state.openedName.size());
  if (state.openError != 0) return state.openError;
  if (!state.hasFile || name != std::string_view(state.name.data(), state.nameLength)) return 2;
  state.open = true;
  state.position = 0;
  return 0;
}

bool AtFileEnd() {
  CheckRead();
  return state.position >= state.size;
}

std::uint8_t ReadByte() {
  CheckRead();
  if (state.position >= state.size) FatalIoError(100);
  return state.bytes[state.position++];
}

void CloseByteFile() { state.open = false; }

void Terminate(int code) {
  console::StopConsole();
  memory::End(code);
}

void FatalIoError(ErrorCode code) {
  console::StopConsole();
  FormatFatalReport(code, static_cast<std::uint32_t>(state.position), state.standardOutput);
  state.standardOutputLength = state.standardOutput.size();
  memory::End(code);
}

}  // namespace files
