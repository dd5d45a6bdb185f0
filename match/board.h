// The board of one match: 8 columns by 6 rows of cells, filled from the bottom. Which cell
// of a column can be played is kept in the cells themselves, not searched for.
#pragma once

#include <array>

enum Cell : int {
  Red = 0,     // placed while MoveCount is even
  Blue = 1,    // placed while MoveCount is odd
  Open = 2,    // empty and playable: the lowest empty cell of its column
  Locked = 3,  // empty, with an empty cell below it
};

inline constexpr int kColumns = 8;
inline constexpr int kRows = 6;
inline constexpr int kCells = kColumns * kRows;
inline constexpr int kCellSize = 80;  // pixels; the board covers the whole 640x480 surface

// Column-major: consecutive indices run down a column, index - 1 is the cell above and
// index + kRows the cell to the right.
constexpr int IndexOf(int column, int row) {
  return column * kRows + row;
}

// Everything one match resets, reset at once.
struct Board {
  std::array<Cell, kCells> cells;
  int MoveCount;  // pieces placed this match; its parity says whose turn it is
};

// The one board of the process. It keeps its contents after a match until the next
// ResetBoard.
extern Board TheBoard;

struct CellPosition {
  int column;
  int row;
  bool OnBoard() const { return column >= 0 && column < kColumns && row >= 0 && row < kRows; }
};

// Row 5 of every column Open, the rest Locked, MoveCount 0.
void ResetBoard();
// The cell under a pixel, by division truncating toward zero: -79..-1 land in column or
// row 0. Callers ignore positions that are not OnBoard().
CellPosition CellAt(int x, int y);
// Places the next piece if the cell is Open; anything else is left as it is.
void TryPlace(int column, int row);
// If the cell holds a piece and the cell above it is Locked, opens that cell.
void OpenAbove(int index);
