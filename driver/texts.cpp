#include "driver/texts.h"

#include <string_view>

#include "platform/console.h"

namespace driver {

namespace {

constexpr std::string_view Tag = "ZUBO";
constexpr std::string_view Title = "Velmont Hex Dump Utility";
constexpr std::string_view Version = ZUBO_VERSION;
constexpr std::string_view ReleaseDate = "04/11/88";

// The maker's words. A wide line holds at most 79 characters and a narrow
// one 39: a write into the last column wraps at once and the line's end
// would leave an empty row behind it.
constexpr std::string_view Credit = "  (zubo project)";
constexpr std::string_view CreditNarrow = "  zubo project";
constexpr std::string_view Notice = "  for text terminals";
constexpr std::string_view NoticeNarrow = "for text terminals";

static_assert(Tag.size() + 3 + Title.size() + 3 + ReleaseDate.size() + Credit.size() <= 79);
static_assert(8 + Version.size() + Notice.size() <= 79);
static_assert(ReleaseDate.size() + CreditNarrow.size() <= 39);
static_assert(NoticeNarrow.size() <= 39);

// Each exactly 38 characters.
constexpr std::string_view AddressLines[] = {
    "Address:  The zubo project            ",
    "          Sources: its git repository ",
    "          Use: man zubo, or the README",
};
static_assert(AddressLines[0].size() == 38 && AddressLines[1].size() == 38 && AddressLines[2].size() == 38);

// « is code page 437's 174 and » its 175.
constexpr std::string_view NarrowTagOpen = "              \xAE\xAE ";
constexpr std::string_view NarrowTagClose = " \xAF\xAF";

constexpr std::string_view UsageLines[] = {
    "",
    "Usage: ZUBO [format] [file] ",
    "",
    "Function: Dumps a file to the screen, showing the   ",
    "          address and contents in hex and ascii.    ",
    "",
    "NOTES:    Use /E to display an ebcdic file in   ",
    "          ascii hexidecimal format.                 ",
    "",
    "          Use /A to display an ascii file in     ",
    "          ascii hexidecimal format.                 ",
};

// The PC's text modes 0 and 1 have 40 columns; 2, 3 and 7 have 80.
constexpr int FirstWideMode = 2;

bool WideLayout() { return console::DisplayMode() >= FirstWideMode; }

void WriteLine(std::string_view text) {
  console::ConsoleWrite(text);
  console::ConsoleNewLine();
}

// The remarks for the current layout, then the address block.
void ShowRemarks() {
  const bool wide = WideLayout();
  console::ConsoleNewLine();
  console::ConsoleWrite("Remarks:  If you find ");
  console::ConsoleWrite(Tag);
  if (wide) {
    WriteLine(" to be a useful utility, a ");
    WriteLine("          contribution of $10 would be appreciated. ");
  } else {
    WriteLine(" to be a");
    WriteLine("          useful utility, a contibut- ");
    WriteLine("          tion of $10 is appreciated. ");
  }
  console::ConsoleNewLine();
  for (std::string_view line : AddressLines) WriteLine(line);
}

}  // namespace

void ShowBanner() {
  if (WideLayout()) {
    console::ConsoleWrite(Tag);
    console::ConsoleWrite(" - ");
    console::ConsoleWrite(Title);
    console::ConsoleWrite(" - ");
    console::ConsoleWrite(ReleaseDate);
    WriteLine(Credit);
    console::ConsoleWrite("Version ");
    console::ConsoleWrite(Version);
    WriteLine(Notice);
  } else {
    console::ConsoleWrite(NarrowTagOpen);
    console::ConsoleWrite(Tag);
    WriteLine(NarrowTagClose);
    console::ConsoleNewLine();
    WriteLine(Title);
    console::ConsoleWrite(ReleaseDate);
    WriteLine(CreditNarrow);
    console::ConsoleWrite("Version ");
    WriteLine(Version);
    WriteLine(NoticeNarrow);
  }
}

void ShowUsage() {
  for (std::string_view line : UsageLines) {
    if (line.empty()) console::ConsoleNewLine();
    else WriteLine(line);
  }
  ShowRemarks();
}


}  // namespace driver
