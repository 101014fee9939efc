#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The controlling terminal (/dev/tty) as the console uses it: the output
// buffer, the keys read ahead of the program, and the waits. Its settings
// are terminal_mode.h's.
//
// Keys read while the dump runs are kept for the next pause, except the
// terminal's own interrupt, stop and quit keys, which act as the terminal
// would have made them act: the signal to the program's process group.
// Its stop and start keys (Ctrl-S, Ctrl-Q) hold and release the output,
// as the terminal's flow control does.
namespace posix::terminal {

// The terminal opened (mode::Open); the user's locale read.
void Start(int fd);

bool Utf8();

// --- output, buffered

// Room for length bytes (at most OutputSize) at the end of the output.
inline constexpr std::size_t OutputSize = std::size_t{16} * 1024;
char* Room(std::size_t length);
// The same where the buffer has the room now; nullptr where it would
// have to be flushed first.
char* FreeRoom(std::size_t length);
void Used(std::size_t length);
void Put(std::string_view bytes);

// Sends the output to the terminal; keys typed meanwhile are read. Once a
// write or a read of the terminal has failed, later output is dropped, so
// that handing the console back cannot fail a second time.
void Flush();

// Drops the output, now and later: the program is ending on a failure.
void DropOutput();

// --- input

// The keys read ahead, oldest first.
std::span<const std::uint8_t> Input();
void Consume(std::size_t from, std::size_t length);

// Every key typed so far is dropped, those the terminal holds included.
void DropInput();

// Reads what the terminal holds now, as keys typed during the dump.
void ReadAhead();

// Reads what the terminal holds now, as keys like any other.
void ReadWaiting();

// Whether the last read from the terminal filled its chunk, so that more
// may have been waiting behind what it took.
bool LastReadFull();

// When keys are typed: during the dump, where the terminal's signal and
// flow-control keys act, or at a pause, where every key is a key.
enum class Typed { DuringDump, AtPause };

// Waits up to timeoutMs (forever when negative) for keys and reads them;
// false when the time ran out or a break ended the wait.
bool WaitForKeys(int timeoutMs, Typed typed);

// A clock for deadlines, in milliseconds from some fixed point.
long Milliseconds();

// Whether a wait can watch fd: select() takes only those below FD_SETSIZE.
bool Selectable(int fd);

// Waits until fd can be read without waiting, reading the keyboard as
// during the dump meanwhile; false when a break ended the wait.
bool WaitReadable(int fd);

}  // namespace posix::terminal
