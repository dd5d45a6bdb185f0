// Outcome tests: 84 lines of four in four fixed scans, then the full-board test.
#include "match/judge.h"

#include "match/board.h"
#include "match/match.h"
#include "platform/platform.h"

namespace {

enum class Finding { BlueWins, RedWins, Draw };

constexpr int kBannerSize = 100;
constexpr int kInstructionSize = 20;

bool AllOf(Cell colour, int a, int b, int c, int d) {
  const auto& cells = TheBoard.cells;
  return cells[a] == colour && cells[b] == colour && cells[c] == colour && cells[d] == colour;
}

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

// Blue before Red; reports at most once for the four cells.
bool ReportLine(int a, int b, int c, int d) {
  if (AllOf(Blue, a, b, c, d)) {
    Report(Finding::BlueWins);
    return true;
  }
  if (AllOf(Red, a, b, c, d)) {
    Report(Finding::RedWins);
    return true;
  }
  return false;
}

}  // namespace

void JudgeBoard() {
  bool line_found = false;
  // Diagonals through each anchor (c, r): falling down-right i-7, i, i+7, i+14 and rising
  // up-right i-4, i+1, i+6, i+11. At most one report per anchor, Blue first.
  for (int c = 1; c <= 5; ++c) {
    for (int r = 1; r <= 3; ++r) {
      const int i = IndexOf(c, r);
      const int falling[4] = {i - 7, i, i + 7, i + 14};
      const int rising[4] = {i - 4, i + 1, i + 6, i + 11};
      Finding found;
      if (AllOf(Blue, falling[0], falling[1], falling[2], falling[3]) ||
          AllOf(Blue, rising[0], rising[1], rising[2], rising[3])) {
        found = Finding::BlueWins;
      } else if (AllOf(Red, falling[0], falling[1], falling[2], falling[3]) ||
                 AllOf(Red, rising[0], rising[1], rising[2], rising[3])) {
        found = Finding::RedWins;
      } else {
        continue;
      }
      Report(found);
      line_found = true;
    }
  }
  for (int c = 0; c < kColumns; ++c) {
    for (int s = 0; s <= 2; ++s) {
      const int i = IndexOf(c, s);
      line_found |= ReportLine(i, i + 1, i + 2, i + 3);
    }
  }
  for (int s = 0; s <= 4; ++s) {
    for (int r = 0; r < kRows; ++r) {
      const int i = IndexOf(s, r);
      line_found |= ReportLine(i, i + 6, i + 12, i + 18);
    }
  }
  // Columns fill from the bottom, so a full top row means a full board. A line completed
  // by the last piece is that player's win, not a draw.
  bool full = true;
  for (int c = 0; c < kColumns; ++c) {
    const Cell top = TheBoard.cells[IndexOf(c, 0)];
    full = full && (top == Red || top == Blue);
  }
  if (full && !line_found) Report(Finding::Draw);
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
