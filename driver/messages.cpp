#include "driver/messages.h"

#include <iterator>
#include <string_view>

#include "platform/console.h"

namespace driver {

namespace {

struct Message {
  files::ErrorCode code;
  std::string_view text;
};

// Every text carries its two trailing spaces.
constexpr Message Messages[] = {
    {1, "Invalid function number.  "},
    {2, "File not found.  "},
    {3, "Path not found.  "},
    {4, "Too many files open.  "},
    {5, "File access denied.  "},
    {6, "Invalid file handle.  "},
    {7, "Memory control blocks destroyed.  "},
    {8, "Insufficient memory.  "},
    {9, "Invalid memory block address.  "},
    {10, "Invalid environment.  "},
    {11, "Invalid format.  "},
    {12, "Invalid file access code.  "},
    {13, "Invalid data.  "},
    {15, "Invalid drive was specified.  "},
    {16, "Cannot remove current directory.  "},
    {17, "Not same device.  "},
    {18, "No more files.  "},
    {21, "Drive not ready.  "},
    {22, "Unknown command.  "},
    {28, "Printer out of paper.  "},
    {31, "General failure.  "},
    {34, "Invalid disk change.  "},
    {100, "Disk read error.  "},
    {101, "Disk write error.  "},
    {102, "File not assigned.  "},
    {103, "File not open.  "},
    {104, "File not open for input.  "},
    {105, "File not open for output.  "},
    {106, "Invalid numeric format.  "},
    {150, "Disk is write-protected.  "},
    {151, "Unknown unit.  "},
    // A failing device reports 150 plus its own number, and these two
    // read as the system's messages of the same name.
    {152, "Drive not ready.  "},
    {153, "Unknown command.  "},
    {154, "Command not available.  "},
    {201, "Range check error.  "},
};
static_assert(std::size(Messages) == 35);

void WriteDecimal(files::ErrorCode code) {
  // Widened first, so the most negative code has a magnitude too.
  int value = code;
  char digits[8];
  int length = 0;
  if (value < 0) {
    console::ConsoleWrite("-");
    value = -value;
  }
  do {
    digits[sizeof digits - 1 - length++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  console::ConsoleWrite({digits + sizeof digits - length, static_cast<std::size_t>(length)});
}

}  // namespace

void ShowErrorMessage(files::ErrorCode code) {
  bool listed = false;
  for (const Message& message : Messages) {
    if (message.code == code) {
      console::ConsoleWrite(message.text);
      listed = true;
      break;
    }
  }
  if (!listed) {
    console::ConsoleWrite("Invalid Error Code: ");
    WriteDecimal(code);
  }
  console::ConsoleNewLine();
}

}  // namespace driver
