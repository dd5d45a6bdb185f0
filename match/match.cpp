// The match loop: read the mouse, apply a new press, repaint the whole board, judge,
// present.
#include "match/match.h"

#include "match/board.h"
#include "match/judge.h"
#include "platform/platform.h"

int PlayState = 1;

void RunMatch() {
  platform::ShowCursor(true);
  platform::SetDrawTarget(platform::Screen::Back);
  const platform::Color background = platform::MakeColor(0, 128, 128);
  const platform::Color grid = platform::MakeColor(0, 0, 0);
  const platform::Color red = platform::MakeColor(255, 0, 0);
  const platform::Color blue = platform::MakeColor(0, 0, 255);
  int x = 0, y = 0;
  ResetBoard();
  if (platform::ProcessMessages() != 0) return;
  int previous_buttons = 0;

  while (platform::KeyHeld(platform::kKeyEscape) == 0 && PlayState == 1) {
    const int buttons = platform::MouseButtons();
    platform::MousePosition(x, y);
    // A press counts once, in the frame that first sees it, where the pointer is then.
    if ((buttons & platform::kMouseLeft) && !(previous_buttons & platform::kMouseLeft)) {
      const CellPosition at = CellAt(x, y);
      if (at.OnBoard()) TryPlace(at.column, at.row);
    }

    platform::ClearTarget();
    platform::FillBox(0, 0, platform::kWidth, platform::kHeight, background);
    // The lines at x = 640, 720 and y = 480 fall outside the surface and show nothing.
    for (int gx = kCellSize; gx < 800; gx += kCellSize)
      platform::DrawLine(gx, 0, gx, platform::kHeight, grid);
    for (int gy = kCellSize; gy < 560; gy += kCellSize)
      platform::DrawLine(0, gy, platform::kWidth, gy, grid);
    // Drawing a piece opens the cell above it, so a new piece makes its column playable
    // again by the end of the frame that placed it.
    for (int i = 0; i < kCells; ++i) {
      const Cell cell = TheBoard.cells[i];
      if (cell != Red && cell != Blue) continue;
      const int column = i / kRows, row = i % kRows;
      platform::FillCircle(40 + kCellSize * column, 40 + kCellSize * row, 30,
                           cell == Red ? red : blue);
      OpenAbove(i);
    }
    OutcomeStep();
    platform::PresentBack();
    if (platform::ProcessMessages() != 0) return;
    previous_buttons = buttons;
  }
}
