#include "bench/pty_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "bench/spawn_report.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned short Rows = 25;

constexpr std::string_view CursorQuery = "\x1b[6n";
// The cursor at the top left, as on a terminal just cleared.
constexpr std::string_view CursorReport = "\x1b[1;1R";

// A program that sends nothing for this long is stuck: most likely at a
// prompt that was not recognised, or on a query that was not answered.
constexpr int IdleTimeoutMs = 30000;

// The terminal gives out what the program wrote in pieces of a few KiB;
// one read takes whatever is there.
constexpr std::size_t ReadSize = 1 << 16;

// Runs go on side by side, each from its own thread. While a new
// terminal's other side is open in this process, or its master is not yet
// closed on exec, a child forked for another run would inherit it and keep
// the terminal open after its own program has ended: the forks take turns.
std::mutex forkTurn;

extern "C" char** environ;

// The environment the program starts with: this one, with the locale in
// which zubo writes its glyphs in UTF-8 (the prompt is recognised in that
// form) and an xterm for a terminal. Made before the fork, since a child
// forked from a process with threads may only make async-signal-safe calls.
std::vector<std::string> ProgramEnvironment() {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view entry(*variable);
    if (entry.starts_with("LC_ALL=") || entry.starts_with("TERM=")) continue;
    variables.emplace_back(entry);
  }
  variables.emplace_back("LC_ALL=C.UTF-8");
  variables.emplace_back("TERM=xterm");
  return variables;
}

std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::size_t CountIn(std::string_view text, std::string_view needle) {
  std::size_t found = 0;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  while (static_cast<std::size_t>(end - at) >= needle.size()) {
    const void* hit = memmem(at, static_cast<std::size_t>(end - at), needle.data(), needle.size());
    if (hit == nullptr) break;
    ++found;
    at = static_cast<const char*>(hit) + needle.size();
  }
  return found;
}

// Counts a text's occurrences in a stream that arrives in pieces cut
// anywhere, a prompt split over two reads included. The texts looked for
// cannot overlap themselves.
class StreamMatcher {
 public:
  explicit StreamMatcher(std::string_view needle) : needle_(needle) {}

  std::size_t Count(std::string_view piece) {
    const std::size_t keep = needle_.size() - 1;
    std::size_t found = 0;
    if (!carry_.empty()) {
      // The carry and the piece's head are each shorter than the needle,
      // so whatever matches here straddles the two.
      std::string joined = carry_;
      joined.append(piece.substr(0, keep));
      found += CountIn(joined, needle_);
    }
    found += CountIn(piece, needle_);
    if (piece.size() >= keep) {
      carry_.assign(piece.substr(piece.size() - keep));
    } else {
      carry_.append(piece);
      if (carry_.size() > keep) carry_.erase(0, carry_.size() - keep);
    }
    return found;
  }

 private:
  std::string_view needle_;
  std::string carry_;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Compares a piece of output with what was expected at that offset.
void CheckPiece(const std::string& expected, std::uint64_t offset, std::string_view piece,
                RunResult& result) {
  if (result.mismatchAt) return;
  if (offset + piece.size() <= expected.size() &&
      std::memcmp(expected.data() + offset, piece.data(), piece.size()) == 0) {
    return;
  }
  for (std::size_t i = 0; i < piece.size(); ++i) {
    if (offset + i >= expected.size() || expected[offset + i] != piece[i]) {
      result.mismatchAt = offset + i;
      return;
    }
  }
}

// The launcher's report, once it has ended.
void CollectReport(pid_t launcher, int reportFd, RunResult& result) {
  int launcherStatus = 0;
  while (waitpid(launcher, &launcherStatus, 0) < 0 && errno == EINTR) {
  }
  SpawnReport report{};
  std::size_t got = 0;
  auto* into = reinterpret_cast<char*>(&report);
  while (got < sizeof report) {
    const ssize_t count = read(reportFd, into + got, sizeof report - got);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    got += static_cast<std::size_t>(count);
  }
  if (got != sizeof report || !WIFEXITED(launcherStatus) || WEXITSTATUS(launcherStatus) != 0) {
    if (result.failure.empty()) result.failure = "the launcher did not report on the program";
    return;
  }
  result.status = report.status;
  result.userSeconds = Seconds(report.usage.ru_utime);
  result.systemSeconds = Seconds(report.usage.ru_stime);
  result.maxRssKiB = report.usage.ru_maxrss;
  if (WIFEXITED(report.status) && WEXITSTATUS(report.status) == 127 && result.failure.empty()) {
    result.failure = "the program could not be started";
  }
}

}  // namespace

RunResult RunOnPty(const RunSpec& spec) {
  RunResult result;

  // Everything the child needs is made before the fork.
  std::vector<std::string> words{spec.launcher, spec.program};
  words.insert(words.end(), spec.args.begin(), spec.args.end());
  const std::vector<char*> argv = Pointers(words);
  std::vector<std::string> variables = ProgramEnvironment();
  const std::vector<char*> envp = Pointers(variables);

  winsize size{};
  size.ws_row = Rows;
  size.ws_col = spec.columns;
  int master = -1;
  int report[2];
  Clock::time_point start;
  pid_t pid;
  {
    const std::lock_guard<std::mutex> turn(forkTurn);
    if (pipe2(report, O_CLOEXEC) != 0) {
      result.failure = std::string("pipe: ") + std::strerror(errno);
      return result;
    }
    start = Clock::now();
    // The child is a new session with the terminal as its controlling
    // terminal and as its standard streams.
    pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
      result.failure = std::string("forkpty: ") + std::strerror(errno);
      close(report[0]);
      close(report[1]);
      return result;
    }
    if (pid == 0) {
      if (report[1] == SpawnReportFd) {
        fcntl(SpawnReportFd, F_SETFD, 0);
      } else {
        dup2(report[1], SpawnReportFd);
      }
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    close(report[1]);
  }

  StreamMatcher prompts{spec.prompt};
  StreamMatcher queries{CursorQuery};
  bool escSent = false;
  std::vector<char> buffer(ReadSize);
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    const int polled = poll(&ready, 1, IdleTimeoutMs);
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) {
      result.failure = "no output for 30 s";
      kill(-pid, SIGKILL);
      break;
    }
    const ssize_t count = read(master, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    // EIO: the last holder of the terminal's other side has closed it,
    // after everything it wrote was read.
    if (count <= 0) break;
    const std::string_view piece(buffer.data(), static_cast<std::size_t>(count));

    if (spec.expected) CheckPiece(*spec.expected, result.bytes, piece, result);
    if (spec.capture) spec.capture->append(piece);
    result.bytes += piece.size();

    if (spec.answerCursorQuery) {
      for (std::size_t n = queries.Count(piece); n > 0; --n) WriteAll(master, CursorReport);
    }
    const std::size_t found = prompts.Count(piece);
    if (found > 0 && !result.firstPromptSeconds) {
      result.firstPromptSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    for (std::size_t n = 0; n < found; ++n) {
      ++result.prompts;
      if (spec.keys == Keys::SpaceAtEveryPrompt) {
        WriteAll(master, " ");
      } else if (!escSent) {
        WriteAll(master, "\x1b");
        escSent = true;
      }
    }
  }
  close(master);
  CollectReport(pid, report[0], result);
  close(report[0]);

  if (spec.expected && !result.mismatchAt && result.bytes != spec.expected->size()) {
    result.mismatchAt = result.bytes;
  }
  return result;
}

std::vector<std::uint64_t> PromptEnds(const std::string& text) {
  const std::string_view needle(PromptBytes);
  std::vector<std::uint64_t> ends;
  std::size_t at = 0;
  while ((at = text.find(needle, at)) != std::string::npos) {
    at += needle.size();
    ends.push_back(at);
  }
  return ends;
}

std::uint64_t ExpectedPrompts(std::uint64_t fileSize) {
  const std::uint64_t completeLines = fileSize / 16;
  if (completeLines < 17) return 0;
  return (completeLines - 17) / 16 + 1;
}

}  // namespace bench
