#pragma once

// Runs one program on its own pseudo-terminal of 25 rows (80 columns
// unless told otherwise), as fast as the
// terminal side can go: everything the program writes is read at once,
// its cursor-position query is answered at once, and each pause prompt of
// zubo's is answered with one key as soon as the prompt is complete.
//
// The program runs under the launcher (spawn.cpp), so that its CPU time
// and peak resident set are its own: from wait4, not from /proc.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

enum class Keys {
  SpaceAtEveryPrompt,
  // Esc at the first prompt, then nothing: zubo takes a lone Esc as the
  // key only after 100 ms without a following byte.
  EscAtFirstPrompt,
};

// The prompt as zubo writes it in a UTF-8 locale, from the first « to the
// last »: the driver answers when it has seen these bytes.
inline constexpr char PromptBytes[] =
    "\xC2\xAB\xC2\xAB  Press any key to continue  \xC2\xBB\xC2\xBB";
// The same on a 40-column terminal: the prompt starts at the 21st column,
// and where the row is full zubo goes on to the next with CR LF.
inline constexpr char PromptBytes40[] =
    "\xC2\xAB\xC2\xAB  Press any key to\r\n continue  \xC2\xBB\xC2\xBB";

struct RunSpec {
  std::string launcher;  // the path of zubo_bench_spawn
  std::string program;   // a path, or a name looked up in PATH
  std::vector<std::string> args;
  unsigned short columns = 80;
  std::string_view prompt = PromptBytes;
  Keys keys = Keys::SpaceAtEveryPrompt;
  // zubo asks where the cursor is; a replay of its output asks nobody and
  // must not get an answer it would take for a key.
  bool answerCursorQuery = true;
  // When set, the output must be exactly these bytes.
  const std::string* expected = nullptr;
  // When set, the output is recorded here.
  std::string* capture = nullptr;
};

struct RunResult {
  int status = 0;  // the program's wait status
  double userSeconds = 0;
  double systemSeconds = 0;
  long maxRssKiB = 0;
  std::uint64_t bytes = 0;    // received from the program
  std::uint64_t prompts = 0;  // seen, and each answered
  // From just before the fork to the end of the first prompt's bytes.
  std::optional<double> firstPromptSeconds;
  // The first byte at which the output left `expected`, if it did.
  std::optional<std::uint64_t> mismatchAt;
  // Empty when the run went through; otherwise what went wrong.
  std::string failure;
};

RunResult RunOnPty(const RunSpec& spec);

// Every end of PromptBytes in the text: where each screenful ends.
std::vector<std::uint64_t> PromptEnds(const std::string& text);

// How many prompts zubo shows for a file of this size: one after the 17th
// complete line, then one after every 16 more.
std::uint64_t ExpectedPrompts(std::uint64_t fileSize);

}  // namespace bench
