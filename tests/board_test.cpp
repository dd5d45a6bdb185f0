// Placement rules: pieces fall into the one Open cell of each column.
#include <gtest/gtest.h>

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
  for (const Case& c : cases) {
    const CellPosition at = CellAt(c.x, c.y);
    EXPECT_EQ(at.column, c.column) << c.x << "," << c.y;
    EXPECT_EQ(at.row, c.row) << c.x << "," << c.y;
    EXPECT_EQ(at.OnBoard(), c.on) << c.x << "," << c.y;
  }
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

TEST(Board, FullColumnHasNoOpenCellAndTopRowOpensNothing) {
  ResetBoard();
  for (int r = 5; r >= 0; --r) {
    TryPlace(0, r);
    OpenAbove(IndexOf(0, r));
  }
  EXPECT_EQ(TheBoard.MoveCount, 6);
  for (int r = 0; r < kRows; ++r) EXPECT_NE(TheBoard.cells[IndexOf(0, r)], Open);
  // The cell "above" row 0 of column 1 is row 5 of column 0: it must not be touched.
  TheBoard.cells[IndexOf(1, 0)] = Red;
  const Cell before = TheBoard.cells[IndexOf(0, 5)];
  OpenAbove(IndexOf(1, 0));
  EXPECT_EQ(TheBoard.cells[IndexOf(0, 5)], before);
  // Empty cells open nothing.
  ResetBoard();
  OpenAbove(IndexOf(3, 5));
  EXPECT_EQ(TheBoard.cells[IndexOf(3, 4)], Locked);
}

}  // namespace
