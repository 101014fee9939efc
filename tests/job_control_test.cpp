// zubo in a shell's hands. An interactive bash with job control runs on
// the emulated terminal and starts zubo in the background, stops it,
// continues it and kills it, as a user would; keys and signals whose
// moment a shell cannot choose are sent to zubo directly; and zubo meets
// pipes whose reader has gone.
//
// Where bash has the terminal, it puts its own settings back after a job
// that stopped or ended by a signal, and takes over those that a job
// left when it exited. So the settings compared after an exit are the
// ones zubo left; after a stop or a signal they are bash's, and the cases
// that must see zubo's hand-back themselves run zubo without a shell.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"
#include "tests/pty_terminal.h"
#include "tests/terminal_fixtures.h"

extern char** environ;

// ---------------------------------------------------------------------------
// The moment at which a test of the POSIX shell itself has a signal come.
// tcsetattr() and select() are defined here, so that the shell's calls,
// linked into this binary, reach these first; each passes the call on to
// the C library's, and raises the signal once at the moment asked for.

namespace trap {

enum Moment : int {
  None,
  TermBeforeHandBack,  // SIGTERM as the user's settings are about to go back
  TermAfterHandBack,   // SIGTERM right after they went back
  TermAfterModeTaken,  // SIGTERM right after the program's mode went on
  BreakBeforeWait,     // SIGINT just before a wait in select()
  BreakBeforeRead,     // SIGINT just before a read of the dumped file
};

volatile std::sig_atomic_t moment = None;

// Whether this moment has come; it comes once.
bool Now(Moment m) {
  if (moment != m) return false;
  moment = None;
  return true;
}

template <typename Function>
Function Next(const char* name) {
  Function function = nullptr;
  void* found = dlsym(RTLD_NEXT, name);
  std::memcpy(&function, &found, sizeof function);
  return function;
}

}  // namespace trap

extern "C" int tcsetattr(int fd, int actions, const termios* settings) noexcept {
  using Call = int (*)(int, int, const termios*);
  static const Call next = trap::Next<Call>("tcsetattr");
  // The program's mode has no line editing; the user's settings here have.
  const bool handBack = (settings->c_lflag & ICANON) != 0;
  if (handBack && trap::Now(trap::TermBeforeHandBack)) raise(SIGTERM);
  const int result = next(fd, actions, settings);
  const int error = errno;
  if (handBack && trap::Now(trap::TermAfterHandBack)) raise(SIGTERM);
  if (!handBack && trap::Now(trap::TermAfterModeTaken)) raise(SIGTERM);
  errno = error;
  return result;
}

extern "C" int select(int count, fd_set* reading, fd_set* writing, fd_set* exceptional, timeval* limit) {
  using Call = int (*)(int, fd_set*, fd_set*, fd_set*, timeval*);
  static const Call next = trap::Next<Call>("select");
  if (trap::Now(trap::BreakBeforeWait)) raise(SIGINT);
  return next(count, reading, writing, exceptional, limit);
}

// The dumped file's reads: a regular file is read with pread(), a stream
// with read(); the terminal's reads are read() too, but none comes between
// the moment set and the file's read in the tests that use this moment.
extern "C" ssize_t pread(int fd, void* into, std::size_t length, off_t offset) {
  using Call = ssize_t (*)(int, void*, std::size_t, off_t);
  static const Call next = trap::Next<Call>("pread");
  if (trap::Now(trap::BreakBeforeRead)) raise(SIGINT);
  return next(fd, into, length, offset);
}

namespace {

using namespace std::chrono_literals;
using pty::Options;
using pty::PtyTerminal;
using Clock = std::chrono::steady_clock;
using fixtures::CodePoints;
using fixtures::ExpectTerminalRestored;
using fixtures::FindRow;
using fixtures::Label;
using fixtures::Letters;
using fixtures::Pairs;
using fixtures::Prompt;
using fixtures::TempDir;
using fixtures::TextColumn;
using fixtures::ThreePages;
using fixtures::AtPause;
using fixtures::WaitForPause;
using fixtures::Flat;
using fixtures::LineText;
using fixtures::Shows;

constexpr const char* Bash = "/bin/bash";

// bash's start-up and a job's change of state take a few milliseconds; a
// loaded machine or a sanitizer build may take far longer.
constexpr auto ShellTimeout = 10s;

int Pauses(const PtyTerminal& t) { return t.CountRowsWith("Press any key to continue"); }

// A file that zubo reads as a stream, written by the test a piece at a
// time, so that the dump is running (waiting for the next piece) when a
// key or a signal comes.
class Fifo {
 public:
  explicit Fifo(std::string path) : path_(std::move(path)) {
    // A write after zubo has gone must fail, not end the test.
    signal(SIGPIPE, SIG_IGN);
    if (mkfifo(path_.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << path_;
  }
  ~Fifo() { Close(); }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  const std::string& Path() const { return path_; }

  // Opens the writing end once zubo has the reading end open.
  bool OpenWriter(PtyTerminal& t) {
    return t.WaitUntil(
        [&] {
          writer_ = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          return writer_ >= 0;
        },
        ShellTimeout);
  }
  bool Write(std::string_view bytes) {
    return write(writer_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  void Close() {
    if (writer_ >= 0) close(writer_);
    writer_ = -1;
  }

 private:
  std::string path_;
  int writer_ = -1;
};

// A line typed while the command before it still runs is echoed before
// bash's next prompt, and that command's output follows the prompt.
std::string_view WithoutPrompt(std::string_view row) {
  if (row.starts_with("$ ")) row.remove_prefix(2);
  return row;
}

// A process's line in /proc, from its state on (the name before it may
// hold blanks); empty when there is no such process.
std::vector<std::string> ProcessFields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const std::size_t name = stat.rfind(") ");
  std::vector<std::string> fields;
  if (name == std::string::npos) return fields;
  std::istringstream rest(stat.substr(name + 2));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

// The process's state as the kernel has it: 'T' stopped, 'Z' ended and
// not yet reaped, '?' no such process (reaped). bash learns of a change
// a moment later, and under load at times only much later, so that the
// tests wait for the kernel's word.
char ProcessState(pid_t pid) {
  const auto fields = ProcessFields(pid);
  return fields.empty() ? '?' : fields[0][0];
}

// How a process that has ended and is not yet reaped ended, in the form
// waitpid() gives; -1 when it is no such process.
int ZombieStatus(pid_t pid) {
  // The exit code is the 52nd field; the state is the third.
  const auto fields = ProcessFields(pid);
  return fields.size() > 49 && fields[0] == "Z" ? std::atoi(fields[49].c_str()) : -1;
}

std::string ZuboDirectory() { return std::filesystem::path(ZUBO_BINARY).parent_path().string(); }

// An interactive bash with job control on an emulated terminal, in the
// test's directory, with the built zubo first on its PATH. Its line
// editing is off: the terminal's own line discipline reads its lines, and
// bash sends no sequence of its own.
//
// Each command line typed ends with a marker, an echo of "@N" and some
// words expanded by bash, so that the test knows when the line has run
// and what the words came to. The marker's own command line shows "@""N",
// which is not "@N".
class Shell {
 public:
  explicit Shell(const TempDir& dir)
      : t_(Options()
               .Program(Bash)
               .Args({"--norc", "--noprofile", "--noediting", "-i"})
               .Size(25, 100)
               .WorkingDirectory(dir.Root().string())
               .Environment({"PS1=$ ", "PS2=> ", "PROMPT_COMMAND=", "HOME=" + dir.Root().string(),
                             "HISTFILE=/dev/null", "PATH=" + ZuboDirectory() + ":/usr/bin:/bin"})) {
    // Lines typed before bash is ready would be echoed before its prompt.
    EXPECT_TRUE(t_.WaitUntil([&] { return t_.Row(0) == "$"; }, ShellTimeout)) << t_.Describe();
    // The settings as the shell has them before zubo runs.
    Run("s=$(stty -g)");
  }

  PtyTerminal& Terminal() { return t_; }

  // Types a command line that ends with a marker; Result waits for it.
  int Send(const std::string& line, const std::string& words = "") {
    const int mark = ++marks_;
    // A line that starts a job in the background ends its command already.
    std::string typed = line;
    if (!line.empty()) typed += line.ends_with('&') ? " " : "; ";
    typed += "echo \"@\"\"";
    typed += std::to_string(mark);
    typed += ' ';
    typed += words;
    typed += "\"\r";
    t_.SendKeys(typed);
    return mark;
  }

  // The marker's words once its line has run; nullopt when it has not
  // within the timeout.
  std::optional<std::string> Result(int mark, pty::milliseconds timeout = ShellTimeout) {
    // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on
    // "literal" + std::string&&.
    std::string head = "@";
    head += std::to_string(mark);
    head += ' ';
    std::optional<std::string> words;
    t_.WaitUntil(
        [&] {
          for (const auto& row : t_.AllRows()) {
            const std::string_view text = WithoutPrompt(row);
            if (text.starts_with(head) || std::string(text) + " " == head) {
              words = text.size() > head.size() ? std::string(text.substr(head.size())) : "";
              return true;
            }
          }
          return false;
        },
        timeout);
    return words;
  }

  std::string Run(const std::string& line, const std::string& words = "") {
    const auto result = Result(Send(line, words));
    EXPECT_TRUE(result.has_value()) << "the line did not run: " << line << t_.Describe();
    return result.value_or("<no answer>");
  }

  // What the line writes: the rows between the line and its marker's.
  std::string Output(const std::string& line) {
    const int mark = Send(line);
    const bool ran = Result(mark).has_value();
    EXPECT_TRUE(ran) << "the line did not run: " << line << t_.Describe();
    if (!ran) return "<no answer>";
    const std::string number = std::to_string(mark);
    std::string typed = "\"@\"\"";
    typed += number;
    typed += " \"";
    std::string result = "@";
    result += number;
    result += ' ';
    std::string text;
    bool inside = false;
    for (const auto& row : t_.AllRows()) {
      if (row.find(typed) != std::string::npos) {
        inside = true;
      } else if (inside && (std::string(WithoutPrompt(row)) + " ").starts_with(result)) {
        break;
      } else if (inside) {
        text += row + "\n";
      }
    }
    return text;
  }

  // What `jobs -l` says: each job's number, process, state and command.
  std::string JobState() { return Output("jobs -l"); }

  // Asks until job 1's state contains state, up to the timeout.
  bool WaitForJobState(std::string_view state) {
    const auto deadline = Clock::now() + ShellTimeout;
    while (Clock::now() < deadline) {
      if (JobState().find(state) != std::string::npos) return true;
      t_.StillRunningAfter(50ms);
    }
    return false;
  }

  // The process of job 1; 0 when the shell knows of none.
  pid_t JobPid() {
    const std::string pid = Run("jobs -p %1 >job.pid; read p <job.pid", "$p");
    return static_cast<pid_t>(std::strtol(pid.c_str(), nullptr, 10));
  }

  // Waits until the process of job 1 has stopped.
  bool WaitForStop() {
    const pid_t pid = JobPid();
    return pid > 0 && t_.WaitUntil([&] { return ProcessState(pid) == 'T'; }, ShellTimeout);
  }

  // The terminal's settings now are those the shell had before zubo ran.
  void ExpectSettingsAsFound() {
    EXPECT_EQ(Run("", "$([ \"$(stty -g)\" = \"$s\" ] && echo same || echo changed)"), "same")
        << t_.Describe();
  }

  // No answer to a cursor query, nor any other sequence, reached the
  // shell's command line: the terminal echoes it there as ^[[row;colR.
  void ExpectCommandLineClean() {
    EXPECT_EQ(t_.CountRowsWith("^["), 0) << t_.Describe();
    EXPECT_EQ(t_.CountRowsWith("command not found"), 0) << t_.Describe();
  }

 private:
  PtyTerminal t_;
  int marks_ = 0;
};

class JobControl : public ::testing::Test {
 protected:
  TempDir dir_;
};

// ---------------------------------------------------------------------------
// The shell's actions: &, Ctrl-Z, fg, bg and kill %1.

TEST_F(JobControl, StartedInTheBackgroundItStopsQuietlyAndRunsAfterFg) {
  dir_.File("pages.txt", ThreePages);
  Shell sh(dir_);
  PtyTerminal& t = sh.Terminal();
  sh.Run("zubo /A pages.txt &");
  // Its first change of the terminal's mode stops it, before it writes.
  ASSERT_TRUE(sh.WaitForStop()) << t.Describe();
  EXPECT_TRUE(sh.WaitForJobState("Stopped (tty output)")) << t.Describe();
  EXPECT_FALSE(Shows(t, "Version 1.01")) << "nothing from the background" << t.Describe();
  const int done = sh.Send("fg", "exit=$?");
  ASSERT_TRUE(WaitForPause(t, ShellTimeout)) << t.Describe();
  EXPECT_TRUE(Shows(t, LineText(ThreePages, 16))) << t.Describe();
  // One key, no Enter: the program's mode is on the terminal.
  t.SendKeys("x");
  ASSERT_TRUE(t.WaitUntil([&] { return AtPause(t) && Pauses(t) == 2; }, ShellTimeout)) << t.Describe();
  EXPECT_TRUE(Shows(t, LineText(ThreePages, 32))) << t.Describe();
  t.SendKeys("\x1b");
  EXPECT_EQ(sh.Result(done), "exit=0") << t.Describe();
  EXPECT_EQ(t.CountRowsWith("cannot set"), 0) << t.Describe();
  sh.ExpectSettingsAsFound();
}

// zubo reading a FIFO in the foreground of the shell, the bytes sent (96
// of them) shown and the label of the next line written: the dump is
// running, and waits for more. With words, the line ends with a marker
// (Shell::Send), whose number is returned; a job that stops would run it
// at once.
int StartOnFifo(Shell& sh, Fifo& fifo, const std::string& sent, const std::string& words = "") {
  PtyTerminal& t = sh.Terminal();
  int mark = 0;
  if (words.empty()) {
    t.SendKeys("zubo /A fifo\r");
  } else {
    mark = sh.Send("zubo /A fifo", words);
  }
  EXPECT_TRUE(fifo.OpenWriter(t)) << t.Describe();
  EXPECT_TRUE(fifo.Write(sent));
  EXPECT_TRUE(t.WaitUntil([&] { return Shows(t, LineText(sent, 5)) && Shows(t, Label(0x60)); }, ShellTimeout))
      << t.Describe();
  return mark;
}

// After fg: the line whose label was out goes on right under the shell's
// lines, the rest of the first page follows, the pause answers one key,
// and the end of the stream ends the dump with 0.
void ExpectDumpGoesOnToItsEnd(Shell& sh, Fifo& fifo, int done, const std::string& sent) {
  PtyTerminal& t = sh.Terminal();
  ASSERT_TRUE(WaitForPause(t, ShellTimeout)) << t.Describe();
  const int resumed = FindRow(t, Label(0x70)) - 1;
  ASSERT_GE(resumed, 1) << t.Describe();
  EXPECT_EQ(WithoutPrompt(t.Row(resumed - 1)), "zubo /A fifo") << "the shell's line as fg" << t.Describe();
  EXPECT_EQ(t.Row(resumed), LineText(sent, 6).substr(Label(0).size() + 2)) << t.Describe();
  for (std::size_t line = 7; line < 17; ++line) {
    SCOPED_TRACE("line " + std::to_string(line));
    EXPECT_EQ(t.Row(resumed + static_cast<int>(line) - 6), LineText(sent, line)) << t.Describe();
  }
  t.SendKeys("x");
  ASSERT_TRUE(t.WaitUntil([&] { return Shows(t, LineText(sent, 17)); }, ShellTimeout)) << t.Describe();
  fifo.Close();
  EXPECT_EQ(sh.Result(done), "exit=0") << t.Describe();
  EXPECT_TRUE(Shows(t, LineText(sent, 18))) << t.Describe();
  sh.ExpectSettingsAsFound();
}

TEST_F(JobControl, CtrlZDuringTheDumpStopsItAndFgGoesOnWhereItWas) {
  const std::string bytes = Letters(300);
  Shell sh(dir_);
  PtyTerminal& t = sh.Terminal();
  Fifo fifo(dir_.Path("fifo"));
  StartOnFifo(sh, fifo, bytes.substr(0, 96));
  ASSERT_FALSE(HasFailure());
  t.SendKeys("\x1a");
  ASSERT_TRUE(t.WaitForText("Stopped", ShellTimeout)) << t.Describe();
  // The shell has the terminal: its lines run.
  EXPECT_NE(sh.JobState().find("Stopped"), std::string::npos) << t.Describe();
  const int done = sh.Send("fg", "exit=$?");
  ASSERT_TRUE(t.WaitForText("zubo /A fifo", ShellTimeout)) << t.Describe();
  ASSERT_TRUE(fifo.Write(bytes.substr(96)));
  ExpectDumpGoesOnToItsEnd(sh, fifo, done, bytes);
  sh.ExpectCommandLineClean();
}

TEST_F(JobControl, PutInTheBackgroundWithBgItStopsQuietlyAndFgGoesOnWhereItWas) {
  const std::string bytes = Letters(300);
  Shell sh(dir_);
  PtyTerminal& t = sh.Terminal();
  Fifo fifo(dir_.Path("fifo"));
  StartOnFifo(sh, fifo, bytes.substr(0, 96));
  ASSERT_FALSE(HasFailure());
  t.SendKeys("\x1a");
  ASSERT_TRUE(t.WaitForText("Stopped", ShellTimeout)) << t.Describe();
  sh.Run("bg");
  // More of the stream while zubo runs in the background: it stops before
  // it writes, asks the terminal anything or changes its mode.
  ASSERT_TRUE(fifo.Write(bytes.substr(96, 64)));
  ASSERT_TRUE(sh.WaitForStop()) << t.Describe();
  EXPECT_TRUE(t.StillRunningAfter(300ms));
  EXPECT_FALSE(Shows(t, LineText(bytes, 6))) << "nothing from the background" << t.Describe();
  sh.ExpectCommandLineClean();
  sh.ExpectSettingsAsFound();
  const int done = sh.Send("fg", "exit=$?");
  ASSERT_TRUE(t.WaitForText("zubo /A fifo", ShellTimeout)) << t.Describe();
  ASSERT_TRUE(fifo.Write(bytes.substr(160)));
  ExpectDumpGoesOnToItsEnd(sh, fifo, done, bytes);
  sh.ExpectCommandLineClean();
}

TEST_F(JobControl, CtrlSThenCtrlZThenFgGoesOnAtOnce) {
  // The terminal's own flow control lets held output go on a signal key;
  // so does zubo's, and the cursor query after fg is not held either.
  const std::string bytes = Letters(300);
  Shell sh(dir_);
  PtyTerminal& t = sh.Terminal();
  Fifo fifo(dir_.Path("fifo"));
  StartOnFifo(sh, fifo, bytes.substr(0, 96));
  ASSERT_FALSE(HasFailure());
  t.SendKeys("\x13");
  EXPECT_TRUE(t.StillRunningAfter(100ms));
  ASSERT_TRUE(fifo.Write(bytes.substr(96, 64)));
  EXPECT_TRUE(t.StillRunningAfter(200ms));
  EXPECT_FALSE(Shows(t, LineText(bytes, 6))) << "held by Ctrl-S" << t.Describe();
  t.SendKeys("\x1a");
  ASSERT_TRUE(t.WaitForText("Stopped", ShellTimeout)) << t.Describe();
  const int resumed = sh.Send("fg", "exit=$?");
  ASSERT_TRUE(fifo.Write(bytes.substr(160)));
  ASSERT_TRUE(WaitForPause(t, ShellTimeout)) << "no Ctrl-Q was typed" << t.Describe();
  EXPECT_TRUE(Shows(t, LineText(bytes, 7))) << t.Describe();
  EXPECT_TRUE(Shows(t, LineText(bytes, 16))) << t.Describe();
  t.SendKeys("x");
  ASSERT_TRUE(t.WaitUntil([&] { return Shows(t, LineText(bytes, 17)); }, ShellTimeout)) << t.Describe();
  fifo.Close();
  EXPECT_EQ(sh.Result(resumed), "exit=0") << t.Describe();
  sh.ExpectSettingsAsFound();
  sh.ExpectCommandLineClean();
}

TEST_F(JobControl, InTheBackgroundWithItsStopSignalsIgnoredItTakesNothingAndEndsWithOne) {
  // Nothing stops a background job that ignores SIGTTOU and SIGTTIN from
  // changing the terminal's mode: zubo must not, nor draw over the shell.
  dir_.File("pages.txt", ThreePages);
  Shell sh(dir_);
  PtyTerminal& t = sh.Terminal();
  EXPECT_EQ(sh.Run("(trap '' TTOU TTIN; exec zubo /A pages.txt) & wait $!", "exit=$?"), "exit=1") << t.Describe();
  EXPECT_TRUE(Shows(t, "run it in the foreground")) << t.Describe();
  EXPECT_FALSE(Shows(t, "Version 1.01")) << "nothing drawn from the background" << t.Describe();
  sh.ExpectSettingsAsFound();
  sh.ExpectCommandLineClean();
}

TEST_F(JobControl, KillOfAStoppedZuboEndsItAndLeavesTheTerminalAsFound) {
  dir_.File("pages.txt", ThreePages);
  for (const bool background : {true, false}) {
    SCOPED_TRACE(background ? "started with &, stopped on its first change of the terminal's mode"
                            : "stopped with Ctrl-Z during the dump");
    Shell sh(dir_);
    PtyTerminal& t = sh.Terminal();
    std::filesystem::remove(dir_.Path("fifo"));
    Fifo fifo(dir_.Path("fifo"));
    if (background) {
      sh.Run("zubo /A pages.txt &");
      ASSERT_TRUE(sh.WaitForStop()) << t.Describe();
    } else {
      StartOnFifo(sh, fifo, Letters(96));
      ASSERT_FALSE(HasFailure());
      t.SendKeys("\x1a");
      ASSERT_TRUE(t.WaitForText("Stopped", ShellTimeout)) << t.Describe();
    }
    // bash sends SIGTERM, then SIGCONT, so that a stopped job sees it.
    const pid_t pid = sh.JobPid();
    ASSERT_GT(pid, 0) << t.Describe();
    EXPECT_EQ(ProcessState(pid), 'T') << t.Describe();
    sh.Run("kill %1");
    // Ended by SIGTERM: as the kernel tells before bash reaps it, or as
    // bash tells after.
    int status = -1;
    EXPECT_TRUE(t.WaitUntil(
        [&] {
          status = ZombieStatus(pid);
          return status >= 0 || ProcessState(pid) == '?';
        },
        ShellTimeout))
        << "still there, in state " << ProcessState(pid) << t.Describe();
    sh.ExpectSettingsAsFound();
    if (status >= 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    } else {
      EXPECT_TRUE(t.WaitForText("Terminated", ShellTimeout)) << t.Describe();
    }
    sh.ExpectCommandLineClean();
  }
}

// ---------------------------------------------------------------------------
// The terminal's signal keys: during the dump they act, at a pause they
// are keys.

TEST_F(JobControl, CtrlZAtThePauseIsAKey) {
  dir_.File("pages.txt", ThreePages);
  Shell sh(dir_);
  PtyTerminal& t = sh.Terminal();
  const int done = sh.Send("zubo /A pages.txt", "exit=$?");
  ASSERT_TRUE(WaitForPause(t, ShellTimeout)) << t.Describe();
  t.SendKeys("\x1a");
  ASSERT_TRUE(t.WaitUntil([&] { return AtPause(t) && Pauses(t) == 2; }, ShellTimeout)) << t.Describe();
  EXPECT_EQ(t.CountRowsWith("Stopped"), 0) << t.Describe();
  t.SendKeys("\x1b");
  EXPECT_EQ(sh.Result(done), "exit=0") << t.Describe();
  sh.ExpectSettingsAsFound();
}

TEST_F(JobControl, InterruptKeyDuringTheDumpIsTheBreak) {
  Shell sh(dir_);
  PtyTerminal& t = sh.Terminal();
  Fifo fifo(dir_.Path("fifo"));
  const int done = StartOnFifo(sh, fifo, Letters(96), "exit=$?");
  ASSERT_FALSE(HasFailure());
  t.SendKeys("\x03");
  EXPECT_EQ(sh.Result(done), "exit=255") << t.Describe();
  EXPECT_GE(FindRow(t, Label(0x60) + "  ^C"), 0) << t.Describe();
  sh.ExpectSettingsAsFound();
}

// ---------------------------------------------------------------------------
// Keys and signals sent to zubo itself, where no shell restores the
// terminal after it.

using Signals = JobControl;

TEST_F(Signals, SignalKeysDuringTheDumpActAndTheTerminalIsRestored) {
  struct Case {
    const char* name;
    std::string key;
    int exit;
    const char* shown;  // after the label zubo was writing, or nullptr
  };
  const Case cases[] = {
      {"the interrupt key is the break", "\x03", 255, "^C"},
      {"the quit key ends it as SIGQUIT", "\x1c", -SIGQUIT, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_.Path("fifo"));
    Fifo fifo(dir_.Path("fifo"));
    PtyTerminal t(Options().Args({"/A", fifo.Path()}));
    ASSERT_TRUE(fifo.OpenWriter(t)) << t.Describe();
    ASSERT_TRUE(fifo.Write(Letters(96)));
    ASSERT_TRUE(t.WaitUntil([&] { return Shows(t, LineText(Letters(96), 5)); })) << t.Describe();
    t.SendKeys(c.key);
    EXPECT_EQ(t.WaitForExit(), c.exit) << t.Describe();
    if (c.shown != nullptr) {
      EXPECT_GE(FindRow(t, Label(0x60) + "  " + c.shown), 0) << t.Describe();
    }
    ExpectTerminalRestored(t);
  }
}

TEST_F(Signals, HangUpWhileCtrlSHoldsTheOutputUnderNohupEndsAsZuboEnds) {
  // SIGHUP ignored, as nohup leaves it: the hang-up is met as a terminal
  // that reads nothing, while zubo waits for Ctrl-Q to write.
  Fifo fifo(dir_.Path("fifo"));
  PtyTerminal t(Options().Program("/bin/sh").Args(
      {"-c", "trap '' HUP; exec \"$0\" /A \"$1\"", ZUBO_BINARY, fifo.Path()}));
  ASSERT_TRUE(fifo.OpenWriter(t)) << t.Describe();
  ASSERT_TRUE(fifo.Write(Letters(96)));
  ASSERT_TRUE(t.WaitUntil([&] { return Shows(t, LineText(Letters(96), 5)); })) << t.Describe();
  t.SendKeys("\x13");
  EXPECT_TRUE(t.StillRunningAfter(100ms));
  ASSERT_TRUE(fifo.Write(Letters(96)));
  EXPECT_TRUE(t.StillRunningAfter(200ms));
  t.HangUp();
  // The fatal report's number for a terminal that cannot be read.
  EXPECT_EQ(t.WaitForExit(), 100);
}

TEST_F(Signals, BreakAsTheWaitForAStreamBeginsEndsItAtOnce) {
  struct Case {
    const char* name;
    bool writer;  // a writer that writes one line, then nothing; or none at all
    const char* cue;
  };
  const Case cases[] = {
      {"a FIFO without a writer: the open waits", false, "Version 1.01"},
      {"a FIFO whose writer has gone silent: the read waits", true, "00000010:"},
  };
  for (const auto& c : cases) {
    for (const auto delay : {0ms, 1ms, 5ms, 20ms}) {
      SCOPED_TRACE(std::string(c.name) + ", SIGINT " + std::to_string(delay.count()) + " ms after the cue");
      std::filesystem::remove(dir_.Path("fifo"));
      Fifo fifo(dir_.Path("fifo"));
      PtyTerminal t(Options().Args({"/A", fifo.Path()}));
      if (c.writer) {
        ASSERT_TRUE(fifo.OpenWriter(t)) << t.Describe();
        ASSERT_TRUE(fifo.Write(Letters(16)));
      }
      ASSERT_TRUE(t.WaitForText(c.cue)) << t.Describe();
      std::this_thread::sleep_for(delay);
      t.Signal(SIGINT);
      const auto sent = Clock::now();
      EXPECT_EQ(t.WaitForExit(2s), 255) << t.Describe();
      EXPECT_LT(Clock::now() - sent, 1s) << t.Describe();
      EXPECT_TRUE(Shows(t, "^C")) << t.Describe();
      ExpectTerminalRestored(t);
    }
  }
}

// ---------------------------------------------------------------------------
// Pipes whose reader has gone.

using Pipes = JobControl;

TEST_F(Pipes, ReaderGoneFromStandardOutputChangesNoExitCode) {
  const std::string hello = dir_.File("hello.txt", "Hello");
  struct Case {
    const char* name;
    std::string file;
    int exit;
  };
  const Case cases[] = {
      {"zubo /A /proc/self/mem | true: the fatal report's code", "/proc/self/mem", 100},
      {"zubo /A hello.txt | true: the dump's", hello, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtyTerminal t(Options().Args({"/A", c.file}).StandardOutputToGonePipe());
    EXPECT_EQ(t.WaitForExit(), c.exit) << t.Describe();
    EXPECT_GE(FindRow(t, "00000000:"), 0) << t.Describe();
    ExpectTerminalRestored(t);
  }
}

// A run with no terminal, standard input from /dev/null and standard
// output and error into a pipe whose reader has gone, as
// `setsid zubo ARGS 2>&1 | true` leaves them once true has ended.
int RunWithoutTerminalIntoGonePipe(const std::vector<std::string>& args) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return pty::TimedOut;
  close(ends[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> words = {ZUBO_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, ZUBO_BINARY, &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(ends[1]);
  if (error != 0) return pty::TimedOut;
  int status = 0;
  const auto deadline = Clock::now() + pty::DefaultTimeout;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return pty::TimedOut;
    }
    std::this_thread::sleep_for(1ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST_F(Pipes, WithoutATerminalTheLineOnAGonePipeStillEndsWithOne) {
  const std::string hello = dir_.File("hello.txt", "Hello");
  EXPECT_EQ(RunWithoutTerminalIntoGonePipe({"/A", hello}), 1);
}

// ---------------------------------------------------------------------------
// The POSIX shell itself, where a signal must come at one exact moment,
// which no test from outside could choose: a child process, on a
// pseudo-terminal that is its controlling terminal, runs the console and
// the files, and the trap above raises the signal.

struct ChildEnd {
  int end = pty::TimedOut;  // as for PtyTerminal::WaitForExit
  std::string output;       // what it wrote to its terminal
  bool settingsKept = false;
};

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Runs body in a child of its own session on a new pseudo-terminal, and
// answers its cursor query. body ends the child itself; if it returns,
// the child ends with 0.
ChildEnd RunOnOwnTerminal(const std::function<void()>& body) {
  ChildEnd child;
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return child;
  termios before{};
  tcgetattr(slave, &before);
  const pid_t pid = fork();
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGPIPE}) signal(sig, SIG_DFL);
    close(master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
    close(slave);
    body();
    _exit(0);
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  const auto deadline = Clock::now() + 3s;
  bool answered = false;
  int status = 0;
  bool ended = false;
  while (!ended) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 10) > 0) {
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) child.output.append(buffer, static_cast<std::size_t>(n));
    }
    if (!answered && child.output.find("\x1b[6n") != std::string::npos) {
      answered = write(master, "\x1b[1;1R", 6) == 6;
    }
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended && Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      close(master);
      close(slave);
      return child;
    }
  }
  for (char buffer[4096];;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    child.output.append(buffer, static_cast<std::size_t>(n));
  }
  child.end = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  termios after{};
  tcgetattr(slave, &after);
  child.settingsKept = SameSettings(before, after);
  close(master);
  close(slave);
  return child;
}

using PosixShell = JobControl;

TEST_F(PosixShell, SigtermAsTheSettingsChangeHandsThemBackAndEndsAsTheSignalWould) {
  struct Case {
    const char* name;
    trap::Moment moment;
    bool atStart;  // at the start of the run, else at its end (StopConsole)
  };
  const Case cases[] = {
      {"at the end, just before the user's settings go back", trap::TermBeforeHandBack, false},
      {"at the end, right after the user's settings went back", trap::TermAfterHandBack, false},
      {"at the start, right after the program's mode went on", trap::TermAfterModeTaken, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildEnd child = RunOnOwnTerminal([&] {
      if (c.atStart) trap::moment = c.moment;
      console::StartConsole();
      trap::moment = c.moment;
      console::StopConsole();
    });
    EXPECT_EQ(child.end, -SIGTERM);
    EXPECT_TRUE(child.settingsKept) << "the program's mode was left on the terminal";
  }
}

TEST_F(PosixShell, BreakJustBeforeTheLastReadIsServedBeforeTheEnd) {
  // A file whose size is a multiple of 16: after its last line, the next
  // read finds its end, and the program would end with 0.
  const std::string path = dir_.File("line.txt", Letters(16));
  const ChildEnd child = RunOnOwnTerminal([&] {
    console::StartConsole();
    if (files::OpenByteFile(path) != 0) _exit(1);
    for (int i = 0; i < 16; ++i) files::ReadByte();
    console::ConsoleWrite("line");
    console::ConsoleNewLine();
    trap::moment = trap::BreakBeforeRead;
    if (!files::AtFileEnd()) _exit(2);
    files::CloseByteFile();
    files::Terminate(0);
  });
  EXPECT_EQ(child.end, 255) << child.output;
  EXPECT_NE(child.output.find("line\r\n^C\r\n"), std::string::npos) << child.output;
  EXPECT_TRUE(child.settingsKept);
}

TEST_F(PosixShell, BreakJustBeforeTheWaitForAStreamEndsTheWaitAtOnce) {
  const std::string path = dir_.Path("fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  struct Case {
    const char* name;
    bool writer;
  };
  const Case cases[] = {
      {"the open of a FIFO without a writer", false},
      {"the read of a FIFO whose writer has gone silent", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Opened for reading and writing, the FIFO has a writer, this test,
    // which writes one line and then nothing.
    int writer = -1;
    if (c.writer) {
      writer = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(writer, 0);
      ASSERT_EQ(write(writer, "Hello", 5), 5);
    }
    const ChildEnd child = RunOnOwnTerminal([&] {
      console::StartConsole();
      if (!c.writer) trap::moment = trap::BreakBeforeWait;
      if (files::OpenByteFile(path) != 0) _exit(1);
      for (int i = 0; i < 5; ++i) files::ReadByte();
      trap::moment = trap::BreakBeforeWait;
      files::AtFileEnd();
    });
    if (writer >= 0) close(writer);
    EXPECT_EQ(child.end, 255) << "killed at the deadline: " << (child.end == pty::TimedOut);
    EXPECT_NE(child.output.find("^C\r\n"), std::string::npos) << child.output;
    EXPECT_TRUE(child.settingsKept);
  }
}

}  // namespace
