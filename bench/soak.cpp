// Long play in one process on the scripted backend: 100,000 title turns, then 1,000
// whole matches (wins of both colours, draws, matches left with Esc, X/Z restarts).
// Prints resident memory and open descriptors after a warm-up and at the end.
//
// The matches are those of the tests' random player (tests/random_player.h), checked
// against the oracle's model after each run of the game: the frame count, the step
// count, the board and PlayState, so a match that ends a frame early or late is caught.
//
//   zembrow_soak <title picture> [--title-turns N] [--matches N] [--seed N]
#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/scripted/scripted.h"
#include "tests/random_player.h"

namespace {

namespace scripted = platform::scripted;
using player::Script;

player::Problems problems;
size_t problems_reported = 0;

// Reports the differences found since the last call, the first 20 in all.
void Report() {
  for (; problems_reported < problems.size(); ++problems_reported)
    if (problems_reported < 20)
      std::fprintf(stderr, "soak: FAILED: %s\n", problems[problems_reported].c_str());
}

// ---- the machine ----------------------------------------------------------------------

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

int OpenDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int n = 0;
  while (const dirent* e = readdir(dir))
    if (e->d_name[0] != '.') ++n;
  closedir(dir);
  return n - 1;  // the listing's own descriptor
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Resident memory as it is, and again after the allocator has given its free pages back:
// the first moves with where freed picture buffers happen to lie in the heap, the second
// shows what is still in use.
struct Usage {
  long rss_kib;
  long trimmed_kib;
  int fds;
};

Usage Measure() {
  const long rss = ResidentKiB();
  malloc_trim(0);
  return {rss, ResidentKiB(), OpenDescriptors()};
}

std::string Trend(const std::vector<long>& kib) {
  std::string out;
  // Appended piece by piece: GCC 12 at -O3 sees a false overlap (-Wrestrict) in
  // `" " + std::to_string(k)`.
  for (long k : kib) {
    out += ' ';
    out += std::to_string(k);
  }
  return out;
}

// A working folder of our own under $TMPDIR (else /tmp) holding only the title picture;
// removed at the end. Its absolute path, since the run changes into it.
std::string MakeWorkFolder(const char* picture) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zembrow-soak-XXXXXX";
  char* made = mkdtemp(pattern.data());
  char* absolute = made != nullptr ? realpath(made, nullptr) : nullptr;
  if (absolute == nullptr) {
    std::perror("soak: mkdtemp");
    std::exit(2);
  }
  const std::string folder = absolute;
  std::free(absolute);
  std::ifstream in(picture, std::ios::binary);
  std::ofstream out(folder + "/title2.png", std::ios::binary);
  out << in.rdbuf();
  if (!in || !out) {
    std::fprintf(stderr, "soak: cannot copy %s\n", picture);
    std::exit(2);
  }
  out.close();
  if (chdir(folder.c_str()) != 0) {
    std::perror("soak: chdir");
    std::exit(2);
  }
  return folder;
}

long FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: zembrow_soak <title picture> [--title-turns N] [--matches N] "
                 "[--seed N]\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows while it runs, also in a log
  long title_turns = 100000;
  int matches = 1000;
  unsigned seed = 20261215;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--title-turns") == 0) title_turns = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--matches") == 0) matches = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--seed") == 0) seed = static_cast<unsigned>(std::atol(argv[i + 1]));
  }
  const std::string folder = MakeWorkFolder(argv[1]);
  std::printf("soak: title picture %s (%ld bytes), working folder %s, seed %u\n", argv[1],
              FileSize("title2.png"), folder.c_str(), seed);

  if (!player::DrawSequenceHolds(false) || !player::DrawSequenceHolds(true))
    problems.push_back("the draw sequence has a line of four or does not fill the board");

  std::mt19937 rng(seed);
  player::Tally tally;
  player::Board board;
  // Chunks of a bounded size, so that the scripts themselves weigh the same each time.
  constexpr long kTurnsPerRun = 10000;
  constexpr int kMatchesPerRun = 100;

  // Warm-up: one run of each shape, so that caches, the font and the allocator's pools
  // are in place before the first measurement.
  // A short run (as under valgrind) warms up with shorter runs.
  {
    Script s(rng, tally, board);
    s.Idle(static_cast<int>(std::min(kTurnsPerRun, title_turns)));
    const long steps = s.End(false);
    board = player::Run(s, steps, "warm-up title", problems);
    Report();
  }
  {
    Script s(rng, tally, board);
    player::PlayMatches(s, rng, std::min(kMatchesPerRun, matches));
    const long steps = s.End(true);
    board = player::Run(s, steps, "warm-up matches", problems);
    Report();
  }
  tally = player::Tally{};
  scripted::Load({});
  const Usage start = Measure();
  std::printf("soak: after warm-up: VmRSS %ld KiB (%ld KiB trimmed), %d open descriptors\n",
              start.rss_kib, start.trimmed_kib, start.fds);

  std::vector<long> title_trend, match_trend;
  auto t0 = std::chrono::steady_clock::now();
  long turns_done = 0;
  for (int run = 0; turns_done < title_turns; ++run) {
    const long n = std::min(kTurnsPerRun, title_turns - turns_done);
    Script s(rng, tally, board);
    s.Idle(static_cast<int>(n) - 1);
    const bool by_escape = run % 2 == 0;
    const long steps = s.End(by_escape);  // Esc is seen in a turn of its own; closing ends one
    board = player::Run(s, steps, "title run " + std::to_string(run), problems);
    Report();
    turns_done += n;
    title_trend.push_back(Measure().trimmed_kib);
  }
  const double title_s = Seconds(t0);
  const Usage after_title = Measure();
  std::printf("soak: %ld title turns in %.1f s (%.0f turns/s): VmRSS %ld KiB, %d descriptors\n",
              turns_done, title_s, turns_done / title_s, after_title.rss_kib, after_title.fds);

  t0 = std::chrono::steady_clock::now();
  long frames = 0;
  for (int run = 0, done = 0; done < matches; ++run) {
    const int n = std::min(kMatchesPerRun, matches - done);
    Script s(rng, tally, board);
    player::PlayMatches(s, rng, n);
    frames += s.frames();
    const long steps = s.End(run % 2 == 1);
    board = player::Run(s, steps, "match run " + std::to_string(run), problems);
    Report();
    done += n;
    match_trend.push_back(Measure().trimmed_kib);
  }
  const double match_s = Seconds(t0);
  scripted::Load({});
  const Usage end = Measure();
  std::printf(
      "soak: %d matches (%ld frames) in %.1f s: %ld red wins, %ld blue wins, %ld draws, "
      "%ld left with Esc; %ld moves, %ld misses; restarts: %ld X then Z, %ld X with Z, %ld Z "
      "alone then X\n",
      matches, frames, match_s, tally.red_wins, tally.blue_wins, tally.draws, tally.esc_ended,
      tally.moves, tally.misclicks, tally.x_then_z, tally.x_with_z, tally.z_alone_then_x);
  const long growth = end.rss_kib - start.rss_kib;
  const int new_fds = end.fds - start.fds;
  const long trimmed_growth = end.trimmed_kib - start.trimmed_kib;
  std::printf("soak: trimmed VmRSS after each title run (KiB):%s\n", Trend(title_trend).c_str());
  std::printf("soak: trimmed VmRSS after each match run (KiB):%s\n", Trend(match_trend).c_str());
  std::printf("soak: at the end: VmRSS %ld KiB (%ld KiB trimmed), %d open descriptors\n",
              end.rss_kib, end.trimmed_kib, end.fds);
  std::printf(
      "soak: growth: VmRSS %+ld KiB, trimmed %+ld KiB (target at most 1024), descriptors %+d "
      "(target 0): %s\n",
      growth, trimmed_growth, new_fds,
      trimmed_growth <= 1024 && new_fds <= 0 ? "within target" : "OVER TARGET");
  std::printf("soak: Log.txt after the last run: %ld bytes\n", FileSize("Log.txt"));

  player::CheckEndFrames(rng, tally, board, problems);
  Report();

  std::remove("title2.png");
  std::remove("Log.txt");
  if (chdir("/") == 0) rmdir(folder.c_str());
  if (!problems.empty()) {
    std::printf("soak: %zu checks FAILED\n", problems.size());
    return 1;
  }
  std::printf("soak: every run matched the model\n");
  return 0;
}
