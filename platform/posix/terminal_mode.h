#pragma once

#include <termios.h>
#include <unistd.h>

// The controlling terminal's settings: the user's, and the program's one
// mode for the whole run, handed back on every way out. The signal
// handlers call HandBack and Resume, so everything here that they reach
// is safe in a handler.
//
// The program's mode stays the same from start to end: no echo, no line
// editing, and every key a byte of its own, Ctrl-C, Ctrl-Z and Ctrl-S
// included, as the PC's keyboard gives them at a pause. The terminal's own
// signal and flow-control keys are the user's still: the console acts on
// them itself while the dump runs (UserKeys).
namespace posix::mode {

// Opens the terminal and reads the user's settings; 0 or the errno of
// the failure. What failed goes to what.
int Open(const char*& what);

// The terminal, opened non-blocking: -1 before Open.
int Descriptor();

// The user's interrupt, stop and quit keys, and the flow-control pair,
// where the user's settings have them on; _POSIX_VDISABLE where not.
struct UserKeys {
  cc_t interrupt = _POSIX_VDISABLE;
  cc_t suspend = _POSIX_VDISABLE;
  cc_t quit = _POSIX_VDISABLE;
  cc_t hold = _POSIX_VDISABLE;
  cc_t release = _POSIX_VDISABLE;
  bool anyReleases = false;  // IXANY: any key releases held output
};
const UserKeys& Keys();

// The program's mode on the terminal. In the background the terminal
// stops the program (SIGTTOU) until it is in the foreground; the call
// then goes on. Where the user ignores or blocks SIGTTOU, so that nothing
// would stop it, it takes nothing from the background and says
// InBackground. 0 or the errno of the failure.
inline constexpr int InBackground = -1;
int Take();

// The user's settings back, when the program's mode is on the terminal
// and the program is in the foreground (from the background the shell
// has the terminal and its own settings on it). Safe in a signal handler.
void HandBack();

// HandBack, for good: the program's mode is not taken again.
void Release();

// The program's mode again after a stop, in the foreground only. Safe in
// a signal handler.
void Resume();

// Whether another process group has the terminal now; false where the
// terminal tells none, as once it has hung up.
bool Background();

// The window's size; false when the terminal does not tell.
bool WindowSize(int& columns, int& rows);

}  // namespace posix::mode
