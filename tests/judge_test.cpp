// Outcome detection: every line of four, the near misses, wins and draws on a full board.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "match/board.h"
#include "match/judge.h"
#include "tests/oracle.h"
#include "tests/support.h"

namespace {

using oracle::Line;
using oracle::LinesOfFour;

int LinesOf(const Board& b, Cell colour) {
  int n = 0;
  for (const Line& line : LinesOfFour())
    n += std::all_of(line.begin(), line.end(),
                     [&](auto p) { return b.cells[IndexOf(p.first, p.second)] == colour; });
  return n;
}

// A legal board (stacks from the bottom, Open on top, Red = Blue or Blue + 1) holding
// `line` in `colour` and no other line of four of either colour. Random filler, seeded.
Board BoardWithOnly(const Line& line, Cell colour) {
  std::mt19937 rng(1234);
  const std::set<std::pair<int, int>> in_line(line.begin(), line.end());
  int need[kColumns] = {};  // pieces each column must hold
  for (const auto& [c, r] : line) need[c] = std::max(need[c], kRows - r);
  for (int attempt = 0; attempt < 100000; ++attempt) {
    Board b{};
    int red = 0, blue = 0;
    for (int c = 0; c < kColumns; ++c) {
      const int height = std::min(kRows, need[c] + static_cast<int>(rng() % 3));
      for (int r = 0; r < kRows; ++r) {
        Cell v = Locked;
        if (r >= kRows - height) {
          v = in_line.count({c, r}) ? colour : (rng() % 2 ? Red : Blue);
          (v == Red ? red : blue)++;
        } else if (r == kRows - height - 1) {
          v = Open;
        }
        b.cells[IndexOf(c, r)] = v;
      }
    }
    if (red != blue && red != blue + 1) continue;
    const Cell other = colour == Red ? Blue : Red;
    if (LinesOf(b, colour) == 1 && LinesOf(b, other) == 0) {
      b.MoveCount = red + blue;
      return b;
    }
  }
  ADD_FAILURE() << "no filler found";
  return Board{};
}

// Rows top to bottom; '.' empty. Empty cells become Open or Locked as the stacks say.
Board FromRows(const std::array<std::string, 6>& rows) {
  Board b{};
  for (int c = 0; c < kColumns; ++c) {
    int top = kRows;
    for (int r = kRows - 1; r >= 0; --r)
      if (rows[r][c] != '.') top = r;
    for (int r = 0; r < kRows; ++r) {
      const char ch = rows[r][c];
      b.cells[IndexOf(c, r)] = ch == 'R' ? Red : ch == 'B' ? Blue : r == top - 1 ? Open : Locked;
    }
  }
  return b;
}

std::string Describe(const Findings& f) {
  std::string s;
  for (int k = 0; k < f.count; ++k)
    s += f.list[k] == Finding::RedWins    ? "Red "
         : f.list[k] == Finding::BlueWins ? "Blue "
                                          : "Draw ";
  return s;
}

TEST(Judge, EveryLineOfFourIsFoundForItsColourOnly) {
  ASSERT_EQ(LinesOfFour().size(), 84u);
  zt::Table found("the findings on a board holding only one line of four");
  for (const Line& line : LinesOfFour())
    for (Cell colour : {Red, Blue}) {
      const std::string expected = colour == Red ? "Red " : "Blue ";
      found.Row(expected + oracle::Describe(line), expected,
                Describe(ScanBoard(BoardWithOnly(line, colour))));
    }
  EXPECT_TRUE(found.Holds());
}

TEST(Judge, NearMissesFindNothing) {
  const std::array<std::string, 6> boards[] = {
      // three in a row, each direction
      {"........", "........", "........", "R.......", "RB......", "RBRB.BR."},
      {"........", "........", "........", "........", "BB......", "RRRB...."},
      // four broken by the other colour
      {"........", "........", "........", "........", "BBRB....", "RRBRR..."},
      // down a column and on into the next: consecutive indices, not a line
      {".R......", ".R......", ".B......", ".R......", "RB......", "RB......"},
      // index steps of a falling diagonal (+7) taken from a top-row anchor wrap from the
      // bottom of column 0 to the top of column 2: (0,5) (2,0) (3,1) (4,2)
      {"..R.....", "..BR....", "..BBR...", "..RBR...", "..BRB...", "R.RBB..."},
  };
  zt::Table findings("the findings on boards without a line of four");
  for (const auto& rows : boards)
    findings.Row(
        rows[0] + "/" + rows[1] + "/" + rows[2] + "/" + rows[3] + "/" + rows[4] + "/" + rows[5],
        std::string(), Describe(ScanBoard(FromRows(rows))));
  EXPECT_TRUE(findings.Holds());
}

TEST(Judge, TwoLinesOfOneMoveAreTwoFindingsOfOneColour) {
  // The last red piece at (3,5) completes a row and a rising diagonal.
  const Board b =
      FromRows({"........", "........", "......R.", ".....RB.", "....RBB.", "RRRRBBB."});
  EXPECT_EQ(Describe(ScanBoard(b)), "Red Red ");
}

TEST(Judge, FullBoardIsADrawUnlessTheLastPieceMadeALine) {
  // A full board without any line of four.
  const std::array<std::string, 6> drawn = {"RRRBBRRR", "BRRBRBRB", "BBRRRBBB",
                                            "RRBBBRRR", "BRBRBBRB", "BBRBRRBB"};
  ASSERT_EQ(LinesOf(FromRows(drawn), Red) + LinesOf(FromRows(drawn), Blue), 0);
  EXPECT_EQ(Describe(ScanBoard(FromRows(drawn))), "Draw ");
  // The same board with the last piece (top of column 3) red, completing row 0's
  // first four cells and nothing else.
  std::array<std::string, 6> won = drawn;
  won[0][3] = 'R';
  const Board b = FromRows(won);
  ASSERT_EQ(LinesOf(b, Red), 1);
  ASSERT_EQ(LinesOf(b, Blue), 0);
  EXPECT_EQ(Describe(ScanBoard(b)), "Red ");
  // Not full: no draw.
  std::array<std::string, 6> open = drawn;
  open[0][4] = '.';
  EXPECT_EQ(Describe(ScanBoard(FromRows(open))), "");
}

}  // namespace
