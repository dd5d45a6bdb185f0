// Outcome of a match frame: lines of four and a full board, drawn as they are found.
#pragma once

#include <array>

#include "match/board.h"

enum class Finding { BlueWins, RedWins, Draw };

// At most one finding per diagonal anchor (15), column window (24) and row window (30),
// and one for a full board.
inline constexpr int kMaxFindings = 15 + 24 + 30 + 1;

struct Findings {
  std::array<Finding, kMaxFindings> list;
  int count = 0;
};

// The findings on a board in the order they are reported: the diagonals through the
// anchors (columns 1-5, rows 1-3), the columns, the rows, then a full board (a draw only
// when no line was found: a line completed by the last piece is a win).
Findings ScanBoard(const Board& board);

// Draws a banner for every finding on TheBoard, in order, and sets PlayState to 0 on any.
void JudgeBoard();

// Judges the board and, when the match is decided, adds the two instruction lines.
// Called once per match frame, after the pieces are drawn and before presenting.
void OutcomeStep();
