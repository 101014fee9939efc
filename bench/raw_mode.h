#pragma once

// The raw mode that the benchmark's own programs (the floor replay and the
// formatting limit) take for their run, once, as zubo does.

#include <termios.h>

#include <cstdio>
#include <string>

namespace bench {

// Puts the terminal on fd in raw mode and keeps its settings in saved;
// false, with the failure on standard error after who, where it cannot.
inline bool TakeRawMode(int fd, termios& saved, const char* who) {
  if (tcgetattr(fd, &saved) != 0) {
    std::perror((std::string(who) + ": tcgetattr").c_str());
    return false;
  }
  termios raw = saved;
  cfmakeraw(&raw);
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    std::perror((std::string(who) + ": tcsetattr").c_str());
    return false;
  }
  return true;
}

}  // namespace bench
