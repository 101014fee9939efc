// The benchmark: zubo against the floor of what its dump must cost, and
// against xxd and hexdump -C, each on its own 80x25 pseudo-terminal whose
// other side reads as fast as it can and answers every prompt at once.
// What is measured and why is in bench/README.md.
//
//   zubo_bench [--rounds N] [--short] [--data DIR]
//              [--zubo PATH] [--floor PATH] [--launcher PATH]
//
// It exits 0 when every run went through and checked out, whether or not
// the targets are met: the targets are read from its report, not enforced
// (a timing on a shared machine is no pass or fail). It exits 1 when a
// program fails, or shows other bytes or another number of prompts than
// the file's size implies.

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/pty_run.h"

namespace {

using bench::Keys;
using bench::RunResult;
using bench::RunSpec;

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;
constexpr std::uint64_t GiB = 1024 * MiB;

// The random files are the same on every machine and every run.
constexpr std::uint64_t Seed = 12;

struct Config {
  int rounds = 7;
  bool shortForm = false;
  std::string dataDir = "build-bench/data";
  std::string zubo = ZUBO_BENCH_ZUBO;
  std::string floor = ZUBO_BENCH_FLOOR;
  std::string launcher = ZUBO_BENCH_LAUNCHER;
  std::string command;
};

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// ---- files

struct DataFile {
  std::string label;
  std::string path;
  std::uint64_t size = 0;
};

void WriteRandomFile(const DataFile& file) {
  std::mt19937_64 random(Seed);
  std::string bytes(file.size, '\0');
  for (std::uint64_t at = 0; at < file.size; at += 8) {
    std::uint64_t word = random();
    for (std::uint64_t i = at; i < std::min(at + 8, file.size); ++i) {
      bytes[i] = static_cast<char>(word & 0xFF);
      word >>= 8;
    }
  }
  std::ofstream out(file.path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write " + file.path);
}

// A file of zeros that takes no room: zubo must show its first screen as
// soon as a small file's, and hold no more memory for it.
void WriteSparseFile(const DataFile& file) {
  const int fd = open(file.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(file.size)) != 0) {
    const std::string reason = std::strerror(errno);
    if (fd >= 0) close(fd);
    Fail("cannot make the sparse file " + file.path + ": " + reason);
  }
  close(fd);
}

DataFile MakeRandom(const Config& config, const std::string& label, std::uint64_t size) {
  std::string name = label;
  std::erase(name, ' ');
  DataFile file{label, config.dataDir + "/random-" + name, size};
  WriteRandomFile(file);
  return file;
}

void WriteBytes(const std::string& path, const char* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  if (!out) Fail("cannot write " + path);
}

// ---- programs

enum class Program { Zubo, Floor, Xxd, Hexdump };

const char* Name(Program program) {
  switch (program) {
    case Program::Zubo: return "zubo";
    case Program::Floor: return "floor";
    case Program::Xxd: return "xxd";
    case Program::Hexdump: return "hexdump -C";
  }
  return "?";
}

// zubo's output for one file, recorded once and split at its prompts:
// the floor replays it, and every later run of either must match it.
struct Capture {
  std::string bytes;
  std::string path;
  std::string cutsPath;
};

RunSpec SpecFor(const Config& config, Program program, const DataFile& file,
                const Capture* capture) {
  RunSpec spec;
  spec.launcher = config.launcher;
  switch (program) {
    case Program::Zubo:
      spec.program = config.zubo;
      spec.args = {"/A", file.path};
      break;
    case Program::Floor:
      spec.program = config.floor;
      spec.args = {capture->path, capture->cutsPath};
      spec.answerCursorQuery = false;
      break;
    case Program::Xxd:
      spec.program = "xxd";
      spec.args = {file.path};
      break;
    case Program::Hexdump:
      spec.program = "hexdump";
      spec.args = {"-C", file.path};
      break;
  }
  if (capture && (program == Program::Zubo || program == Program::Floor)) {
    spec.expected = &capture->bytes;
  }
  return spec;
}

std::string Describe(Program program, const DataFile& file) {
  return std::string(Name(program)) + " on " + file.label;
}

// A run that did not go through, or did not end with exit code 0, or
// answered another number of prompts, or showed other bytes, breaks the
// benchmark.
RunResult Checked(const RunSpec& spec, const std::string& what, std::uint64_t expectedPrompts) {
  RunResult result = bench::RunOnPty(spec);
  if (!result.failure.empty()) Fail(what + ": " + result.failure);
  if (!WIFEXITED(result.status) || WEXITSTATUS(result.status) != 0) {
    Fail(what + ": ended with wait status " + std::to_string(result.status));
  }
  if (result.prompts != expectedPrompts) {
    Fail(what + ": " + std::to_string(result.prompts) + " prompts answered, the file's size implies " +
         std::to_string(expectedPrompts));
  }
  if (result.mismatchAt) {
    Fail(what + ": the output differs from zubo's recorded output at byte " +
         std::to_string(*result.mismatchAt) + " of " + std::to_string(result.bytes));
  }
  return result;
}

Capture Record(const Config& config, const DataFile& file) {
  Capture capture;
  capture.path = file.path + ".zubo-output";
  capture.cutsPath = capture.path + ".cuts";
  RunSpec spec = SpecFor(config, Program::Zubo, file, nullptr);
  spec.capture = &capture.bytes;
  Checked(spec, "recording " + Describe(Program::Zubo, file), bench::ExpectedPrompts(file.size));
  const std::vector<std::uint64_t> cuts = bench::PromptEnds(capture.bytes);
  if (cuts.size() != bench::ExpectedPrompts(file.size)) {
    Fail("the recorded output of zubo on " + file.label + " holds " + std::to_string(cuts.size()) +
         " prompts");
  }
  WriteBytes(capture.path, capture.bytes.data(), capture.bytes.size());
  WriteBytes(capture.cutsPath, reinterpret_cast<const char*>(cuts.data()),
             cuts.size() * sizeof(std::uint64_t));
  return capture;
}

// ---- figures

struct Spread {
  double median = 0;
  double min = 0;
  double max = 0;
};

Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

template <typename Field>
Spread SpreadOf(const std::vector<RunResult>& runs, Field field) {
  std::vector<double> values;
  for (const RunResult& run : runs) values.push_back(field(run));
  return SpreadOf(values);
}

double Cpu(const RunResult& run) { return run.userSeconds + run.systemSeconds; }

int CoreCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
}

struct Target {
  std::string what;
  double ratio = 0;
  std::string goal;
  bool met = false;
};

void PrintTargets(const std::vector<Target>& targets) {
  std::printf("\nTargets (ratios of the medians above)\n");
  for (const Target& target : targets) {
    std::printf("  %-40s %6.2f   %-28s %s\n", target.what.c_str(), target.ratio, target.goal.c_str(),
                target.met ? "met" : "not met");
  }
}

// ---- the CPU part

using Case = std::pair<Program, std::size_t>;  // a program and a file's index

std::vector<Target> MeasureCpu(const Config& config, const std::vector<DataFile>& files) {
  std::vector<Capture> captures;
  for (const DataFile& file : files) captures.push_back(Record(config, file));

  std::vector<Case> order;
  for (std::size_t f = 0; f < files.size(); ++f) {
    for (Program program : {Program::Zubo, Program::Floor, Program::Xxd, Program::Hexdump}) {
      order.emplace_back(program, f);
    }
  }
  std::map<Case, std::vector<RunResult>> runs;
  for (int round = 0; round < config.rounds; ++round) {
    // Every other round backwards, so that no program always runs right
    // after the same other one, on a machine just warmed or loaded by it.
    std::vector<Case> thisRound = order;
    if (round % 2 == 1) std::reverse(thisRound.begin(), thisRound.end());
    for (const Case& run : thisRound) {
      const DataFile& file = files[run.second];
      const bool paged = run.first == Program::Zubo || run.first == Program::Floor;
      const RunResult result =
          Checked(SpecFor(config, run.first, file, &captures[run.second]), Describe(run.first, file),
                  paged ? bench::ExpectedPrompts(file.size) : 0);
      std::vector<RunResult>& earlier = runs[run];
      if (!earlier.empty() && earlier.front().bytes != result.bytes) {
        Fail(Describe(run.first, file) + ": " + std::to_string(result.bytes) + " bytes, " +
             std::to_string(earlier.front().bytes) + " before");
      }
      earlier.push_back(result);
    }
  }

  std::printf("\nCPU of the program alone (its rusage), seconds: median [min, max]\n");
  std::printf("  %-8s %-11s %-26s %-8s %-8s %11s %8s\n", "file", "program", "user+system", "user",
              "system", "bytes", "prompts");
  std::vector<Target> targets;
  for (std::size_t f = 0; f < files.size(); ++f) {
    for (Program program : {Program::Zubo, Program::Floor, Program::Xxd, Program::Hexdump}) {
      const std::vector<RunResult>& results = runs[{program, f}];
      const Spread cpu = SpreadOf(results, Cpu);
      const Spread user = SpreadOf(results, [](const RunResult& r) { return r.userSeconds; });
      const Spread system = SpreadOf(results, [](const RunResult& r) { return r.systemSeconds; });
      char cpuText[64];
      std::snprintf(cpuText, sizeof cpuText, "%.4f [%.4f, %.4f]", cpu.median, cpu.min, cpu.max);
      std::printf("  %-8s %-11s %-26s %-8.4f %-8.4f %11llu %8llu\n", files[f].label.c_str(), Name(program),
                  cpuText, user.median, system.median,
                  static_cast<unsigned long long>(results.front().bytes),
                  static_cast<unsigned long long>(results.front().prompts));
    }
    const double ratio = SpreadOf(runs[{Program::Zubo, f}], Cpu).median /
                         SpreadOf(runs[{Program::Floor, f}], Cpu).median;
    targets.push_back({"zubo CPU / floor CPU, " + files[f].label, ratio, "at most 1.2", ratio <= 1.2});
  }
  std::printf("  (prompts: as the file's size implies, %s; zubo's bytes and the floor's are the same)\n",
              "checked on every run");
  return targets;
}

// ---- the memory and first-prompt part

struct SizeCase {
  std::string what;
  Program program;
  const DataFile* file;
  Keys keys;
};

std::vector<Target> MeasureMemoryAndStart(const Config& config, const DataFile& kib, const DataFile& mib,
                                          const DataFile& sparse) {
  const std::vector<SizeCase> order{
      {"zubo, 1 KiB, to the end", Program::Zubo, &kib, Keys::SpaceAtEveryPrompt},
      {"zubo, 8 GiB sparse, Esc at the first pause", Program::Zubo, &sparse, Keys::EscAtFirstPrompt},
      {"zubo, 1 MiB, Esc at the first pause", Program::Zubo, &mib, Keys::EscAtFirstPrompt},
      {"xxd, 1 MiB, to the end", Program::Xxd, &mib, Keys::SpaceAtEveryPrompt},
  };
  std::vector<std::vector<RunResult>> runs(order.size());
  for (int round = 0; round < config.rounds; ++round) {
    std::vector<std::size_t> indexes{0, 1, 2, 3};
    if (round % 2 == 1) std::reverse(indexes.begin(), indexes.end());
    for (std::size_t i : indexes) {
      const SizeCase& run = order[i];
      RunSpec spec = SpecFor(config, run.program, *run.file, nullptr);
      spec.keys = run.keys;
      const std::uint64_t prompts = run.program != Program::Zubo ? 0
                                    : run.keys == Keys::EscAtFirstPrompt
                                        ? 1
                                        : bench::ExpectedPrompts(run.file->size);
      runs[i].push_back(Checked(spec, run.what, prompts));
    }
  }

  const auto rss = [](const RunResult& r) { return static_cast<double>(r.maxRssKiB); };
  const auto firstPrompt = [](const RunResult& r) { return *r.firstPromptSeconds * 1000; };
  std::printf("\nPeak resident set of the program alone (ru_maxrss), KiB: median [min, max]\n");
  for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
    const Spread s = SpreadOf(runs[i], rss);
    std::printf("  %-46s %7.0f [%.0f, %.0f]\n", order[i].what.c_str(), s.median, s.min, s.max);
  }
  std::printf("\nTime from the start to the first prompt, ms: median [min, max]\n");
  for (std::size_t i : {std::size_t{2}, std::size_t{1}}) {
    const Spread s = SpreadOf(runs[i], firstPrompt);
    std::printf("  %-46s %7.2f [%.2f, %.2f]\n", order[i].what.c_str(), s.median, s.min, s.max);
  }

  const double rssKib = SpreadOf(runs[0], rss).median;
  const double rssSparse = SpreadOf(runs[1], rss).median;
  const double rssXxd = SpreadOf(runs[3], rss).median;
  const Spread startMib = SpreadOf(runs[2], firstPrompt);
  const Spread startSparse = SpreadOf(runs[1], firstPrompt);
  const double sameRss = rssSparse / rssKib;
  const double sameStart = startSparse.median / startMib.median;
  // Within noise: no later than the slowest 1 MiB start, or than a tenth
  // over its median when the starts vary less than that.
  const double startNoise = std::max(startMib.max, startMib.median * 1.1);
  return {
      {"zubo peak RSS / xxd's (1 MiB), 1 KiB", rssKib / rssXxd, "at most 1.0", rssKib <= rssXxd},
      {"zubo peak RSS / xxd's (1 MiB), 8 GiB", rssSparse / rssXxd, "at most 1.0", rssSparse <= rssXxd},
      {"zubo peak RSS, 8 GiB / 1 KiB", sameRss, "1, within 5%", sameRss >= 0.95 && sameRss <= 1.05},
      {"zubo first prompt, 8 GiB / 1 MiB", sameStart, "1, within the 1 MiB spread",
       startSparse.median <= startNoise},
  };
}

// ---- the command line

Config ParseArguments(int argc, char** argv) {
  Config config;
  bool roundsGiven = false;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) config.command += ' ';
    config.command += argv[i];
  }
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) Fail(word + " needs a value");
      return argv[++i];
    };
    if (word == "--rounds") {
      config.rounds = std::stoi(value());
      roundsGiven = true;
      if (config.rounds < 1) Fail("--rounds must be at least 1");
    } else if (word == "--short") {
      config.shortForm = true;
    } else if (word == "--data") {
      config.dataDir = value();
    } else if (word == "--zubo") {
      config.zubo = value();
    } else if (word == "--floor") {
      config.floor = value();
    } else if (word == "--launcher") {
      config.launcher = value();
    } else {
      Fail("unknown argument " + word +
           " (usage: zubo_bench [--rounds N] [--short] [--data DIR] [--zubo PATH] [--floor PATH] "
           "[--launcher PATH])");
    }
  }
  if (config.shortForm && !roundsGiven) config.rounds = 1;
  return config;
}

int Run(int argc, char** argv) {
  const Config config = ParseArguments(argc, argv);
  std::filesystem::create_directories(config.dataDir);

  const DataFile kib = MakeRandom(config, "1 KiB", 1 * KiB);
  const DataFile mib = MakeRandom(config, "1 MiB", 1 * MiB);
  const DataFile sparse{"8 GiB", config.dataDir + "/sparse-8GiB", 8 * GiB};
  WriteSparseFile(sparse);
  std::vector<DataFile> cpuFiles;
  if (config.shortForm) {
    cpuFiles.push_back(MakeRandom(config, "64 KiB", 64 * KiB));
  } else {
    cpuFiles.push_back(mib);
    cpuFiles.push_back(MakeRandom(config, "16 MiB", 16 * MiB));
  }

  std::printf("zubo benchmark%s: %d round%s, %d cores, each program on its own 80x25 pseudo-terminal\n",
              config.shortForm ? " (short form)" : "", config.rounds, config.rounds == 1 ? "" : "s",
              CoreCount());
  std::printf("command: %s\n", config.command.c_str());
  std::fflush(stdout);

  std::vector<Target> targets = MeasureCpu(config, cpuFiles);
  std::fflush(stdout);
  const std::vector<Target> more = MeasureMemoryAndStart(config, kib, mib, sparse);
  targets.insert(targets.end(), more.begin(), more.end());
  PrintTargets(targets);
  std::printf("\nEvery run went through: exit codes 0, prompts as the sizes imply, zubo's bytes and the "
              "floor's the same.\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "zubo_bench: %s\n", error.what());
    return 1;
  }
}
