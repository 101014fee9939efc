#include "platform/posix/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/posix/error_codes.h"
#include "platform/posix/signals.h"

namespace posix::terminal {

namespace {

// Keys read ahead of the program. A pause takes the first key and drops
// the rest, so keys beyond these are dropped as they come.
constexpr std::size_t InputSize = 256;

struct Keys {
  // The user's interrupt, stop and quit keys, and the flow-control pair;
  // _POSIX_VDISABLE where the user's settings have none.
  cc_t interrupt = _POSIX_VDISABLE;
  cc_t suspend = _POSIX_VDISABLE;
  cc_t quit = _POSIX_VDISABLE;
  cc_t hold = _POSIX_VDISABLE;
  cc_t release = _POSIX_VDISABLE;
  bool anyReleases = false;
};

struct TerminalState {
  int fd = -1;
  termios saved{};  // the user's settings, handed back on every way out
  termios mode{};   // the program's, for the whole run
  Keys keys;
  bool utf8 = false;
  // The terminal stops a background program that changes its mode; where
  // the user ignores or blocks SIGTTOU it does not, and the program must
  // see to it itself that it does not take the terminal from the shell.
  bool stopsInBackground = true;

  // Shared with the signal handlers.
  volatile std::sig_atomic_t wanted = 0;  // the program takes the terminal
  volatile std::sig_atomic_t modeOn = 0;  // its mode is on the terminal

  std::size_t outputLength = 0;
  bool outputFailed = false;
  bool outputHeld = false;  // the user's stop key: output waits for the start key

  std::size_t inputLength = 0;
  // The last read filled its chunk: more may be waiting behind it.
  bool lastReadFull = false;
};

TerminalState state;

// The buffers apart from the state, which has initial values: zero-filled
// statics take no room in the program's file, nor memory until used.
struct Buffers {
  std::array<char, OutputSize> output;
  std::array<std::uint8_t, InputSize> input;
};

Buffers buffers;

bool Foreground() { return tcgetpgrp(state.fd) == getpgrp(); }

int SetAttributes(const termios& settings) {
  for (;;) {
    if (tcsetattr(state.fd, TCSANOW, &settings) == 0) return 0;
    // Continuing after SIGTTOU stopped the program cuts the call short.
    if (errno != EINTR) return errno;
  }
}

// No echo and no line editing: keys typed during the dump wait, unshown,
// for the next pause, and each key arrives alone, as the PC's keyboard
// gives them. No signal keys and no flow control from the terminal: at a
// pause Ctrl-C, Ctrl-Z and Ctrl-S are keys, and during the dump the
// program acts on them itself (KeepDuringDump), so the mode never changes
// between the two.
void BuildMode() {
  termios mode = state.saved;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN | ISIG);
  // Enter is code 13 and every byte arrives whole.
  mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP | IXON);
  // The console sends CR LF itself; a line feed must stay a line feed.
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  state.mode = mode;

  const termios& user = state.saved;
  if ((user.c_lflag & ISIG) != 0) {
    state.keys.interrupt = user.c_cc[VINTR];
    state.keys.suspend = user.c_cc[VSUSP];
    state.keys.quit = user.c_cc[VQUIT];
  }
  if ((user.c_iflag & IXON) != 0) {
    state.keys.hold = user.c_cc[VSTOP];
    state.keys.release = user.c_cc[VSTART];
    state.keys.anyReleases = (user.c_iflag & IXANY) != 0;
  }
}

bool SignalIgnoredOrBlocked(int signal) {
  struct sigaction action {};
  sigset_t blocked;
  if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) return true;
  return sigprocmask(SIG_BLOCK, nullptr, &blocked) == 0 && sigismember(&blocked, signal) == 1;
}

bool IsKey(std::uint8_t byte, cc_t key) { return key != _POSIX_VDISABLE && byte == key; }

// Whether text names UTF-8 ("UTF-8", "utf8"), in any case.
bool NamesUtf8(const char* text) {
  for (; *text != '\0'; ++text) {
    if (strncasecmp(text, "utf-8", 5) == 0 || strncasecmp(text, "utf8", 4) == 0) return true;
  }
  return false;
}

// Whether the user's locale draws text in UTF-8, by the name of the locale
// that rules the character set: LC_ALL, else LC_CTYPE, else LANG, the
// first that is set. The name tells what the user's terminal expects even
// where that locale is not installed, and reading it loads no locale
// data into the program.
bool LocaleIsUtf8() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* name = std::getenv(variable);
    if (name != nullptr && *name != '\0') return NamesUtf8(name);
  }
  return false;
}

// A terminal that cannot be read has hung up or gone: output to it is
// dropped, so that the way out does not wait to write, nor fail again.
[[noreturn]] void ReadFailed(int error) {
  DropOutput();
  files::FatalIoError(ErrorCodeFor(error, Transfer::Reading));
}

void Keep(std::uint8_t byte) {
  if (state.inputLength < buffers.input.size()) buffers.input[state.inputLength++] = byte;
}

// The signal goes to the program's process group, as the terminal sends
// it: the other programs of a pipeline get it too.
void SignalGroup(int signal) {
  if (kill(0, signal) != 0) static_cast<void>(raise(signal));
}

// A key typed while the dump runs: the terminal's signal and flow-control
// keys act at once, every other key waits for the next pause. A signal key
// releases held output first, as the terminal's own flow control does, so
// that the program is not found frozen after the stop and `fg`.
void KeepDuringDump(std::uint8_t byte) {
  const Keys& keys = state.keys;
  if (IsKey(byte, keys.interrupt)) {
    state.outputHeld = false;
    SignalGroup(SIGINT);
  } else if (IsKey(byte, keys.quit)) {
    state.outputHeld = false;
    SignalGroup(SIGQUIT);
  } else if (IsKey(byte, keys.suspend)) {
    state.outputHeld = false;
    SignalGroup(SIGTSTP);  // returns once the program is continued
  } else if (IsKey(byte, keys.hold)) {
    state.outputHeld = true;
  } else if (IsKey(byte, keys.release)) {
    state.outputHeld = false;
  } else {
    if (keys.anyReleases) state.outputHeld = false;
    Keep(byte);
  }
}

// Reads what the terminal has, without waiting; false when it has nothing.
bool ReadChunk(Typed typed) {
  std::array<std::uint8_t, 256> chunk{};
  for (;;) {
    const ssize_t count = read(state.fd, chunk.data(), chunk.size());
    state.lastReadFull = count == static_cast<ssize_t>(chunk.size());
    if (count > 0) {
      for (ssize_t i = 0; i < count; ++i) {
        if (typed == Typed::DuringDump) KeepDuringDump(chunk[static_cast<std::size_t>(i)]);
        else Keep(chunk[static_cast<std::size_t>(i)]);
      }
      return true;
    }
    // End of input on a terminal means it hung up.
    if (count == 0) ReadFailed(EIO);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
    if (errno != EINTR) ReadFailed(errno);
  }
}

enum Ready : unsigned { Nothing = 0, TerminalInput = 1, Other = 2, Woken = 4 };

// Waits, up to timeoutMs (forever when negative), until the terminal has
// input, can take output (when output is asked for), other has input
// (when it is not negative), or a break is requested. Returns what of the
// input is ready; Nothing when the time ran out or output can go.
// A wait for output alone does not end for a break: the output that
// shows the break must still go out.
unsigned WaitFor(bool output, int other, int timeoutMs) {
  const long deadline = Milliseconds() + timeoutMs;
  const int wake = signals::WakeDescriptor();
  const bool wakeOnBreak = !output;
  for (;;) {
    if (wakeOnBreak && signals::BreakRequested()) return Woken;
    fd_set reading;
    fd_set writing;
    FD_ZERO(&reading);
    FD_ZERO(&writing);
    FD_SET(state.fd, &reading);
    if (wakeOnBreak && wake >= 0) FD_SET(wake, &reading);
    if (output) FD_SET(state.fd, &writing);
    if (other >= 0) FD_SET(other, &reading);
    int highest = state.fd > wake ? state.fd : wake;
    if (other > highest) highest = other;
    timeval left{};
    timeval* limit = nullptr;
    if (timeoutMs >= 0) {
      long remaining = deadline - Milliseconds();
      if (remaining < 0) remaining = 0;
      left.tv_sec = remaining / 1000;
      left.tv_usec = static_cast<suseconds_t>(remaining % 1000 * 1000);
      limit = &left;
    }
    const int result = select(highest + 1, &reading, &writing, nullptr, limit);
    if (result < 0) {
      if (errno == EINTR) {
        if (wakeOnBreak && signals::BreakRequested()) return Woken;
        continue;
      }
      ReadFailed(errno);
    }
    if (result == 0) return Nothing;
    unsigned ready = Nothing;
    if (wakeOnBreak && wake >= 0 && FD_ISSET(wake, &reading)) ready |= Woken;
    if (FD_ISSET(state.fd, &reading)) ready |= TerminalInput;
    if (other >= 0 && FD_ISSET(other, &reading)) ready |= Other;
    return ready;
  }
}

}  // namespace

long Milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

int Open(const char*& what) {
  state.utf8 = LocaleIsUtf8();
  // The controlling terminal, not standard output: the dump goes to the
  // screen even when standard output is redirected, and keys come from it
  // even when standard input is the file being dumped. Non-blocking, so
  // that a wait for the terminal can also watch for a break.
  what = "no terminal to show the dump on";
  state.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (state.fd < 0) return errno;
  // select() can watch only descriptors below FD_SETSIZE.
  if (!Selectable(state.fd)) return EMFILE;
  what = "cannot read the terminal's settings";
  if (tcgetattr(state.fd, &state.saved) != 0) return errno;
  BuildMode();
  state.stopsInBackground = !SignalIgnoredOrBlocked(SIGTTOU);
  return 0;
}

int TakeMode() {
  if (!state.stopsInBackground && !Foreground()) return InBackground;
  state.wanted = 1;
  // Marked before the change, so that an ending signal that comes right
  // after it still finds the mode to hand back; handing back settings
  // that are still the user's does no harm.
  state.modeOn = 1;
  // TCSANOW rather than TCSAFLUSH: keys typed before are kept.
  const int error = SetAttributes(state.mode);
  if (error != 0) state.modeOn = 0;
  return error;
}

void HandBack() {
  // From the background the shell has the terminal and its own settings
  // on it, unless the mode could be changed from there without a stop.
  if (state.modeOn && (Foreground() || !state.stopsInBackground)) {
    SetAttributes(state.saved);
  }
  state.modeOn = 0;
}

void Release() {
  HandBack();
  state.wanted = 0;
}

void ResumeMode() {
  if (state.wanted && Foreground() && SetAttributes(state.mode) == 0) state.modeOn = 1;
}

bool Selectable(int fd) { return fd >= 0 && fd < FD_SETSIZE; }

bool Utf8() { return state.utf8; }

bool WindowSize(int& columns, int& rows) {
  winsize size{};
  if (ioctl(state.fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

char* Room(std::size_t length) {
  if (state.outputLength + length > buffers.output.size()) {
    Flush();
    ReadAhead();
  }
  return buffers.output.data() + state.outputLength;
}

char* FreeRoom(std::size_t length) {
  if (state.outputLength + length > buffers.output.size()) return nullptr;
  return buffers.output.data() + state.outputLength;
}

void Used(std::size_t length) { state.outputLength += length; }

void DropOutput() {
  state.outputFailed = true;
  state.outputLength = 0;
}

void Put(std::string_view bytes) {
  std::memcpy(Room(bytes.size()), bytes.data(), bytes.size());
  Used(bytes.size());
}

void Flush() {
  std::size_t done = 0;
  while (!state.outputFailed && state.fd >= 0 && done < state.outputLength) {
    if (state.outputHeld) {
      // Held by the user's stop key until the start key comes; a break
      // lets the output go, so that its "^C" shows.
      const unsigned ready = WaitFor(false, -1, -1);
      if ((ready & Woken) != 0) state.outputHeld = false;
      if ((ready & TerminalInput) != 0) ReadAhead();
      continue;
    }
    const ssize_t count = write(state.fd, buffers.output.data() + done, state.outputLength - done);
    if (count > 0) {
      done += static_cast<std::size_t>(count);
    } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The terminal is behind; the keyboard is served while it catches up.
      if ((WaitFor(true, -1, -1) & TerminalInput) != 0) ReadAhead();
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      const int error = count < 0 ? errno : EIO;
      DropOutput();
      files::FatalIoError(ErrorCodeFor(error, Transfer::Writing));
    }
  }
  state.outputLength = 0;
}

std::span<const std::uint8_t> Input() { return {buffers.input.data(), state.inputLength}; }

void Consume(std::size_t from, std::size_t length) {
  if (from >= state.inputLength) return;
  if (length > state.inputLength - from) length = state.inputLength - from;
  std::memmove(buffers.input.data() + from, buffers.input.data() + from + length, state.inputLength - from - length);
  state.inputLength -= length;
}

void DropInput() {
  tcflush(state.fd, TCIFLUSH);
  state.inputLength = 0;
}

void ReadAhead() {
  while (ReadChunk(Typed::DuringDump)) {
  }
}

void ReadWaiting() {
  while (ReadChunk(Typed::AtPause)) {
  }
}

bool LastReadFull() { return state.lastReadFull; }

bool WaitForKeys(int timeoutMs, Typed typed) {
  const unsigned ready = WaitFor(false, -1, timeoutMs);
  if ((ready & Woken) != 0 || (ready & TerminalInput) == 0) return false;
  // Readable and yet nothing there: another reader of the terminal took it.
  return ReadChunk(typed);
}

bool WaitReadable(int fd) {
  for (;;) {
    const unsigned ready = WaitFor(false, fd, -1);
    if ((ready & Woken) != 0) return false;
    if ((ready & TerminalInput) != 0) ReadAhead();
    if ((ready & Other) != 0) return true;
  }
}

}  // namespace posix::terminal
