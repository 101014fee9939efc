// Writes the two sample files: a PC text and, converted through the
// program's own table, a data set of fixed-length EBCDIC records.
// Build and run: cmake --build build --target zubo_make_samples &&
//                build/samples/zubo_make_samples samples

#include <cstdio>
#include <string>

#include "translate/translation.h"

namespace {

// Record pads number, name and town to 6, 16 and 12 characters but does not cut them, so a longer
// text here would push the later fields out of their columns.
constexpr const char* Customers[][3] = {
    {"000101", "ALDER, JOAN", "LEEDS"},        {"000102", "BIRCH, OWEN", "BRISTOL"},
    {"000103", "CEDAR, RUTH", "YORK"},         {"000104", "DAMSON, IAN", "BATH"},
    {"000105", "ELDER, MAY", "DERBY"},         {"000106", "FIR, PETER", "CHESTER"},
    {"000107", "GORSE, ANN", "EXETER"},        {"000108", "HAZEL, TOM", "DURHAM"},
    {"000109", "IVY, CLARE", "LINCOLN"},       {"000110", "JUNIPER, AL", "WELLS"},
    {"000111", "KALE, NORA", "ELY"},           {"000112", "LARCH, SAM", "RIPON"},
    {"000113", "MAPLE, ROSE", "TRURO"},        {"000114", "NUTMEG, LEO", "SALISBURY"},
    {"000115", "OAK, VERA", "HEREFORD"},       {"000116", "PINE, JACK", "WORCESTER"},
    {"000117", "QUINCE, EVA", "NORWICH"},      {"000118", "ROWAN, GUS", "CARLISLE"},
    {"000119", "SPRUCE, FAY", "PRESTON"},      {"000120", "TEAK, HUGH", "BANGOR"},
    {"000121", "UPAS, IRIS", "STIRLING"},      {"000122", "VINE, OTTO", "PERTH"},
    {"000123", "WILLOW, DOT", "ARMAGH"},       {"000124", "YEW, BASIL", "TRURO"},
};

// 48-byte records: number, name, town, balance, a packed-decimal amount.
std::string Record(int index) {
  char text[64];
  // The widths and the two single spaces give 6 + 1 + 16 + 1 + 12 = 36 characters, the count the
  // loop below converts.
  std::snprintf(text, sizeof text, "%-6s %-16s %-12s", Customers[index][0], Customers[index][1], Customers[index][2]);
  std::string record;
  translate::FillPcToEbcdic();
  for (int i = 0; i < 36; ++i) record.push_back(static_cast<char>(translate::Translated(static_cast<unsigned char>(text[i]))));
  // Six bytes of packed decimal, positive sign C, and six EBCDIC spaces.
  const int cents = 1250 + index * 3771;
  char packed[16];
  std::snprintf(packed, sizeof packed, "%011dC", cents);
  // Two characters make one byte, the first in the high half. Index 1 has 1250 + 3771 = 5021,
  // written 00000005021C and packed as 00 00 00 05 02 1C.
  for (int i = 0; i < 12; i += 2) record.push_back(static_cast<char>(((packed[i] - '0') << 4) | (packed[i + 1] == 'C' ? 0xC : packed[i + 1] - '0')));
  record.append(6, '\x40');
  return record;
}

// A hex escape takes in every hex digit after it, so text that begins with one right behind an
// escape needs a split literal. Write gets a std::string built up to the first NUL, so the text
// cannot hold a zero byte.
const char* const PcText =
    "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB\r\n"
    "\xBA  ZUBO sample text  \xBA\r\n"
    "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC\r\n"
    "A PC text file in code page 437: lines end in CR LF,\r\n"
    "tabs\tstay\ttabs, and the letters \x82, \x8A, \x94 and \x81 are single bytes.\r\n"
    "Shades \xB0\xB1\xB2\xDB, arrows \x18\x19\x1A\x1B, and \xAE""quotes\xAF.\r\n"
    "Try: zubo /A samples/pctext.txt /E to see it in EBCDIC codes.\r\n"
    "\x1A";

bool Write(const std::string& path, const std::string& bytes) {
  // Binary mode keeps the bytes as given; text mode on Windows would turn PcText's CR LF into CR
  // CR LF.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The file is closed even after a short write, and a failing close counts too, because buffered
  // bytes may only be written there.
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : ".";
  std::string records;
  for (int i = 0; i < static_cast<int>(std::size(Customers)); ++i) records += Record(i);
  // The folder must exist, since fopen does not create one. The second file is not tried when the
  // first fails.
  if (!Write(folder + "/customers.ebc", records) || !Write(folder + "/pctext.txt", PcText)) {
    std::perror("zubo_make_samples");
    return 1;
  }
  return 0;
}
