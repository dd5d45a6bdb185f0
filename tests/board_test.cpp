// Placement rules: pieces fall into the one Open cell of each column.
#include <gtest/gtest.h>

#include <string>

#include "match/board.h"
#include "tests/support.h"

namespace {

TEST(Board, ResetOpensOnlyTheBottomRow) {
  TheBoard.MoveCount = 17;
  TheBoard.cells.fill(Red);
  ResetBoard();
  EXPECT_EQ(zt::BoardText(),
            "########\n"
            "########\n"
            "########\n"
            "########\n"
            "########\n"
            "oooooooo\n");
  EXPECT_EQ(TheBoard.MoveCount, 0);
}

TEST(Board, CellAtTruncatesTowardZero) {
  struct Case {
    int x, y, column, row;
    bool on;
  } cases[] = {
      {0, 0, 0, 0, true},       {79, 79, 0, 0, true},  {80, 80, 1, 1, true},
      {639, 479, 7, 5, true},   {-1, -1, 0, 0, true},  {-79, 100, 0, 1, true},
      {-80, 100, -1, 1, false}, {640, 0, 8, 0, false}, {0, 480, 0, 6, false},
      {100, -80, 1, -1, false},
  };
  auto text = [](int column, int row, bool on) {
    return std::to_string(column) + "," + std::to_string(row) + (on ? " on" : " off");
  };
  zt::Table cells("the cell under a pixel");
  for (const Case& c : cases) {
    const CellPosition at = CellAt(c.x, c.y);
    cells.Row(std::to_string(c.x) + "," + std::to_string(c.y), text(c.column, c.row, c.on),
              text(at.column, at.row, at.OnBoard()));
  }
  EXPECT_TRUE(cells.Holds());
}

TEST(Board, PiecesAlternateAndStackFromTheBottom) {
  ResetBoard();
  TryPlace(2, 5);
  TryPlace(2, 4);  // still Locked: nothing opens a cell before the drawing pass
  EXPECT_EQ(TheBoard.MoveCount, 1);
  OpenAbove(IndexOf(2, 5));
  TryPlace(2, 3);  // two above the stack: Locked
  TryPlace(2, 5);  // a piece: ignored
  TryPlace(2, 4);
  TryPlace(-1, 5);  // off the board
  TryPlace(8, 5);
  EXPECT_EQ(TheBoard.cells[IndexOf(2, 5)], Red);
  EXPECT_EQ(TheBoard.cells[IndexOf(2, 4)], Blue);
  EXPECT_EQ(TheBoard.cells[IndexOf(2, 3)], Locked);
  EXPECT_EQ(TheBoard.MoveCount, 2);
}

TEST(Board, AFullColumnHasNoOpenCell) {
  ResetBoard();
  for (int r = 5; r >= 0; --r) {
    TryPlace(0, r);
    OpenAbove(IndexOf(0, r));
  }
  EXPECT_EQ(TheBoard.MoveCount, 6);
  for (int r = 0; r < kRows; ++r) EXPECT_NE(TheBoard.cells[IndexOf(0, r)], Open);
}

// The cells that differ between two boards, as "(c,r) before>after" with cells written
// R, B, o (Open) and # (Locked).
std::string Changes(const Board& before, const Board& after) {
  std::string out;
  for (int c = 0; c < kColumns; ++c)
    for (int r = 0; r < kRows; ++r) {
      const int i = IndexOf(c, r);
      if (before.cells[i] == after.cells[i]) continue;
      out += "(" + std::to_string(c) + "," + std::to_string(r) + ") " +
             "RBo#"[before.cells[i] & 3] + ">" + "RBo#"[after.cells[i] & 3] + " ";
    }
  return out.empty() ? "nothing" : out;
}

TEST(Board, APieceOpensOnlyTheLockedCellAboveItInItsOwnColumn) {
  // Every other cell Locked, so that a step to a neighbouring index would show: above
  // row 0 of a column lies row 5 of the column before it in the cell array.
  zt::Table opened("what OpenAbove changes around a single piece");
  for (int c = 0; c < kColumns; ++c)
    for (int r = 0; r < kRows; ++r)
      for (Cell piece : {Red, Blue, Open, Locked}) {
        TheBoard.cells.fill(Locked);
        TheBoard.cells[IndexOf(c, r)] = piece;
        const Board before = TheBoard;
        OpenAbove(IndexOf(c, r));
        const bool opens = (piece == Red || piece == Blue) && r > 0;
        const std::string expected =
            opens ? "(" + std::to_string(c) + "," + std::to_string(r - 1) + ") #>o " : "nothing";
        opened.Row(std::string(1, "RBo#"[piece]) + " at (" + std::to_string(c) + "," +
                       std::to_string(r) + ")",
                   expected, Changes(before, TheBoard));
      }
  // Out of range indexes touch nothing.
  for (int index : {-1, kCells}) {
    TheBoard.cells.fill(Red);
    const Board before = TheBoard;
    OpenAbove(index);
    opened.Row("index " + std::to_string(index), std::string("nothing"), Changes(before, TheBoard));
  }
  EXPECT_TRUE(opened.Holds());
  // A cell above that already holds a piece or is Open stays as it is.
  ResetBoard();
  TheBoard.cells[IndexOf(4, 5)] = Red;
  TheBoard.cells[IndexOf(4, 4)] = Blue;
  OpenAbove(IndexOf(4, 5));
  EXPECT_EQ(TheBoard.cells[IndexOf(4, 4)], Blue);
}

}  // namespace
