// A random player checked against the oracle's model of a match: it scripts whole runs of
// the game on the scripted backend (title turns, matches won by either colour, draws,
// matches left with Esc, every way of starting again) and predicts from the model the
// frames, the steps, the board and PlayState each run must end with. Run small in the
// replay tests and long in the soak (bench/soak.cpp).
#pragma once

#include <random>
#include <string>
#include <vector>

#include "platform/scripted/scripted.h"
#include "tests/oracle.h"

namespace player {

// What the scripts did, for the soak's summary.
struct Tally {
  long red_wins = 0, blue_wins = 0, draws = 0, esc_ended = 0;
  long x_then_z = 0, x_with_z = 0, z_alone_then_x = 0, misclicks = 0, moves = 0;
};

// The board the game holds between runs. Unknown until the first match resets it: before
// that the game's board is whatever the process started with.
struct Board {
  oracle::Model model;
  bool known = false;
};

// Everything that did not match the model, one line each.
using Problems = std::vector<std::string>;

// Builds one script for one run of the game and predicts what the game must show for
// it. Step 0 applies from Init to the first message-processing call; each title turn,
// each match frame and the match set-up make one call, so each takes one step.
class Script {
 public:
  // Each run of the game starts with PlayState 1 and the board the last run left.
  Script(std::mt19937& rng, Tally& tally, const Board& board);

  std::vector<platform::scripted::Step>& steps() { return steps_; }
  long frames() const { return frames_; }
  const Board& board() const { return board_; }
  int play_state() const { return play_state_; }

  void Idle(int turns);
  // Ends the run either with Esc at the title or by closing the window; returns the
  // step count the game must have taken.
  long End(bool by_escape);
  // Gets PlayState to 1 the way a player does after a decided match, then holds Z.
  void StartMatch();
  // Random legal moves, with misses and long presses, until the match is decided.
  oracle::Result PlayToDecision();
  // The oracle's drawn match, maybe mirrored, with misses.
  oracle::Result PlayDraw(bool mirrored);
  // Up to `moves` moves that decide nothing, then Esc.
  void PlayThenEscape(int moves);

 private:
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  int RandomColumn();
  void Title(std::vector<int> keys);
  void Frame(std::vector<int> keys, int buttons, int x, int y);
  void PressZ(bool with_x);
  oracle::Result Move(int column);
  void Misclick();

  std::mt19937& rng_;
  Tally& tally_;
  std::vector<platform::scripted::Step> steps_;
  long frames_ = 0;
  Board board_;
  int play_state_ = 1;
  bool started_with_x_ = false;
};

// Mostly decided matches, some draws, some left with Esc; every restart style after a
// decided match.
void PlayMatches(Script& script, std::mt19937& rng, int matches);

// Runs the game once over the script and compares what it did with the model, adding
// what differs to `problems`. Returns the board the game kept, for the next script.
Board Run(Script& script, long expected_steps, const std::string& label, Problems& problems,
          platform::scripted::Keep keep = platform::scripted::Keep::None);

// The oracle's drawn match fills the board without a line of four, either way round.
bool DrawSequenceHolds(bool mirrored);

// One match of each ending (red win, blue win, draw, Esc) with every frame kept: the last
// presented frame shows the right banner, the instructions unless left with Esc, and the
// board.
void CheckEndFrames(std::mt19937& rng, Tally& tally, Board& board, Problems& problems);

}  // namespace player
