/*
 * Turns random choices into a list of scripted input steps while an oracle model follows along,
 * then plays that list through the game and compares the outcome. A Script appends steps and, in
 * the same calls, updates its predicted board, play state and frame count as well as the caller's
 * tally. Run loads the finished steps, calls RunZembrow and records mismatches as text instead of
 * stopping. The order matters: build the script, call End for the expected step count, then Run.
 * The board Run returns seeds the next Script, since the model keeps the last position until a Z
 * press clears it.
 */
#include "tests/random_player.h"

#include "app/game.h"
#include "match/board.h"
#include "match/match.h"
#include "platform/platform.h"

namespace player {

namespace {

using oracle::Result;
using platform::scripted::Step;
namespace scripted = platform::scripted;

constexpr int kEsc = platform::kKeyEscape;
constexpr int kZ = platform::kKeyZ;
constexpr int kX = platform::kKeyX;

}  // namespace

Script::Script(std::mt19937& rng, Tally& tally, const Board& board)
    : rng_(rng), tally_(tally), board_(board) {
  // This blank first step counts in End's totals, so a script that is ended at once already holds
  // two steps.
  steps_.push_back(Step{});
}

void Script::Idle(int turns) {
  for (int i = 0; i < turns; ++i) Title({});
}

// After Idle(200) the list holds 1 + 200 + 1 = 202 steps: ending by Esc returns 201, ending by
// running out returns 202.
long Script::End(bool by_escape) {
  if (by_escape) {
    Title({kEsc});
    return static_cast<long>(steps_.size()) - 1;  // the loop stops before processing it
  }
  Title({});
  return static_cast<long>(steps_.size());  // processing past the last step closes
}

// Gets play_state_ to 1 by one of three routes if it is 0, then presses Z, which at that point
// starts a match instead of only resetting the board.
void Script::StartMatch() {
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
  // One start in four holds X as well; PressZ remembers it, and Move uses it to predict the play
  // state after a decision.
  const bool with_x = Pick(4) == 0;
  PressZ(with_x);
}

Result Script::PlayToDecision() {
  for (;;) {
    if (Pick(10) == 0) Misclick();
    const Result r = Move(RandomColumn());
    if (r != Result::Open) return r;
  }
}

// Mirroring maps column c to kColumns - 1 - c, so 0 becomes the last column. The sequence gives a
// draw only from an empty board, so call this straight after StartMatch.
Result Script::PlayDraw(bool mirrored) {
  Result r = Result::Open;
  for (int i = 0; i < oracle::kCells && r == Result::Open; ++i) {
    if (Pick(12) == 0) Misclick();
    const int column = oracle::kDrawMoves[i];
    r = Move(mirrored ? oracle::kColumns - 1 - column : column);
  }
  return r;
}

// Tries each move on a copy of the model first and stops early if it would decide the match, so
// fewer than the requested moves may be played and Esc always meets an open match. Unlike a
// deciding Move, this never sets play_state_ to 0, so the next StartMatch goes straight to its Z
// press.
void Script::PlayThenEscape(int moves) {
  for (int i = 0; i < moves; ++i) {
    const int c = RandomColumn();
    oracle::Model next = board_.model;
    next.Place(c);
    if (next.Judge() != Result::Open) break;
    Move(c);
  }
  Frame({}, 0, 0, 0);
  // Pushed directly and not through Frame, because this step must not add to the expected count of
  // presented frames.
  steps_.push_back(Step{{kEsc}});  // seen by the match, then consumed by the title turn
  if (started_with_x_) play_state_ = 1;
  ++tally_.esc_ended;
}

// Draws again until it hits a column with room, so at least one column must be open or the loop
// never ends.
int Script::RandomColumn() {
  int c;
  do c = Pick(oracle::kColumns);
  while (board_.model.ColumnFull(c));
  return c;
}

void Script::Title(std::vector<int> keys) {
  Step s;
  s.keys = std::move(keys);
  steps_.push_back(std::move(s));
}

// A step that the match is expected to present: frames_ grows with it, and Run compares that total
// with PresentCount.
void Script::Frame(std::vector<int> keys, int buttons, int x, int y) {
  Step s;
  s.keys = std::move(keys);
  s.buttons = buttons;
  s.x = x;
  s.y = y;
  steps_.push_back(std::move(s));
  ++frames_;
}

// A title turn holding Z (and maybe X). With PlayState 1 a match starts: its set-up takes
// this step and the frames follow. With 0 the board is only reset and the next step
// passes unread.
void Script::PressZ(bool with_x) {
  Title(with_x ? std::vector<int>{kZ, kX} : std::vector<int>{kZ});
  board_.model.Clear();
  board_.known = true;
  if (play_state_ == 0) {
    steps_.push_back(Step{});
    if (with_x) play_state_ = 1;
    return;
  }
  started_with_x_ = with_x;
}

// Presses on the open cell of a column anywhere inside it, holds for a few frames while
// the pointer wanders, then releases. A deciding press ends the match in its own frame;
// one more step passes before the next title turn.
Result Script::Move(int column) {
  const int x = oracle::kCell * column + Pick(oracle::kCell);
  // The open row has to be read before Place below, which fills that cell.
  const int y = oracle::kCell * board_.model.OpenRow(column) + Pick(oracle::kCell);
  Frame({}, 1, x, y);
  board_.model.Place(column);
  ++tally_.moves;
  const Result r = board_.model.Judge();
  if (r != Result::Open) {
    steps_.push_back(Step{});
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
  // At least one frame with the button up follows, so the next press is separate from this one.
  for (int gap = 1 + Pick(2); gap > 0; --gap) Frame({}, 0, Pick(640), Pick(480));
  return r;
}

// A press that places nothing: a filled or not yet open cell, or well off the board.
void Script::Misclick() {
  int x, y;
  if (Pick(2) == 0) {
    x = Pick(2) == 0 ? 640 + Pick(300) : -80 - Pick(300);
    y = Pick(2) == 0 ? Pick(480) : 480 + Pick(100);
  } else {
    const int c = Pick(oracle::kColumns);
    int r;
    // In a full column any row will do, and the short circuit then skips OpenRow; otherwise the
    // one playable row is drawn again.
    do r = Pick(oracle::kRows);
    while (!board_.model.ColumnFull(c) && r == board_.model.OpenRow(c));
    x = oracle::kCell * c + Pick(oracle::kCell);
    y = oracle::kCell * r + Pick(oracle::kCell);
  }
  Frame({}, 1, x, y);
  Frame({}, 0, x, y);
  ++tally_.misclicks;
}

// Out of 20 kinds, 3 are scripted draws, 3 are escapes after at most 11 moves and the other 14 are
// random play to a decision.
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

Board Run(Script& script, long expected_steps, const std::string& label, Problems& problems,
          scripted::Keep keep) {
  auto check = [&](bool ok, const std::string& what) {
    if (!ok) problems.push_back(label + ": " + what);
  };
  const long frames = script.frames();
  // The steps are moved out, so treat the script as spent; its frame count, play state and board
  // are still used below.
  scripted::Load(std::move(script.steps()), {.keep = keep});
  const int status = RunZembrow();
  check(status == 0, "exit status " + std::to_string(status));
  check(scripted::StepsTaken() == expected_steps,
        "steps " + std::to_string(scripted::StepsTaken()) + ", expected " +
            std::to_string(expected_steps));
  check(scripted::PresentCount() == frames, "match frames " +
                                                std::to_string(scripted::PresentCount()) +
                                                ", expected " + std::to_string(frames));
  check(PlayState == script.play_state(), "PlayState " + std::to_string(PlayState) + ", expected " +
                                              std::to_string(script.play_state()));
  // Until a Z press has reset the board there is no prediction to compare with.
  if (script.board().known) {
    oracle::Rows actual;
    for (int r = 0; r < kRows; ++r) {
      actual[r] = std::string(kColumns, '.');
      for (int c = 0; c < kColumns; ++c) {
        const Cell cell = TheBoard.cells[IndexOf(c, r)];
        actual[r][c] = cell == Red ? 'R' : cell == Blue ? 'B' : '.';
      }
    }
    const oracle::Rows expected = script.board().model.AsRows();
    std::string both;
    for (int r = 0; r < kRows; ++r) both += " " + expected[r] + "|" + actual[r];
    check(actual == expected, "the board (expected|actual) differs:" + both);
  }
  return script.board();
}

// Checks the move table against the model alone: no column may overflow, every earlier position
// must be open and only the last cell may give a draw.
bool DrawSequenceHolds(bool mirrored) {
  oracle::Model m;
  for (int i = 0; i < oracle::kCells; ++i) {
    const int c = mirrored ? oracle::kColumns - 1 - oracle::kDrawMoves[i] : oracle::kDrawMoves[i];
    if (m.ColumnFull(c)) return false;
    m.Place(c);
    if (m.Judge() != (i + 1 == oracle::kCells ? Result::Draw : Result::Open)) return false;
  }
  return true;
}

void CheckEndFrames(std::mt19937& rng, Tally& tally, Board& board, Problems& problems) {
  for (int kind = 0; kind < 4; ++kind) {
    const char* names[] = {"red win", "blue win", "draw", "esc"};
    auto check = [&](bool ok, const std::string& what) {
      if (!ok) problems.push_back(std::string(names[kind]) + ": " + what);
    };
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
        // The probe draws from the same generator as s. Restoring this saved state after a hit
        // makes s repeat the very same moves; after a miss the generator stays advanced, so the
        // next try differs.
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
    // Keep::All is asked for because the pixels of the last presented shot are examined below.
    board = Run(s, steps, std::string("end frame, ") + names[kind], problems, scripted::Keep::All);
    const scripted::Shot* last = nullptr;
    for (const auto& shot : scripted::Shots())
      if (shot.presented) last = &shot;
    check(last != nullptr, "no frame presented");
    if (last == nullptr) continue;
    auto count = [&](std::uint32_t p) {
      long n = 0;
      // The mask drops the top byte, so only the colour bits are compared.
      for (const platform::Pixel q : last->pixels.pixels()) n += (q & 0xFFFFFF) == p;
      return n;
    };
    const std::uint32_t banners[] = {oracle::kRedBanner.colour, oracle::kBlueBanner.colour,
                                     oracle::kDrawBanner.colour};
    for (int b = 0; b < 3; ++b) {
      // The banners are in the order of kinds 0 to 2, so for kind 3, the escape, none of them may
      // appear.
      const bool wanted = b == kind;
      check((count(banners[b]) > 0) == wanted,
            "banner colour " + std::to_string(b) + (wanted ? " missing" : " shown"));
    }
    check((count(oracle::kInstructionInk) > 0) == (kind != 3), "instruction lines");
    check(count(oracle::kTeal) > 100000, "no board");
    // If all 100 tries miss, r is still Open and this reports it.
    if (kind < 2) check(r != Result::Open, "no such match found");
  }
}

}  // namespace player
