// zubo on its own terminal, with no shell to restore it: the terminal's
// signal keys and signals during the dump, a hang-up while the output is
// held, and pipes whose reader has gone.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/pty_terminal.h"
#include "tests/terminal_fixtures.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using pty::Options;
using pty::PtyTerminal;
using Clock = std::chrono::steady_clock;
using fixtures::ExpectTerminalRestored;
using fixtures::Fifo;
using fixtures::FindRow;
using fixtures::Label;
using fixtures::Letters;
using fixtures::LineText;
using fixtures::Shows;
using fixtures::TempDir;

class Signals : public ::testing::Test {
 protected:
  TempDir dir_;
};

// ---------------------------------------------------------------------------
// Keys and signals sent to zubo itself, where no shell restores the
// terminal after it.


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
      EXPECT_EQ(t.WaitForExit(), 255) << t.Describe();
      EXPECT_LT(Clock::now() - sent, fixtures::BeyondOwnWaits) << "the break ends the wait at once" << t.Describe();
      EXPECT_TRUE(Shows(t, "^C")) << t.Describe();
      ExpectTerminalRestored(t);
    }
  }
}

// ---------------------------------------------------------------------------
// Pipes whose reader has gone.

using Pipes = Signals;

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

}  // namespace
