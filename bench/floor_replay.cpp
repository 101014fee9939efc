// The floor: what showing zubo's dump costs at the least.
//
//   zubo_floor_replay CAPTURE CUTS
//
// CAPTURE holds every byte zubo wrote to its terminal for one file, as the
// terminal received them; CUTS holds, as native 64-bit offsets, where each
// screenful ends (right after each prompt). This program sends the same
// bytes in the same order and waits at the same places, and does nothing
// else: raw mode once, one write() per screenful, one one-byte read() per
// prompt. Both files are mapped rather than read, so that the replay pays
// for no copy that the product would not also have to make.
//
// Raw mode turns output processing off, so the captured line ends (already
// expanded by zubo's terminal) reach the terminal unchanged.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "bench/raw_mode.h"

namespace {

struct Mapped {
  const char* data = nullptr;
  std::size_t size = 0;
};

bool Map(const char* path, Mapped& into) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    close(fd);
    return false;
  }
  into.size = static_cast<std::size_t>(status.st_size);
  if (into.size > 0) {
    void* at = mmap(nullptr, into.size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (at == MAP_FAILED) {
      close(fd);
      return false;
    }
    madvise(at, into.size, MADV_SEQUENTIAL);
    into.data = static_cast<const char*>(at);
  }
  close(fd);
  return true;
}

// One write() for the screenful; a terminal may take less only when a
// signal interrupts it, and then the rest follows.
bool WriteAll(const char* from, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(STDOUT_FILENO, from, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    from += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool ReadKey() {
  char key = 0;
  for (;;) {
    const ssize_t count = read(STDIN_FILENO, &key, 1);
    if (count == 1) return true;
    if (count < 0 && errno == EINTR) continue;
    return false;
  }
}

bool Replay(const Mapped& capture, const Mapped& cuts) {
  const std::size_t cutCount = cuts.size / sizeof(std::uint64_t);
  const auto* cut = reinterpret_cast<const std::uint64_t*>(cuts.data);
  std::size_t from = 0;
  for (std::size_t i = 0; i < cutCount; ++i) {
    const std::size_t to = cut[i];
    if (to < from || to > capture.size) return false;
    if (!WriteAll(capture.data + from, to - from)) return false;
    if (!ReadKey()) return false;
    from = to;
  }
  return WriteAll(capture.data + from, capture.size - from);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: zubo_floor_replay CAPTURE CUTS\n", stderr);
    return 2;
  }
  Mapped capture;
  Mapped cuts;
  if (!Map(argv[1], capture) || !Map(argv[2], cuts)) {
    std::perror("zubo_floor_replay");
    return 2;
  }

  termios saved{};
  if (!bench::TakeRawMode(STDIN_FILENO, saved, "zubo_floor_replay")) return 2;
  const bool replayed = Replay(capture, cuts);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return replayed ? 0 : 1;
}
