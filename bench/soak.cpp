// Long play in one process on the scripted backend: 100,000 title turns, then 1,000
// whole matches (wins of both colours, draws, matches left with Esc, X/Z restarts).
// Prints resident memory and open descriptors after a warm-up and at the end.
//
// Every match is scripted from a model of the board kept here, with its own
// four-in-a-line check; after each run of the game the frame count, the step count, the
// board and PlayState must match the model, so a match that ends a frame early or late
// is caught.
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

#include "app/game.h"
#include "match/board.h"
#include "match/match.h"
#include "platform/platform.h"
#include "platform/scripted.h"

namespace {

using platform::scripted::Step;
namespace scripted = platform::scripted;

constexpr int kEsc = platform::kKeyEscape;
constexpr int kZ = platform::kKeyZ;
constexpr int kX = platform::kKeyX;

int failures = 0;

void Check(bool ok, const std::string& what) {
  if (ok) return;
  ++failures;
  if (failures <= 20) std::fprintf(stderr, "soak: FAILED: %s\n", what.c_str());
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

// ---- the model: board, moves, lines of four ------------------------------------------

enum class Result { Open, RedWins, BlueWins, Draw };

// Column by column, row 0 at the top as on screen; -1 empty, 0 red, 1 blue.
struct Model {
  int cell[kColumns][kRows];
  int height[kColumns];
  int moves;
  // False until the first match resets the board: before that the game's board is
  // whatever the process started with.
  bool known = false;

  Model() {
    Clear();
    known = false;
  }
  void Clear() {
    known = true;
    for (auto& column : cell)
      for (int& c : column) c = -1;
    for (int& h : height) h = 0;
    moves = 0;
  }
  bool ColumnFull(int c) const { return height[c] == kRows; }
  int OpenRow(int c) const { return kRows - 1 - height[c]; }
  void Place(int c) {
    cell[c][OpenRow(c)] = moves % 2;
    ++height[c];
    ++moves;
  }
};

// Its own check, by walking four directions from every cell, not by the judge's fixed
// index scans.
bool FourInALine(const Model& m, int colour) {
  static constexpr int kDirections[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
  for (int c = 0; c < kColumns; ++c)
    for (int r = 0; r < kRows; ++r)
      for (const auto& d : kDirections) {
        int k = 0;
        for (; k < 4; ++k) {
          const int cc = c + k * d[0], rr = r + k * d[1];
          if (cc < 0 || cc >= kColumns || rr < 0 || rr >= kRows || m.cell[cc][rr] != colour) break;
        }
        if (k == 4) return true;
      }
  return false;
}

Result Judge(const Model& m) {
  if (FourInALine(m, 0)) return Result::RedWins;
  if (FourInALine(m, 1)) return Result::BlueWins;
  return m.moves == kCells ? Result::Draw : Result::Open;
}

// A full board without a line of four: rows alternate RRBBRRBB and BBRRBBRR. Each entry
// is a column; Red moves first. Checked move by move at start-up.
constexpr std::array<int, kCells> kDrawMoves = {2, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                                2, 2, 3, 3, 3, 3, 3, 3, 6, 4, 4, 4, 4, 4, 4, 5,
                                                5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7};

bool DrawSequenceHolds(bool mirrored) {
  Model m;
  for (int i = 0; i < kCells; ++i) {
    const int c = mirrored ? kColumns - 1 - kDrawMoves[i] : kDrawMoves[i];
    if (m.ColumnFull(c)) return false;
    m.Place(c);
    const Result r = Judge(m);
    if (r != (i + 1 == kCells ? Result::Draw : Result::Open)) return false;
  }
  return true;
}

// ---- scripts ---------------------------------------------------------------------------

struct Tally {
  long red_wins = 0, blue_wins = 0, draws = 0, esc_ended = 0;
  long x_then_z = 0, x_with_z = 0, z_alone_then_x = 0, misclicks = 0, moves = 0;
};

// Builds one script for one run of the game and predicts what the game must show for
// it. Step 0 applies from Init to the first message-processing call; each title turn,
// each match frame and the match set-up make one call, so each takes one step.
class Script {
 public:
  // Each run of the game starts with PlayState 1 and the board the last run left.
  Script(std::mt19937& rng, Tally& tally, const Model& board)
      : rng_(rng), tally_(tally), model_(board) {
    steps_.push_back(Step{});
  }

  std::vector<Step>& steps() { return steps_; }
  long frames() const { return frames_; }
  const Model& model() const { return model_; }
  int play_state() const { return play_state_; }

  void Idle(int turns) {
    for (int i = 0; i < turns; ++i) Title({});
  }

  // Ends the run either with Esc at the title or by closing the window; returns the
  // step count the game must have taken.
  long End(bool by_escape) {
    if (by_escape) {
      Title({kEsc});
      return static_cast<long>(steps_.size()) - 1;  // the loop stops before processing it
    }
    Title({});
    return static_cast<long>(steps_.size());  // processing past the last step closes
  }

  // Gets PlayState to 1 the way a player does after a decided match, then holds Z.
  void StartMatch() {
    if (play_state_ == 0) {
      switch (Pick(3)) {
        case 0:  // X, then Z
          Title({kX});
          play_state_ = 1;
          ++tally_.x_then_z;
          break;
        case 1:  // X and Z together: the first turn only resets the board
          PressZ(true);
          ++tally_.x_with_z;
          break;
        default:  // Z alone does nothing but reset the board; then X
          PressZ(false);
          Idle(Pick(2));
          Title({kX});
          play_state_ = 1;
          ++tally_.z_alone_then_x;
          break;
      }
      Idle(Pick(2));
    }
    const bool with_x = Pick(4) == 0;
    PressZ(with_x);
  }

  // Random legal moves, with misses and long presses, until the match is decided.
  Result PlayToDecision() {
    for (;;) {
      if (Pick(10) == 0) Misclick();
      const Result r = Move(RandomColumn());
      if (r != Result::Open) return r;
    }
  }

  Result PlayDraw(bool mirrored) {
    Result r = Result::Open;
    for (int i = 0; i < kCells && r == Result::Open; ++i) {
      if (Pick(12) == 0) Misclick();
      r = Move(mirrored ? kColumns - 1 - kDrawMoves[i] : kDrawMoves[i]);
    }
    return r;
  }

  // Up to `moves` moves that decide nothing, then Esc.
  void PlayThenEscape(int moves) {
    for (int i = 0; i < moves; ++i) {
      const int c = RandomColumn();
      Model next = model_;
      next.Place(c);
      if (Judge(next) != Result::Open) break;
      Move(c);
    }
    Frame({}, 0, 0, 0);
    steps_.push_back(Step{{kEsc}});  // seen by the match, then consumed by the title turn
    in_match_ = false;
    if (started_with_x_) play_state_ = 1;
    ++tally_.esc_ended;
  }

 private:
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  int RandomColumn() {
    int c;
    do c = Pick(kColumns);
    while (model_.ColumnFull(c));
    return c;
  }

  void Title(std::vector<int> keys) {
    Step s;
    s.keys = std::move(keys);
    steps_.push_back(std::move(s));
  }

  void Frame(std::vector<int> keys, int buttons, int x, int y) {
    Step s;
    s.keys = std::move(keys);
    s.buttons = buttons;
    s.x = x;
    s.y = y;
    steps_.push_back(std::move(s));
    ++frames_;
  }

  // A title turn holding Z (and maybe X). With PlayState 1 a match starts: its set-up
  // takes this step and the frames follow. With 0 the board is only reset and the next
  // step passes unread.
  void PressZ(bool with_x) {
    Title(with_x ? std::vector<int>{kZ, kX} : std::vector<int>{kZ});
    model_.Clear();
    if (play_state_ == 0) {
      steps_.push_back(Step{});
      if (with_x) play_state_ = 1;
      return;
    }
    in_match_ = true;
    started_with_x_ = with_x;
  }

  // Presses on the open cell of a column anywhere inside it, holds for a few frames
  // while the pointer wanders, then releases. A deciding press ends the match in its own
  // frame; one more step passes before the next title turn.
  Result Move(int column) {
    const int x = kCellSize * column + Pick(kCellSize);
    const int y = kCellSize * model_.OpenRow(column) + Pick(kCellSize);
    Frame({}, 1, x, y);
    model_.Place(column);
    ++tally_.moves;
    const Result r = Judge(model_);
    if (r != Result::Open) {
      steps_.push_back(Step{});
      in_match_ = false;
      play_state_ = started_with_x_ ? 1 : 0;  // X held when the match began re-arms play
      switch (r) {
        case Result::RedWins:
          ++tally_.red_wins;
          break;
        case Result::BlueWins:
          ++tally_.blue_wins;
          break;
        default:
          ++tally_.draws;
          break;
      }
      return r;
    }
    for (int hold = Pick(3); hold > 0; --hold) Frame({}, 1, Pick(900) - 100, Pick(700) - 100);
    for (int gap = 1 + Pick(2); gap > 0; --gap) Frame({}, 0, Pick(640), Pick(480));
    return r;
  }

  // A press that places nothing: a filled or not yet open cell, or well off the board.
  void Misclick() {
    int x, y;
    if (Pick(2) == 0) {
      x = Pick(2) == 0 ? 640 + Pick(300) : -80 - Pick(300);
      y = Pick(2) == 0 ? Pick(480) : 480 + Pick(100);
    } else {
      const int c = Pick(kColumns);
      int r;
      do r = Pick(kRows);
      while (!model_.ColumnFull(c) && r == model_.OpenRow(c));
      x = kCellSize * c + Pick(kCellSize);
      y = kCellSize * r + Pick(kCellSize);
    }
    Frame({}, 1, x, y);
    Frame({}, 0, x, y);
    ++tally_.misclicks;
  }

  std::mt19937& rng_;
  Tally& tally_;
  std::vector<Step> steps_;
  long frames_ = 0;
  Model model_;
  int play_state_ = 1;
  bool in_match_ = false;
  bool started_with_x_ = false;
};

// Runs the game once over the script and compares what it did with the model. Returns
// the board the game kept, for the next script.
Model Run(Script& script, long expected_steps, const std::string& label,
          scripted::Keep keep = scripted::Keep::None) {
  const long frames = script.frames();
  scripted::Load(std::move(script.steps()), {.keep = keep});
  const int status = RunZembrow();
  Check(status == 0, label + ": exit status " + std::to_string(status));
  Check(scripted::StepsTaken() == expected_steps,
        label + ": steps " + std::to_string(scripted::StepsTaken()) + ", expected " +
            std::to_string(expected_steps));
  Check(scripted::PresentCount() == frames, label + ": match frames " +
                                                std::to_string(scripted::PresentCount()) +
                                                ", expected " + std::to_string(frames));
  Check(PlayState == script.play_state(), label + ": PlayState " + std::to_string(PlayState) +
                                              ", expected " + std::to_string(script.play_state()));
  bool same = true;
  for (int c = 0; c < kColumns; ++c)
    for (int r = 0; r < kRows; ++r) {
      const Cell cell = TheBoard.cells[IndexOf(c, r)];
      const int piece = cell == Red ? 0 : cell == Blue ? 1 : -1;
      same = same && piece == script.model().cell[c][r];
    }
  Check(same || !script.model().known, label + ": the board differs from the model");
  return script.model();
}

// Mostly decided matches, some draws, some left with Esc; every restart style after a
// decided match.
void PlayMatches(Script& s, std::mt19937& rng, int matches) {
  for (int i = 0; i < matches; ++i) {
    s.Idle(static_cast<int>(rng() % 3));
    s.StartMatch();
    const unsigned kind = rng() % 20;
    if (kind < 3) {
      s.PlayDraw(rng() % 2 == 0);
    } else if (kind < 6) {
      s.PlayThenEscape(static_cast<int>(rng() % 12));
    } else {
      s.PlayToDecision();
    }
  }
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

// A working folder of our own holding only the title picture; removed at the end.
std::string MakeWorkFolder(const char* picture) {
  char folder[] = "/tmp/zembrow-soak-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    std::perror("soak: mkdtemp");
    std::exit(2);
  }
  std::ifstream in(picture, std::ios::binary);
  std::ofstream out(std::string(folder) + "/title2.png", std::ios::binary);
  out << in.rdbuf();
  if (!in || !out) {
    std::fprintf(stderr, "soak: cannot copy %s\n", picture);
    std::exit(2);
  }
  out.close();
  if (chdir(folder) != 0) {
    std::perror("soak: chdir");
    std::exit(2);
  }
  return folder;
}

long FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Pixel checks on the last presented frame of one match of each ending, with every frame
// kept; made after the measurements, as keeping frames costs memory.
void CheckEndFrames(std::mt19937& rng, Tally& tally, Model& board) {
  const platform::Pixel red_banner = 0xD7003A, blue_banner = 0x000080, draw_banner = 0x800080,
                        ink = 0x010100, teal = 0x008080;
  for (int kind = 0; kind < 4; ++kind) {
    Script s(rng, tally, board);
    s.StartMatch();
    Result r = Result::Open;
    if (kind == 2) {
      r = s.PlayDraw(false);
    } else if (kind == 3) {
      s.PlayThenEscape(5);
    } else {
      // Replay random matches in the model until one ends with the wanted colour.
      for (int tries = 0; tries < 100; ++tries) {
        Script probe = s;
        std::mt19937 saved = rng;
        const Result got = probe.PlayToDecision();
        if (got == (kind == 0 ? Result::RedWins : Result::BlueWins)) {
          rng = saved;
          r = s.PlayToDecision();
          break;
        }
      }
    }
    const long steps = s.End(true);
    const char* names[] = {"red win", "blue win", "draw", "esc"};
    board = Run(s, steps, std::string("end frame, ") + names[kind], scripted::Keep::All);
    const scripted::Shot* last = nullptr;
    for (const auto& shot : scripted::Shots())
      if (shot.presented) last = &shot;
    Check(last != nullptr, std::string(names[kind]) + ": no frame presented");
    if (last == nullptr) continue;
    auto count = [&](platform::Pixel p) {
      long n = 0;
      for (const platform::Pixel q : last->pixels.pixels()) n += (q & 0xFFFFFF) == p;
      return n;
    };
    const platform::Pixel banners[] = {red_banner, blue_banner, draw_banner};
    for (int b = 0; b < 3; ++b) {
      const bool wanted = b == kind;
      Check((count(banners[b]) > 0) == wanted, std::string(names[kind]) + ": banner colour " +
                                                   std::to_string(b) +
                                                   (wanted ? " missing" : " shown"));
    }
    Check((count(ink) > 0) == (kind != 3), std::string(names[kind]) + ": instruction lines");
    Check(count(teal) > 100000, std::string(names[kind]) + ": no board");
    if (kind < 2) Check(r != Result::Open, std::string(names[kind]) + ": no such match found");
  }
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

  Check(DrawSequenceHolds(false) && DrawSequenceHolds(true),
        "the draw sequence has a line of four or does not fill the board");

  std::mt19937 rng(seed);
  Tally tally;
  Model board;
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
    board = Run(s, steps, "warm-up title");
  }
  {
    Script s(rng, tally, board);
    PlayMatches(s, rng, std::min(kMatchesPerRun, matches));
    const long steps = s.End(true);
    board = Run(s, steps, "warm-up matches");
  }
  tally = Tally{};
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
    board = Run(s, steps, "title run " + std::to_string(run));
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
    PlayMatches(s, rng, n);
    frames += s.frames();
    const long steps = s.End(run % 2 == 1);
    board = Run(s, steps, "match run " + std::to_string(run));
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

  CheckEndFrames(rng, tally, board);

  std::remove("title2.png");
  std::remove("Log.txt");
  if (chdir("/") == 0) rmdir(folder.c_str());
  if (failures > 0) {
    std::printf("soak: %d checks FAILED\n", failures);
    return 1;
  }
  std::printf("soak: every run matched the model\n");
  return 0;
}
