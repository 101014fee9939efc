// The console on the controlling terminal (/dev/tty), in the terminal's
// own non-canonical mode without echo for the whole run.
//
// Sent to the terminal, and nothing else:
//   ESC [ 6 n          where is the cursor? Once at start, and again when
//                      the program is continued after a stop.
//   ESC [ n A          cursor up n rows       } MoveCursor: rows as moves
//   ESC [ n B          cursor down n rows     } relative to the cursor, then
//   ESC [ n G          cursor to column n     } the column
//   ESC [ K            blank from the cursor to the end of its row
//   CR, LF, BS, BEL    for the codes 13, 10, 8 and 7, and CR LF right after
//                      every write into the last column
//   every other code as the UTF-8 form of its code page 437 glyph
// No sequence changes the terminal's modes, colours, title or screen.
//
// Read from the terminal:
//   ESC [ row ; column R        the answer to ESC [ 6 n
//   ESC [ A, B, C, D            Up, Down, Right, Left
//   ESC [ H, F                  Home, End
//   ESC [ P, Q, R, S            F1 to F4 (sent with modifiers: ESC [ 1;2P)
//   ESC [ Z                     Shift+Tab
//   ESC [ n ~                   1 and 7 Home, 2 Ins, 3 Del, 4 and 8 End,
//                               5 PgUp, 6 PgDn, 11 to 15 F1 to F5,
//                               17 to 21 F6 to F10, 23 F11, 24 F12
//   ESC [ [ A to E              F1 to F5 on the Linux console
//   ESC O A, B, C, D, H, F,     the same keys as the terminal sends them in
//         P, Q, R, S            its application modes
// Every CSI form may carry a modifier parameter (ESC [ 1;5A, ESC [ 5;2~),
// and SS3 a modifier digit (ESC O 2 P); the modifier is not told apart.
// ESC alone is the Esc key; ESC and another byte is Alt with that key.

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/posix_internal.h"

namespace console {

namespace {

// A terminal answers the cursor query within one round trip, which stays
// well under 300 ms even over a long remote link; a terminal that never
// answers costs the user this much once, at start.
constexpr int CursorAnswerMs = 300;

// The bytes of one key's sequence follow each other within a few
// milliseconds even on a slow link (a byte takes 33 ms at 300 baud), and a
// hand does not press another key within 100 ms of Esc; so a byte inside
// this gap belongs to the Esc before it, and silence after Esc means Esc.
constexpr int SequenceGapMs = 100;

constexpr int WaitForever = -1;

// Output goes to the terminal in pieces of up to 16 KiB, not one write()
// per piece the program writes.
constexpr std::size_t OutputSize = std::size_t{16} * 1024;

// Keys read ahead of the program; a power of two for the ring's index.
constexpr std::size_t InputSize = 256;
static_assert((InputSize & (InputSize - 1)) == 0);

// A terminal that reports no size is taken for the PC's own screen.
constexpr int DefaultColumns = 80;
constexpr int DefaultRows = 25;

// A sequence longer than this is no key of a keyboard; it ends there.
constexpr int LongestSequence = 32;

constexpr unsigned char Bell = 7;
constexpr unsigned char Backspace = 8;
constexpr unsigned char LineFeed = 10;
constexpr unsigned char CarriageReturn = 13;
constexpr unsigned char Escape = 27;

// Keys as ReadKey returns them: a code 0..255, or Extended plus the PC scan
// code of an extended key, or NoKey for a sequence that was no key.
constexpr int Extended = 256;
constexpr int NoKey = -1;

constexpr int ScanUnknown = 0;
constexpr int ScanShiftTab = 15;
constexpr int ScanF1 = 59;  // F1 to F10 are 59 to 68
constexpr int ScanHome = 71;
constexpr int ScanUp = 72;
constexpr int ScanPageUp = 73;
constexpr int ScanLeft = 75;
constexpr int ScanRight = 77;
constexpr int ScanEnd = 79;
constexpr int ScanDown = 80;
constexpr int ScanPageDown = 81;
constexpr int ScanInsert = 82;
constexpr int ScanDelete = 83;
constexpr int ScanF11 = 133;
constexpr int ScanF12 = 134;

// Code page 437 as Unicode code points. Code 0 is the blank cell; the
// codes below 32 and 127 are the PC's graphic glyphs, since every code the
// console shows fills a cell (7, 8, 10 and 13 act as controls instead).
constexpr std::array<char32_t, 256> CodePage437 = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00  ☺☻♥♦♣♠•
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08 ◘○◙♂♀♪♫☼
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10 ►◄↕‼¶§▬↨
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18 ↑↓→←∟↔▲▼
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78 ⌂
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80 Çüéâäàåç
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88 êëèïîìÄÅ
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90 ÉæÆôöòûù
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98 ÿÖÜ¢£¥₧ƒ
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0 áíóúñÑªº
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8 ¿⌐¬½¼¡«»
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0 ░▒▓│┤╡╢╖
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8 ╕╣║╗╝╜╛┐
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0 └┴┬├─┼╞╟
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8 ╚╔╩╦╠═╬╧
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0 ╨╤╥╙╘╒╓╫
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8 ╪┘┌█▄▌▐▀
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0 αßΓπΣσµτ
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8 ΦΘΩδ∞φε∩
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0 ≡±≥≤⌠⌡÷≈
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8 °∙·√ⁿ²■ and no-break space
};

struct Glyph {
  std::array<char, 3> bytes;
  std::uint8_t length;
};

constexpr Glyph EncodeUtf8(char32_t point) {
  Glyph glyph{};
  if (point < 0x80) {
    glyph.bytes[0] = static_cast<char>(point);
    glyph.length = 1;
  } else if (point < 0x800) {
    glyph.bytes[0] = static_cast<char>(0xC0 | (point >> 6));
    glyph.bytes[1] = static_cast<char>(0x80 | (point & 0x3F));
    glyph.length = 2;
  } else {
    glyph.bytes[0] = static_cast<char>(0xE0 | (point >> 12));
    glyph.bytes[1] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    glyph.bytes[2] = static_cast<char>(0x80 | (point & 0x3F));
    glyph.length = 3;
  }
  return glyph;
}

constexpr std::array<Glyph, 256> Utf8Glyphs = [] {
  std::array<Glyph, 256> glyphs{};
  for (std::size_t code = 0; code < glyphs.size(); ++code) glyphs[code] = EncodeUtf8(CodePage437[code]);
  return glyphs;
}();

constexpr bool FitsThreeBytes() {
  for (char32_t point : CodePage437) {
    if (point > 0xFFFF) return false;
  }
  return true;
}
static_assert(FitsThreeBytes(), "every glyph must fit Glyph::bytes");

// No glyph may be a control: a file's byte must never act on the terminal.
constexpr bool NoControlGlyph() {
  for (char32_t point : CodePage437) {
    if (point < 0x20 || (point >= 0x7F && point < 0xA0)) return false;
  }
  return true;
}
static_assert(NoControlGlyph());

struct Terminal {
  int fd = -1;
  termios saved{};      // the user's settings, handed back on every way out
  termios dumpMode{};   // while the program writes: the interrupt key breaks
  termios keyMode{};    // while it waits for a key: every key is a code
  bool utf8 = false;

  int columns = DefaultColumns;
  int rows = DefaultRows;
  int column = 1;  // where the next cell goes, 1-based
  int row = 1;

  std::array<char, OutputSize> output{};
  std::size_t outputLength = 0;
  // Set once a write to the terminal has failed; later output is dropped,
  // so that handing the console back cannot fail a second time.
  bool outputFailed = false;

  std::array<unsigned char, InputSize> input{};
  std::size_t inputHead = 0;
  std::size_t inputCount = 0;
  int pendingScanCode = -1;  // the second half of an extended key
  // The cursor query went unanswered so far; its answer may still come,
  // late, among the keys, and must not be taken for one.
  bool answerOwed = false;

  // Shared with the signal handlers.
  volatile std::sig_atomic_t active = 0;
  volatile std::sig_atomic_t waitingForKey = 0;
  volatile std::sig_atomic_t breakRequested = 0;
  volatile std::sig_atomic_t resized = 0;
  volatile std::sig_atomic_t continued = 0;
};

Terminal terminal;

// ---------------------------------------------------------------- modes

void ApplyMode(const termios& mode) {
  // Continuing after SIGTTOU stopped us can cut the call short.
  while (tcsetattr(terminal.fd, TCSANOW, &mode) != 0 && errno == EINTR) {
  }
}

// The terminal's own line editing and echo would show keys typed during
// the dump and hold them until Enter; the program reads every key alone,
// unechoed, when it is ready for one.
void BuildModes() {
  termios mode = terminal.saved;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN);
  // Enter is code 13 and every byte arrives whole, as the PC's keyboard gives them.
  mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP);
  // The console sends CR LF itself; a line feed must stay a line feed.
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  // ISIG stays on while the program writes, so the interrupt key raises
  // SIGINT, the break request.
  mode.c_lflag |= ISIG;
  terminal.dumpMode = mode;

  // At a key wait Ctrl-C is the code 3 and Ctrl-S and Ctrl-Q are keys like
  // any other, as they are at the PC's keyboard.
  mode.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON);
  terminal.keyMode = mode;
}

void EnterKeyMode() {
  terminal.waitingForKey = 1;
  ApplyMode(terminal.keyMode);
}

void LeaveKeyMode() {
  terminal.waitingForKey = 0;
  ApplyMode(terminal.dumpMode);
}

// --------------------------------------------------------------- signals

void OnBreak(int) { terminal.breakRequested = 1; }

void OnResize(int) { terminal.resized = 1; }

void SetDefault(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// Hands the user's settings back and lets the signal take its default
// action on the program. The signal is blocked while its handler runs;
// unblocked here, it acts at once.
void HandBackAndRaise(int signal) {
  if (terminal.active) tcsetattr(terminal.fd, TCSANOW, &terminal.saved);
  SetDefault(signal);
  raise(signal);
  sigset_t self;
  sigemptyset(&self);
  sigaddset(&self, signal);
  sigprocmask(SIG_UNBLOCK, &self, nullptr);
}

// SIGTERM, SIGHUP and SIGQUIT: end as the signal would have ended the
// program, exit status and core included.
void OnEnd(int signal) { HandBackAndRaise(signal); }

void Catch(int signal, void (*handler)(int));

// The mode is set again only in the foreground: a background process that
// changes the terminal's settings is stopped by SIGTTOU. The next `fg`
// sends SIGCONT again.
void ResumeModeInForeground() {
  if (terminal.active && tcgetpgrp(terminal.fd) == getpgrp()) {
    tcsetattr(terminal.fd, TCSANOW, terminal.waitingForKey ? &terminal.keyMode : &terminal.dumpMode);
  }
}

// SIGTSTP (Ctrl-Z): the user's shell must find its own settings while the
// program is stopped. SIGCONT puts the program's mode back.
void OnStop(int signal) {
  const int error = errno;
  HandBackAndRaise(signal);  // the program stops here
  Catch(signal, OnStop);
  // Or it does not: where no shell of its session could continue it (zubo
  // leads its own session, as when a terminal emulator starts it itself:
  // `xterm -e zubo`), the kernel drops the stop and no SIGCONT follows.
  // Without its mode back the program would wait for a key with echo and
  // line editing on.
  ResumeModeInForeground();
  errno = error;
}

void OnContinue(int) {
  const int error = errno;
  ResumeModeInForeground();
  // The shell has written to the screen meanwhile, so the cursor is
  // somewhere else now and the window may have another size.
  terminal.continued = 1;
  errno = error;
}

constexpr std::array<int, 7> CaughtSignals = {SIGINT, SIGWINCH, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};

void Catch(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  // One handler at a time: an ending signal must not cut into the stop
  // handler between its two changes of the terminal's settings.
  sigemptyset(&action.sa_mask);
  for (int other : CaughtSignals) sigaddset(&action.sa_mask, other);
  // No SA_RESTART: a break must end a wait for a key or for the file.
  action.sa_flags = 0;
  sigaction(signal, &action, nullptr);
}

// A signal that the shell set to be ignored (nohup, a background job of a
// script) stays ignored, as it would for any program.
void CatchUnlessIgnored(int signal, void (*handler)(int)) {
  struct sigaction old {};
  if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  Catch(signal, handler);
}

void CatchSignals() {
  CatchUnlessIgnored(SIGINT, OnBreak);
  CatchUnlessIgnored(SIGWINCH, OnResize);
  CatchUnlessIgnored(SIGTERM, OnEnd);
  CatchUnlessIgnored(SIGHUP, OnEnd);
  CatchUnlessIgnored(SIGQUIT, OnEnd);
  CatchUnlessIgnored(SIGTSTP, OnStop);
  CatchUnlessIgnored(SIGCONT, OnContinue);
}

// ---------------------------------------------------------------- output

void Flush() {
  if (terminal.outputFailed || terminal.fd < 0) {
    terminal.outputLength = 0;
    return;
  }
  std::size_t done = 0;
  while (done < terminal.outputLength) {
    const ssize_t count = write(terminal.fd, terminal.output.data() + done, terminal.outputLength - done);
    if (count > 0) {
      done += static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      const int error = count < 0 ? errno : EIO;
      terminal.outputFailed = true;
      terminal.outputLength = 0;
      files::FatalIoError(files::ErrorCodeFor(error, files::Transfer::Writing));
    }
  }
  terminal.outputLength = 0;
}

void Put(const char* bytes, std::size_t length) {
  if (terminal.outputLength + length > terminal.output.size()) Flush();
  std::memcpy(terminal.output.data() + terminal.outputLength, bytes, length);
  terminal.outputLength += length;
}

void Put(std::string_view bytes) { Put(bytes.data(), bytes.size()); }

void PutByte(char byte) { Put(&byte, 1); }

// ESC [ number final.
void PutSequence(int number, char final) {
  std::array<char, 16> text{};
  std::size_t length = 0;
  text[length++] = static_cast<char>(Escape);
  text[length++] = '[';
  std::array<char, 10> digits{};
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  while (count > 0) text[length++] = digits[--count];
  text[length++] = final;
  Put(text.data(), length);
}

// In a locale whose character set is not UTF-8 the terminal's drawing of
// code page 437 cannot be known, so printable ASCII (32 to 126) is shown
// as itself, code 0 as the blank it is, and every other code as '.'. No
// byte of the file goes to the terminal raw in either case.
void PutGlyph(unsigned char code) {
  if (terminal.utf8) {
    const Glyph& glyph = Utf8Glyphs[code];
    Put(glyph.bytes.data(), glyph.length);
  } else if (code >= 32 && code <= 126) {
    PutByte(static_cast<char>(code));
  } else {
    PutByte(code == 0 ? ' ' : '.');
  }
}

void FeedLine() {
  PutByte('\n');
  if (terminal.row < terminal.rows) ++terminal.row;
}

// Terminals hold the cursor on the last column after a write there and
// wrap only with the next glyph; the console moves to the next row at once.
void WriteCode(unsigned char code) {
  switch (code) {
    case Bell:
      PutByte(static_cast<char>(Bell));
      return;
    case Backspace:
      if (terminal.column > 1) {
        PutByte(static_cast<char>(Backspace));
        --terminal.column;
      }
      return;
    case LineFeed:
      FeedLine();
      return;
    case CarriageReturn:
      PutByte('\r');
      terminal.column = 1;
      return;
    default:
      PutGlyph(code);
      if (terminal.column < terminal.columns) {
        ++terminal.column;
      } else {
        PutByte('\r');
        terminal.column = 1;
        FeedLine();
      }
  }
}

void WriteCodes(std::string_view text) {
  for (char code : text) WriteCode(static_cast<unsigned char>(code));
}

// ----------------------------------------------------------------- input

timespec Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

timespec Later(timespec from, int milliseconds) {
  from.tv_sec += milliseconds / 1000;
  from.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (from.tv_nsec >= 1000000000L) {
    from.tv_sec += 1;
    from.tv_nsec -= 1000000000L;
  }
  return from;
}

// The time from now to deadline, or zero once it has passed.
timespec Until(timespec deadline) {
  const timespec now = Now();
  timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
  if (left.tv_nsec < 0) {
    left.tv_sec -= 1;
    left.tv_nsec += 1000000000L;
  }
  if (left.tv_sec < 0) left = timespec{0, 0};
  return left;
}

[[noreturn]] void ActOnBreak();

// Waits until the terminal has input or timeoutMs has passed (forever when
// negative); false when the time ran out. A break ends the wait and the
// program.
bool InputArrives(int timeoutMs) {
  const timespec deadline = Later(Now(), timeoutMs < 0 ? 0 : timeoutMs);
  sigset_t breakSignal;
  sigemptyset(&breakSignal);
  sigaddset(&breakSignal, SIGINT);
  for (;;) {
    // The flag is tested with SIGINT blocked, and ppoll unblocks it only
    // while it waits, so a break that comes between the test and the wait
    // still ends the wait.
    sigset_t unblocked;
    sigprocmask(SIG_BLOCK, &breakSignal, &unblocked);
    if (terminal.breakRequested) {
      sigprocmask(SIG_SETMASK, &unblocked, nullptr);
      ActOnBreak();
    }
    timespec left = Until(deadline);
    pollfd ready{terminal.fd, POLLIN, 0};
    const int result = ppoll(&ready, 1, timeoutMs < 0 ? nullptr : &left, &unblocked);
    const int error = errno;
    sigprocmask(SIG_SETMASK, &unblocked, nullptr);
    // Readable, or hung up: the read that follows tells which.
    if (result > 0) return true;
    if (result == 0) return false;
    if (error != EINTR) files::FatalIoError(files::ErrorCodeFor(error, files::Transfer::Reading));
  }
}

// Reads what the terminal has, up to room bytes, with one read(); called
// once InputArrives said there is something.
std::size_t ReadChunk(unsigned char* into, std::size_t room) {
  for (;;) {
    const ssize_t count = read(terminal.fd, into, room);
    if (count > 0) return static_cast<std::size_t>(count);
    // End of input on a terminal means it hung up.
    if (count == 0) files::FatalIoError(files::ErrorCodeFor(EIO, files::Transfer::Reading));
    if (errno != EINTR) files::FatalIoError(files::ErrorCodeFor(errno, files::Transfer::Reading));
    if (terminal.breakRequested) ActOnBreak();
  }
}

void Keep(unsigned char byte) {
  terminal.input[(terminal.inputHead + terminal.inputCount) & (InputSize - 1)] = byte;
  ++terminal.inputCount;
}

unsigned char Front() { return terminal.input[terminal.inputHead]; }

unsigned char Take() {
  const unsigned char byte = Front();
  terminal.inputHead = (terminal.inputHead + 1) & (InputSize - 1);
  --terminal.inputCount;
  return byte;
}

// Reads what the terminal has within timeoutMs (forever when negative)
// into the queue, behind the bytes already there; false when nothing came
// or the queue is full.
bool ReadMoreWithin(int timeoutMs) {
  const std::size_t room = InputSize - terminal.inputCount;
  if (room == 0 || !InputArrives(timeoutMs)) return false;
  std::array<unsigned char, 64> chunk{};
  const std::size_t count = ReadChunk(chunk.data(), room < chunk.size() ? room : chunk.size());
  for (std::size_t i = 0; i < count; ++i) Keep(chunk[i]);
  return true;
}

// Whether a byte is queued, reading from the terminal within timeoutMs
// (forever when negative) when none is.
bool ByteWithin(int timeoutMs) { return terminal.inputCount > 0 || ReadMoreWithin(timeoutMs); }

unsigned char Queued(std::size_t index) { return terminal.input[(terminal.inputHead + index) & (InputSize - 1)]; }

// Whether the queue holds, from position from on, an answer ESC [ row ;
// column R to the cursor query: its length when it does, 0 when it does
// not, and -1 when it holds only a beginning of one so far. The row and
// column go to numbers.
int AnswerAt(std::size_t from, std::array<int, 2>& numbers) {
  std::size_t at = from;
  const std::size_t count = terminal.inputCount;
  std::size_t which = 0;
  const auto number = [&] {
    const std::size_t first = at;
    int value = 0;
    while (at < count && Queued(at) >= '0' && Queued(at) <= '9') {
      if (value < 10000) value = value * 10 + (Queued(at) - '0');
      ++at;
    }
    numbers[which++] = value;
    return at > first;
  };
  for (const char expected : {'\x1b', '[', '0', ';', '0', 'R'}) {
    if (at == count) return -1;
    if (expected == '0') {
      if (!number()) return 0;
      if (at == count) return -1;
    } else if (Queued(at++) != static_cast<unsigned char>(expected)) {
      return 0;
    }
  }
  return static_cast<int>(at - from);
}

// Takes length bytes out of the queue at position from; the keys behind
// them close up, in their order.
void RemoveQueued(std::size_t from, std::size_t length) {
  for (std::size_t i = from; i + length < terminal.inputCount; ++i) {
    terminal.input[(terminal.inputHead + i) & (InputSize - 1)] = Queued(i + length);
  }
  terminal.inputCount -= length;
}

// ------------------------------------------------------------------ keys

constexpr int ExtendedKey(int scanCode) { return Extended + scanCode; }

// What a key's sequence names, and the PC scan code for it.
struct KeyName {
  int name;  // the number of ESC [ n ~, or the final letter of the other forms
  int scanCode;
};

constexpr KeyName TildeKeys[] = {
    {1, ScanHome},    {7, ScanHome},     {2, ScanInsert},     {3, ScanDelete},
    {4, ScanEnd},     {8, ScanEnd},      {5, ScanPageUp},     {6, ScanPageDown},
    {11, ScanF1},     {12, ScanF1 + 1},  {13, ScanF1 + 2},    {14, ScanF1 + 3},
    {15, ScanF1 + 4}, {17, ScanF1 + 5},  {18, ScanF1 + 6},    {19, ScanF1 + 7},
    {20, ScanF1 + 8}, {21, ScanF1 + 9},  {23, ScanF11},       {24, ScanF12},
};

constexpr KeyName LetterKeys[] = {
    {'A', ScanUp},        {'B', ScanDown},       {'C', ScanRight},      {'D', ScanLeft},
    {'H', ScanHome},      {'F', ScanEnd},        {'P', ScanF1},         {'Q', ScanF1 + 1},
    {'R', ScanF1 + 2},    {'S', ScanF1 + 3},     {'Z', ScanShiftTab},
};

// An extended key of unknown scan code for a name the table does not hold.
template <std::size_t Count>
int NamedKey(const KeyName (&table)[Count], int name) {
  for (const KeyName& key : table) {
    if (key.name == name) return ExtendedKey(key.scanCode);
  }
  return ExtendedKey(ScanUnknown);
}

// The number in ESC [ n ~.
int TildeKey(int number) { return NamedKey(TildeKeys, number); }

// The final letter of a CSI or SS3 key; '~' forms go to TildeKey.
int LetterKey(unsigned char final) { return NamedKey(LetterKeys, final); }

bool IsSequenceByte(unsigned char byte) { return byte >= 0x20 && byte <= 0x7E; }

// ESC [ [ and a letter: the Linux console's F1 to F5.
int ReadLinuxFunctionKey() {
  if (!ByteWithin(SequenceGapMs) || !IsSequenceByte(Front())) return ExtendedKey(ScanUnknown);
  const unsigned char letter = Take();
  if (letter >= 'A' && letter <= 'E') return ExtendedKey(ScanF1 + letter - 'A');
  return ExtendedKey(ScanUnknown);
}

// After ESC [: parameters (digits and ';'; '<' to '?' mark private forms),
// intermediates (0x20 to 0x2F) and one final byte (0x40 to 0x7E). A byte
// that cannot belong to the sequence ends it and stays for the next read.
int ReadControlSequence() {
  if (ByteWithin(SequenceGapMs) && Front() == '[') {
    Take();
    return ReadLinuxFunctionKey();
  }
  std::array<int, 2> parameters{};
  std::size_t separators = 0;
  bool plain = true;
  for (int length = 0; length < LongestSequence; ++length) {
    if (!ByteWithin(SequenceGapMs) || !IsSequenceByte(Front())) break;
    const unsigned char byte = Take();
    if (byte >= '0' && byte <= '9') {
      if (separators < parameters.size() && parameters[separators] < 10000) {
        parameters[separators] = parameters[separators] * 10 + (byte - '0');
      }
    } else if (byte == ';') {
      ++separators;
    } else if (byte < 0x40) {
      plain = false;
    } else if (!plain) {
      return ExtendedKey(ScanUnknown);
    } else if (byte == 'R' && separators == 1 && terminal.answerOwed) {
      // The cursor query's answer, later than the console waited for it.
      terminal.answerOwed = false;
      return NoKey;
    } else if (byte == '~' || byte == '^' || byte == '@') {
      // rxvt ends the same numbers with ^ for Ctrl and @ for Ctrl+Shift.
      return TildeKey(parameters[0]);
    } else {
      return LetterKey(byte);
    }
  }
  return ExtendedKey(ScanUnknown);
}

// After ESC O: an optional modifier (digits and ';') and one letter.
int ReadSingleShift() {
  for (int length = 0; length < LongestSequence; ++length) {
    if (!ByteWithin(SequenceGapMs) || !IsSequenceByte(Front())) break;
    const unsigned char byte = Take();
    if ((byte >= '0' && byte <= '9') || byte == ';') continue;
    return LetterKey(byte);
  }
  return ExtendedKey(ScanUnknown);
}

// One key from the terminal, waiting as long as it takes.
int ReadKey() {
  for (;;) {
    ByteWithin(WaitForever);
    const unsigned char first = Take();
    if (first != Escape) return first;
    // A second Esc within the gap is a second press of the key, not Alt+Esc.
    if (!ByteWithin(SequenceGapMs) || Front() == Escape) return Escape;
    const unsigned char second = Take();
    int key;
    if (second == '[') {
      key = ReadControlSequence();
    } else if (second == 'O') {
      key = ReadSingleShift();
    } else {
      // Alt with a key: the PC would give its own scan code, which a
      // terminal does not tell; an extended key of unknown scan code keeps
      // the pause from taking it for Esc, and leaves no code behind.
      key = ExtendedKey(ScanUnknown);
    }
    if (key != NoKey) return key;
  }
}

// ---------------------------------------------------------------- window

void ClampCursor() {
  if (terminal.column > terminal.columns) terminal.column = terminal.columns;
  if (terminal.row > terminal.rows) terminal.row = terminal.rows;
  if (terminal.column < 1) terminal.column = 1;
  if (terminal.row < 1) terminal.row = 1;
}

void ReadWindowSize() {
  winsize size{};
  const bool known = ioctl(terminal.fd, TIOCGWINSZ, &size) == 0;
  terminal.columns = known && size.ws_col > 0 ? size.ws_col : DefaultColumns;
  terminal.rows = known && size.ws_row > 0 ? size.ws_row : DefaultRows;
  ClampCursor();
}

// Asks the terminal where the cursor is. The answer comes in among keys
// the user may have typed before it; those stay keys, in their order.
void AskCursorPosition() {
  Put("\x1b[6n");
  Flush();
  const timespec deadline = Later(Now(), CursorAnswerMs);
  std::array<int, 2> numbers{};
  std::size_t from = 0;  // no answer begins before this position of the queue
  for (;;) {
    int length = 0;
    while (from < terminal.inputCount && (length = AnswerAt(from, numbers)) == 0) ++from;
    if (length > 0) {
      RemoveQueued(from, static_cast<std::size_t>(length));
      terminal.answerOwed = false;
      terminal.row = numbers[0];
      terminal.column = numbers[1];
      ClampCursor();
      return;
    }
    const timespec left = Until(deadline);
    const int leftMs = static_cast<int>(left.tv_sec * 1000 + left.tv_nsec / 1000000);
    if (leftMs <= 0 || !ReadMoreWithin(leftMs)) break;
  }

  // No answer: the cursor is taken to be at the start of the bottom row.
  // Rows are moved relative to the cursor, so only CursorRow can be wrong,
  // and only too large: a move up from the bottom stays inside the window
  // where the true cursor is, and the model and the screen agree once the
  // output has scrolled. Taken at the top instead, a move up would be
  // ignored as outside the window. A shell leaves the cursor at a row's start.
  terminal.answerOwed = true;
  terminal.column = 1;
  terminal.row = terminal.rows;
}

// What the signal handlers noted is acted on before the console is used.
void CatchUp() {
  if (terminal.continued) {
    terminal.continued = 0;
    terminal.resized = 0;
    ReadWindowSize();
    AskCursorPosition();
  }
  if (terminal.resized) {
    terminal.resized = 0;
    ReadWindowSize();
  }
}

// The break request: the keys waiting are dropped, "^C" is shown and the
// line ended, and the program ends with 255.
void ActOnBreak() {
  terminal.breakRequested = 0;
  tcflush(terminal.fd, TCIFLUSH);
  terminal.inputCount = 0;
  terminal.pendingScanCode = -1;
  WriteCodes("^C\r\n");
  files::Terminate(255);
}

// Whether text names UTF-8 ("UTF-8", "utf8"), in any case.
bool NamesUtf8(const char* text) {
  for (; *text != '\0'; ++text) {
    if (strncasecmp(text, "utf-8", 5) == 0 || strncasecmp(text, "utf8", 4) == 0) return true;
  }
  return false;
}

// Whether the user's locale draws text in UTF-8. setlocale() is called
// only so that nl_langinfo() names the locale's character set. A locale
// that is named but not installed on the machine (LANG=en_US.UTF-8 where
// only C.UTF-8 exists) leaves the C locale in place; its name still tells
// what the user's terminal expects, so the name decides then.
bool LocaleIsUtf8() {
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && NamesUtf8(codeset);
  }
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* name = std::getenv(variable);
    if (name != nullptr && *name != '\0') return NamesUtf8(name);
  }
  return false;
}

void StopAtExit() { StopConsole(); }

[[noreturn]] void NoTerminal(const char* what, int error) {
  const char* reason = std::strerror(error);
  const std::string_view parts[] = {"zubo: ", what, " (/dev/tty: ", reason, ")\n"};
  for (std::string_view part : parts) {
    if (write(STDERR_FILENO, part.data(), part.size()) < 0) break;
  }
  files::Terminate(1);
}

}  // namespace

void StartConsole() {
  if (terminal.active) return;
  terminal.utf8 = LocaleIsUtf8();

  // The controlling terminal, not standard output: the dump goes to the
  // screen even when standard output is redirected, and keys come from it
  // even when standard input is the file being dumped.
  terminal.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal.fd < 0) NoTerminal("no terminal to show the dump on", errno);
  if (tcgetattr(terminal.fd, &terminal.saved) != 0) NoTerminal("cannot read the terminal's settings", errno);
  BuildModes();

  // The handlers are in place before the settings change, so that no way
  // out leaves the terminal in the program's mode.
  terminal.active = 1;
  CatchSignals();
  // TCSANOW rather than TCSAFLUSH: keys typed before the program started
  // are kept for its first key wait.
  if (tcsetattr(terminal.fd, TCSANOW, &terminal.dumpMode) != 0) {
    const int error = errno;
    terminal.active = 0;
    NoTerminal("cannot set the terminal's mode", error);
  }
  std::atexit(StopAtExit);

  ReadWindowSize();
  // Echo is off by now, so the answer never shows on the screen.
  AskCursorPosition();
}

void StopConsole() {
  if (!terminal.active) return;
  // A failing write goes to the fatal report, which calls StopConsole
  // again; the failed output is dropped by then.
  Flush();
  terminal.active = 0;
  terminal.waitingForKey = 0;
  tcsetattr(terminal.fd, TCSANOW, &terminal.saved);
}

void ConsoleWrite(std::string_view text) {
  CatchUp();
  WriteCodes(text);
  if (terminal.breakRequested) ActOnBreak();
}

void ConsoleNewLine() { ConsoleWrite("\r\n"); }

int CursorRow() {
  CatchUp();
  return terminal.row;
}

// Rows go as moves relative to the cursor, so that the screen is right
// even when the cursor's row at start was not known.
void MoveCursor(int column, int row) {
  CatchUp();
  if (column < 1 || column > terminal.columns || row < 1 || row > terminal.rows) return;
  if (row < terminal.row) PutSequence(terminal.row - row, 'A');
  if (row > terminal.row) PutSequence(row - terminal.row, 'B');
  PutSequence(column, 'G');
  terminal.column = column;
  terminal.row = row;
}

void ClearToLineEnd() {
  CatchUp();
  Put("\x1b[K");
}

int WaitKey() {
  CatchUp();
  Flush();
  int key;
  if (terminal.pendingScanCode >= 0) {
    key = terminal.pendingScanCode;
    terminal.pendingScanCode = -1;
  } else {
    // A key read ahead needs no wait, and so no change of mode; an Esc may
    // still wait for the rest of its sequence.
    const bool waits = terminal.inputCount == 0 || Front() == Escape;
    if (waits) EnterKeyMode();
    const int read = ReadKey();
    if (waits) LeaveKeyMode();
    if (read >= Extended) {
      terminal.pendingScanCode = read - Extended;
      key = 0;
    } else {
      key = read;
    }
  }
  if (terminal.breakRequested) ActOnBreak();
  return key;
}

// A late answer to the cursor query is no key: were it taken for one, the
// WaitKey that follows would wait for a key that nobody pressed.
bool KeyWaiting() {
  if (terminal.pendingScanCode >= 0) return true;
  for (;;) {
    if (terminal.inputCount == 0 && !ReadMoreWithin(0)) return false;
    if (!terminal.answerOwed) return true;
    std::array<int, 2> ignored{};
    const int answer = AnswerAt(0, ignored);
    if (answer == 0) return true;
    if (answer > 0) {
      RemoveQueued(0, static_cast<std::size_t>(answer));
      terminal.answerOwed = false;
    } else if (!ReadMoreWithin(SequenceGapMs)) {
      // Only a beginning, and the rest of it did not follow: a key after all.
      return true;
    }
  }
}

int DisplayMode() {
  CatchUp();
  return terminal.columns >= 80 ? 3 : 1;
}

void FlushConsole() { Flush(); }

void ServeBreak() {
  if (terminal.breakRequested) ActOnBreak();
}

}  // namespace console
