// Outcome tests: 84 lines of four in four fixed scans, then the full-board test.
#include "match/judge.h"

#include "match/match.h"
#include "platform/platform.h"

namespace {

constexpr int kBannerSize = 100;
constexpr int kInstructionSize = 20;

struct Scan {
  const Board& board;
  Findings& found;

  bool AllOf(Cell colour, int a, int b, int c, int d) const {
    const auto& cells = board.cells;
    return cells[a] == colour && cells[b] == colour && cells[c] == colour && cells[d] == colour;
  }
  void Add(Finding f) { found.list[found.count++] = f; }
  // Blue before Red; at most one finding for the four cells.
  void Window(int a, int b, int c, int d) {
    if (AllOf(Blue, a, b, c, d)) {
      Add(Finding::BlueWins);
    } else if (AllOf(Red, a, b, c, d)) {
      Add(Finding::RedWins);
    }
  }
};

void Report(Finding finding) {
  platform::SetFontSize(kBannerSize);
  switch (finding) {
    case Finding::BlueWins:
      platform::DrawText(130, 200, platform::MakeColor(0, 0, 128), "Blue Win!");
      break;
    case Finding::RedWins:
      platform::DrawText(130, 200, platform::MakeColor(215, 0, 58), "Red Win!");
      break;
    case Finding::Draw:
      platform::DrawText(200, 200, platform::MakeColor(128, 0, 128), "Draw!");
      break;
  }
  PlayState = 0;
}

}  // namespace

Findings ScanBoard(const Board& board) {
  Findings found;
  Scan scan{board, found};
  // Diagonals through each anchor (c, r), in the column-major index i: falling down-right
  // i-7, i, i+7, i+14 and rising up-right i-4, i+1, i+6, i+11. Blue is tested on both
  // before Red, and an anchor reports once.
  for (int c = 1; c <= 5; ++c) {
    for (int r = 1; r <= 3; ++r) {
      const int i = IndexOf(c, r);
      if (scan.AllOf(Blue, i - 7, i, i + 7, i + 14) ||
          scan.AllOf(Blue, i - 4, i + 1, i + 6, i + 11))
        scan.Add(Finding::BlueWins);
      else if (scan.AllOf(Red, i - 7, i, i + 7, i + 14) ||
               scan.AllOf(Red, i - 4, i + 1, i + 6, i + 11))
        scan.Add(Finding::RedWins);
    }
  }
  for (int c = 0; c < kColumns; ++c) {
    for (int s = 0; s <= 2; ++s) {
      const int i = IndexOf(c, s);
      scan.Window(i, i + 1, i + 2, i + 3);
    }
  }
  for (int s = 0; s <= 4; ++s) {
    for (int r = 0; r < kRows; ++r) {
      const int i = IndexOf(s, r);
      scan.Window(i, i + 6, i + 12, i + 18);
    }
  }
  // Columns fill from the bottom, so a full top row means a full board.
  bool full = true;
  for (int c = 0; c < kColumns; ++c) {
    const Cell top = board.cells[IndexOf(c, 0)];
    full = full && (top == Red || top == Blue);
  }
  if (full && found.count == 0) scan.Add(Finding::Draw);
  return found;
}

void JudgeBoard() {
  const Findings found = ScanBoard(TheBoard);
  for (int k = 0; k < found.count; ++k) Report(found.list[k]);
}

void OutcomeStep() {
  JudgeBoard();
  if (PlayState != 0) return;
  platform::SetFontSize(kInstructionSize);
  // (256, 256, 256) carries into (1, 1, 0): practically black on purpose.
  const platform::Color ink = platform::MakeColor(256, 256, 256);
  platform::DrawText(50, 100, ink, "もう一度遊ぶ場合はxキーを押した後ｚキーを押してください。");
  platform::DrawText(50, 130, ink, "終了する場合は左上のescキーを押してください");
}
