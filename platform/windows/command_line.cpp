/*
 * Turns the wide command line into NUL-ended words of bytes, and such bytes back into UTF-16.
 * SplitCommandLine takes the program's name first, then one argument after another; both scanners
 * feed their units to one WordWriter, which joins surrogate pairs and appends to the shared text.
 * DecodeName goes the other way, with Sequence checking each character before it is accepted.
 */
#include "platform/windows/command_line.h"

#include <cstdint>

namespace win {

namespace {

constexpr char32_t Replacement = 0xFFFD;

bool IsBlank(wchar_t unit) { return unit == L' ' || unit == L'\t'; }
bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Writes a word's bytes; the line's length bounds them, so they always fit.
struct WordWriter {
  std::span<char, MaxWordBytes> text;
  std::size_t length = 0;
  wchar_t pendingHigh = 0;  // a high surrogate waiting for its low half

  void Byte(std::uint32_t value) { text[length++] = static_cast<char>(value); }

  void Point(char32_t point) {
    if (point < 0x80) {
      Byte(point);
    } else if (point < 0x800) {
      Byte(0xC0 | (point >> 6));
      Byte(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      Byte(0xE0 | (point >> 12));
      Byte(0x80 | ((point >> 6) & 0x3F));
      Byte(0x80 | (point & 0x3F));
    } else {
      Byte(0xF0 | (point >> 18));
      Byte(0x80 | ((point >> 12) & 0x3F));
      Byte(0x80 | ((point >> 6) & 0x3F));
      Byte(0x80 | (point & 0x3F));
    }
  }

  // A high surrogate whose low half never came is written as a character of its own: 0xD800
  // becomes the bytes ED A0 80.
  void EndPending() {
    if (pendingHigh != 0) Point(pendingHigh);
    pendingHigh = 0;
  }

  void Unit(wchar_t unit) {
    if (pendingHigh != 0 && IsLowSurrogate(unit)) {
      // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      Point(0x10000 + ((static_cast<char32_t>(pendingHigh) - 0xD800) << 10) + (static_cast<char32_t>(unit) - 0xDC00));
      pendingHigh = 0;
      return;
    }
    EndPending();
    if (IsHighSurrogate(unit)) {
      pendingHigh = unit;
    } else {
      Point(unit);
    }
  }

  void Units(wchar_t unit, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) Unit(unit);
  }

  // The pending surrogate goes out before the length is taken, so it stays in this word and cannot
  // pair with the next word's first unit. The NUL lies just behind the view.
  std::string_view End(std::size_t start) {
    EndPending();
    const std::string_view word(text.data() + start, length - start);
    Byte(0);
    return word;
  }
};

// The program's name: between quotes, or up to the first blank.
std::size_t ProgramName(std::wstring_view line, WordWriter& writer) {
  std::size_t at = 0;
  if (!line.empty() && line[0] == L'"') {
    for (at = 1; at < line.size() && line[at] != L'"'; ++at) writer.Unit(line[at]);
    // Steps over the closing quote; what follows it directly, with no blank between, starts the
    // next word.
    if (at < line.size()) ++at;
  } else {
    for (; at < line.size() && !IsBlank(line[at]); ++at) writer.Unit(line[at]);
  }
  return at;
}

// One argument from at, which is not blank; returns where it ends.
std::size_t Argument(std::wstring_view line, std::size_t at, WordWriter& writer) {
  bool quoted = false;
  while (at < line.size() && (quoted || !IsBlank(line[at]))) {
    std::size_t backslashes = 0;
    while (at < line.size() && line[at] == L'\\') {
      ++backslashes;
      ++at;
    }
    if (at == line.size() || line[at] != L'"') {
      // Backslashes before anything but a quote are themselves.
      writer.Units(L'\\', backslashes);
      // After backslashes the unit is left for the next round, where a blank outside quotes still
      // ends the argument.
      if (backslashes == 0) writer.Unit(line[at++]);
      continue;
    }
    // Five backslashes and a quote give two backslashes and a literal quote; four give two, and
    // the quote opens or closes.
    writer.Units(L'\\', backslashes / 2);
    ++at;
    if (backslashes % 2 == 1) {
      writer.Unit(L'"');
    } else if (quoted && at < line.size() && line[at] == L'"') {
      writer.Unit(L'"');
      // The part stays quoted after a doubled quote, so "a""b" gives a"b.
      ++at;
    } else {
      quoted = !quoted;
    }
  }
  return at;
}

// The length of the well-formed sequence at the front of bytes and its
// code point, or 0 when there is none.
std::size_t Sequence(std::string_view bytes, char32_t& point) {
  // Needs at least one byte, as the first is read unchecked.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t first = byte(0);
  std::size_t length;
  char32_t minimum;
  if (first < 0x80) {
    point = first;
    return 1;
  } else if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
    minimum = 0x80;
    point = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    minimum = 0x800;
    point = first & 0x0F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    minimum = 0x10000;
    point = first & 0x07;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    point = (point << 6) | (byte(i) & 0x3F);
  }
  // Rejects overlong forms and points past Unicode's end: E0 80 80 gives 0, below 0x800.
  // Surrogates pass, which lets unpaired ones return.
  if (point < minimum || point > 0x10FFFF) return 0;
  return length;
}

}  // namespace

std::size_t SplitCommandLine(std::wstring_view line, std::span<char, MaxWordBytes> text,
                             std::span<std::string_view, MaxWords> words) {
  // The cut keeps both buffers large enough, as the writer checks no bounds.
  if (line.size() >= MaxCommandLine) line = line.substr(0, MaxCommandLine - 1);
  WordWriter writer{text};
  std::size_t count = 0;
  std::size_t at = ProgramName(line, writer);
  // The name is stored even when empty, so arguments start at words[1].
  words[count++] = writer.End(0);
  for (;;) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at == line.size()) break;
    const std::size_t start = writer.length;
    at = Argument(line, at, writer);
    words[count++] = writer.End(start);
  }
  return count;
}

std::size_t DecodeName(std::string_view bytes, std::span<wchar_t> out) {
  std::size_t count = 0;
  const auto put = [&](char32_t unit) {
    if (count < out.size()) out[count] = static_cast<wchar_t>(unit);
    // Counts on past the end of out without writing, so the overflow shows at the end.
    ++count;
  };
  while (!bytes.empty()) {
    char32_t point = 0;
    std::size_t length = Sequence(bytes, point);
    if (length == 0) {
      point = Replacement;
      // Only one byte is dropped, and decoding resumes at the next: E2 82 41 gives U+FFFD twice,
      // then A.
      length = 1;
    }
    bytes.remove_prefix(length);
    if (point >= 0x10000) {
      put(0xD800 + ((point - 0x10000) >> 10));
      put(0xDC00 + ((point - 0x10000) & 0x3FF));
    } else {
      put(point);
    }
  }
  return count <= out.size() ? count : out.size() + 1;
}

}  // namespace win
