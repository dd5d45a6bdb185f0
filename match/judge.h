// Outcome of a match frame: lines of four and a full board, drawn as they are found.
#pragma once

// Judges the board and, when the match is decided, adds the two instruction lines.
// Called once per match frame, after the pieces are drawn and before presenting.
void OutcomeStep();

// Draws a banner for every finding and sets PlayState to 0 on any: the diagonals, the
// columns, the rows, then a full board (a draw only when no line was found).
void JudgeBoard();
