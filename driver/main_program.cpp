#include "driver/main_program.h"

#include <array>
#include <string_view>

#include "driver/messages.h"
#include "driver/texts.h"
#include "dump/dump.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/error_numbers.h"
#include "translate/translation.h"

namespace driver {

namespace {

// The switches are kept cut to this many characters before they are
// compared.
inline constexpr int KeptArgumentLength = 64;

struct ShortString {
  std::array<char, KeptArgumentLength> chars;
  int length;
};

// Raises the letters a to z among the first length characters; every
// other code, the letters of code page 437 above 127 included, stays.
void UpperCaseInPlace(ShortString& text, int length) {
  for (int i = 0; i < length; ++i) {
    if (text.chars[i] >= 'a' && text.chars[i] <= 'z') text.chars[i] = static_cast<char>(text.chars[i] - 32);
  }
}

struct CommandLine {
  ShortString formatSwitch;
  ShortString displaySwitch;
  translate::FormatMode formatMode;
};

CommandLine commandLine;

void KeepArgument(int index, ShortString& kept) {
  const std::string_view word = files::Argument(index);
  kept.length = word.size() < kept.chars.size() ? static_cast<int>(word.size()) : KeptArgumentLength;
  word.copy(kept.chars.data(), static_cast<std::size_t>(kept.length));
}

bool Equals(const ShortString& text, std::string_view literal) {
  return std::string_view(text.chars.data(), static_cast<std::size_t>(text.length)) == literal;
}

bool HelpAsked() {
  const std::string_view first = files::Argument(1);
  return first == "/H" || first == "/h" || files::ArgumentCount() < 2;
}

// The mode from the two switches: the format switch names the file's code
// (/E 2, /A 4, anything else 0), and a trailing /E moves it on by one, to
// the codes shown in EBCDIC (3 and 5; 0 becomes 1, which stays invalid).
translate::FormatMode CombinedMode(const ShortString& formatSwitch, bool displayInEbcdic) {
  translate::FormatMode mode = 0;
  if (Equals(formatSwitch, "/E")) mode = translate::EbcdicAsPc;
  else if (Equals(formatSwitch, "/A")) mode = translate::PcRaw;
  return static_cast<translate::FormatMode>(displayInEbcdic ? mode + 1 : mode);
}

translate::FormatMode ReadFormatMode() {
  KeepArgument(1, commandLine.formatSwitch);
  UpperCaseInPlace(commandLine.formatSwitch, commandLine.formatSwitch.length);

  // The last word decides; words between the file name and it are ignored.
  bool displayInEbcdic = false;
  const int count = files::ArgumentCount();
  if (count >= 3) {
    KeepArgument(count, commandLine.displaySwitch);
    UpperCaseInPlace(commandLine.displaySwitch, commandLine.displaySwitch.length);
    displayInEbcdic = Equals(commandLine.displaySwitch, "/E");
  }
  return CombinedMode(commandLine.formatSwitch, displayInEbcdic);
}

bool IsValid(translate::FormatMode mode) {
  return mode >= translate::EbcdicAsPc && mode <= translate::PcAsEbcdic;
}

[[noreturn]] void Fail(files::ErrorCode code) {
  console::ConsoleNewLine();
  ShowErrorMessage(code);
  files::Terminate(1);
}

}  // namespace

void Main() {
  console::ConsoleNewLine();
  ShowBanner();

  if (HelpAsked()) {
    ShowUsage();
    files::Terminate(0);
  }

  commandLine.formatMode = ReadFormatMode();
  if (!IsValid(commandLine.formatMode)) Fail(dos::InvalidData);
  translate::SelectTranslation(commandLine.formatMode);

  // The file name is used whole: cut short, it could name another file.
  const files::ErrorCode openError = files::OpenByteFile(files::Argument(2));
  if (openError != 0) Fail(openError);

  dump::DumpFile();
  files::Terminate(0);
}

}  // namespace driver
