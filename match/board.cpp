// Board rules: pieces fall into the one Open cell of a column.
#include "match/board.h"

// Resets and changes the one shared board: TryPlace fills an Open cell, and its column stays
// closed until OpenAbove unlocks the next; zeroed cells read as Red, so ResetBoard must come
// first.
Board TheBoard{};

void ResetBoard() {
  Board fresh{};
  for (int c = 0; c < kColumns; ++c)
    for (int r = 0; r < kRows; ++r) fresh.cells[IndexOf(c, r)] = r == kRows - 1 ? Open : Locked;
  fresh.MoveCount = 0;
  TheBoard = fresh;
}

CellPosition CellAt(int x, int y) {
  return {x / kCellSize, y / kCellSize};
}

void TryPlace(int column, int row) {
  const CellPosition at{column, row};
  if (!at.OnBoard()) return;
  Cell& cell = TheBoard.cells[IndexOf(column, row)];
  if (cell != Open) return;
  cell = TheBoard.MoveCount % 2 == 0 ? Red : Blue;
  ++TheBoard.MoveCount;
}

void OpenAbove(int index) {
  // At row 0, index - 1 is the bottom of the previous column: 6 - 1 = 5.
  if (index < 0 || index >= kCells || index % kRows == 0) return;  // row 0 has nothing above
  const Cell here = TheBoard.cells[index];
  if ((here == Red || here == Blue) && TheBoard.cells[index - 1] == Locked)
    TheBoard.cells[index - 1] = Open;
}
