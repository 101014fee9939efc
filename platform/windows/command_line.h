#pragma once

#include <cstddef>
#include <span>
#include <string_view>

// The Windows command line: one wide string that the program splits into
// words itself, and the names in it as bytes for the program's own code.
namespace win {

// Windows passes at most 32767 UTF-16 units; a unit takes at most three
// bytes in WTF-8, and every word a separating NUL.
inline constexpr std::size_t MaxCommandLine = 32768;
inline constexpr std::size_t MaxWordBytes = 4 * MaxCommandLine;
inline constexpr std::size_t MaxWords = MaxCommandLine / 2 + 1;

// Splits the line into words by the rules of the C run-time, so that a
// name with spaces in quotes is one word, as it is for every Windows
// program: words are separated by spaces and tabs outside quotes; 2n
// backslashes and a quote give n backslashes and open or close a quoted
// part, 2n+1 backslashes and a quote give n backslashes and a quote;
// inside a quoted part "" is a quote; other backslashes are themselves.
// The first word, the program's name, is taken up to the first blank or
// between its quotes, with no other rule. The words go to text in WTF-8
// (UTF-8 that also carries an unpaired surrogate, so that every name
// Windows allows survives the trip), one after another, and words views
// them; returns the number of words, the program's name included.
std::size_t SplitCommandLine(std::wstring_view line, std::span<char, MaxWordBytes> text,
                             std::span<std::string_view, MaxWords> words);

// WTF-8 back to UTF-16 in out, with no terminating NUL. A byte that
// begins no well-formed sequence (as where a long name was cut) becomes
// U+FFFD. Returns the number of units, or out.size() + 1 when they do not
// fit.
std::size_t DecodeName(std::string_view bytes, std::span<wchar_t> out);

}  // namespace win
