/*
 * Sets up the shared state of screen and memory, runs driver::Main on it through memory::Run, and
 * reads the screen's lines back as text.
 */
#include "tests/run_program.h"

#include "driver/main_program.h"
#include "platform/memory/memory_files.h"
#include "platform/memory/screen.h"

namespace testing_zubo {

void Prepare(std::initializer_list<std::string_view> arguments, std::string_view fileBytes, int columns,
             std::initializer_list<int> keys) {
  screen::Reset(columns);
  screen::ScriptKeys(keys);
  memory::Reset();
  memory::SetArguments(arguments);
  memory::SetFile(FileName, fileBytes);
}

int Run() { return memory::Run(driver::Main); }

int RunZubo(std::initializer_list<std::string_view> arguments, std::string_view fileBytes, int columns,
            std::initializer_list<int> keys) {
  Prepare(arguments, fileBytes, columns, keys);
  return Run();
}

std::string CountingBytes(int count) {
  std::string bytes;
  // The mask wraps the value: a count of 300 gives 0 to 255, then 0 to 43.
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>(i & 0xFF));
  return bytes;
}

std::string Transcript() {
  std::string text;
  // The last line gets its newline too; with no lines the text is empty.
  for (int i = 0; i < screen::LineCount(); ++i) text += screen::Line(i) + "\n";
  return text;
}

}  // namespace testing_zubo
