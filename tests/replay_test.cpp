// Whole-program replays on the scripted backend: scripted input in, the board, the exit
// status and the presented frames out, compared exactly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "match/board.h"
#include "match/match.h"
#include "platform/draw/frame_rows.h"
#include "platform/draw/image.h"
#include "platform/platform.h"
#include "platform/scripted/scripted.h"
#include "tests/support.h"
#include "tests/text_oracle.h"

namespace {

using platform::kKeyEscape;
using platform::kKeyX;
using platform::kKeyZ;
using Rows = std::array<std::string, 6>;

const Rows kEmpty = {"........", "........", "........", "........", "........", "........"};

// Red along the bottom row from column 0, Blue on top of each piece: Red's seventh move
// wins, and kRedWon is the board it leaves.
const std::vector<int> kRedWinMoves = {0, 0, 1, 1, 2, 2, 3};
const Rows kRedWon = {"........", "........", "........", "........", "BBB.....", "RRRR...."};

// Red's first piece alone, at the bottom of column 2.
const Rows kRedInColumn2 = {"........", "........", "........", "........", "........", "..R....."};

// The title picture: a 640x480 opaque gradient with a black frame, so that the black key
// shows through. Another blue gives another picture in a file of the same size.
std::string TitlePicture(std::uint8_t blue = 90) {
  std::vector<std::uint8_t> rgba(640 * 480 * 4);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      std::uint8_t* p = &rgba[(y * 640 + x) * 4];
      const bool frame = x < 12 || y < 12 || x >= 628 || y >= 468;
      p[0] = frame ? 0 : static_cast<std::uint8_t>(x / 3);
      p[1] = frame ? 0 : static_cast<std::uint8_t>(y / 2);
      p[2] = frame ? 0 : blue;
      p[3] = 255;
    }
  return zt::EncodePng(640, 480, rgba, false);
}

// The centre pixel of the title picture with that blue.
platform::Pixel TitleCentre(std::uint8_t blue = 90) {
  return static_cast<platform::Pixel>((320 / 3) << 16 | (240 / 2) << 8 | blue);
}

// Step 0 applies before the first message processing; step 1 is the first title turn.
zt::Script StartMatch() {
  zt::Script s;
  s.Idle().Keys({kKeyZ});
  return s;
}

// A match in which Red drops one piece into the column and Esc then leaves it.
zt::Script MatchLeftWithEsc(int column = 0) {
  zt::Script s = StartMatch();
  s.ClickCell(column, 5).Keys({kKeyEscape});
  return s;
}

// Board rows as 'R', 'B' and '.', from TheBoard.
Rows Pieces() {
  Rows rows;
  const std::string text = zt::BoardText();
  for (int r = 0; r < 6; ++r) {
    rows[r] = text.substr(r * 9, 8);
    for (char& c : rows[r])
      if (c != 'R' && c != 'B') c = '.';
  }
  return rows;
}

class Replay : public ::testing::Test {
 protected:
  void SetUp() override {
    // The title's watch also wakes on any mount or unmount (the path could be mounted
    // over), and other tests mount file systems while these run: in a mount namespace of
    // its own the replay sees only its own. Where none can be had, it runs as it is.
    std::string no_namespace;
    zt::OwnMountNamespace(no_namespace);
    folder.Write("title2.png", TitlePicture());
    PlayState = 1;
  }
  zt::ScratchFolder folder;
};

struct BoardCase {
  const char* name;
  zt::Script script;
  Rows board;  // pieces after the run
  int moves;   // MoveCount after the run
};

TEST_F(Replay, PlacementTable) {
  const BoardCase cases[] = {
      {"Z starts a match with an empty board", StartMatch().Idle(3), kEmpty, 0},
      {"clicks stack pieces Red first, then Blue",
       StartMatch().Idle().ClickCell(0, 5).ClickCell(7, 5).ClickCell(0, 4).ClickCell(0, 3),
       {"........", "........", "........", "B.......", "R.......", "R......B"},
       4},
      {"presses on locked cells and on pieces are ignored",
       StartMatch().ClickCell(2, 5).ClickCell(2, 3).ClickCell(2, 5).ClickCell(5, 0), kRedInColumn2,
       1},
      {"a full column takes no more",
       StartMatch()
           .ClickCell(1, 5)
           .ClickCell(1, 4)
           .ClickCell(1, 3)
           .ClickCell(1, 2)
           .ClickCell(1, 1)
           .ClickCell(1, 0)
           .ClickCell(1, 0)
           .ClickCell(1, 5),
       {".B......", ".R......", ".B......", ".R......", ".B......", ".R......"},
       6},
      {"a held button places one piece",
       StartMatch().Press(40, 440, 5).Press(40, 360, 5),
       {"........", "........", "........", "........", "........", "R......."},
       1},
      {"a press dragged onto the next playable cell places nothing there",
       StartMatch().ClickCell(4, 5).Press(120, 440, 1).Press(360, 360, 4).Idle(),
       {"........", "........", "........", "........", "........", ".B..R..."},
       2},
      {"a button already held in the first frame counts",
       zt::Script().Idle().Keys({kKeyZ}).Press(600, 440, 1).Idle(),
       {"........", "........", "........", "........", "........", ".......R"},
       1},
      {"a tap (press and release inside one frame) places one piece",
       StartMatch().Idle().TapCell(3, 5).Idle(3),
       {"........", "........", "........", "........", "........", "...R...."},
       1},
      {"taps in two frames in a row place two pieces",
       StartMatch().TapCell(3, 5).TapCell(3, 4).Idle(2),
       {"........", "........", "........", "........", "...B....", "...R...."},
       2},
      {"a tap, then a hold from the next frame, place two pieces",
       StartMatch().TapCell(3, 5).Press(280, 360, 3).Idle(),
       {"........", "........", "........", "........", "...B....", "...R...."},
       2},
      {"press, release and press again inside one frame, then held, place one piece",
       StartMatch()
           .Raw(platform::scripted::Step{.buttons = 1, .button_taps = 1, .x = 280, .y = 440})
           .Press(280, 440, 3)
           .Idle(),
       {"........", "........", "........", "........", "........", "...R...."},
       1},
      {"the right and the middle button held, then clicked, place nothing",
       StartMatch()
           .Raw(platform::scripted::Step{.buttons = 2, .x = 280, .y = 440})
           .Raw(platform::scripted::Step{.buttons = 2, .x = 280, .y = 440})
           .Raw(platform::scripted::Step{.buttons = 4, .x = 280, .y = 440})
           .Raw(platform::scripted::Step{.buttons = 4, .x = 280, .y = 440})
           .Raw(platform::scripted::Step{.button_taps = 6, .x = 280, .y = 440})
           .Idle(),
       kEmpty, 0},
      {"a tap on the title screen places nothing in the match Z starts",
       zt::Script()
           .Idle()
           .Tap(280, 440)
           .Raw(platform::scripted::Step{.keys = {kKeyZ}, .button_taps = 1, .x = 280, .y = 440})
           .Idle(3),
       kEmpty, 0},
      {"pointer positions -79..-1 fall into column and row 0",
       StartMatch().Click(-79, 440).Click(-1, 360).Click(-40, 300),
       {"........", "........", "........", "R.......", "B.......", "R......."},
       3},
      {"positions at 640, 480 or -80 and beyond are off the board",
       StartMatch().Click(640, 440).Click(-80, 440).Click(100, 480).Click(700, 900).Click(
           -2147483647, 440),
       kEmpty, 0},
  };
  // Rows top to bottom and the move count, as one line.
  auto text = [](const Rows& rows, int moves) {
    std::string out;
    for (const std::string& row : rows) out += row + "/";
    return out + " " + std::to_string(moves) + " moves";
  };
  zt::Table boards("the board after each script");
  for (const BoardCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zt::RunScript(c.script), 0);
    boards.Row(c.name, text(c.board, c.moves), text(Pieces(), TheBoard.MoveCount));
    const auto presented = zt::Presented();
    ASSERT_FALSE(presented.empty());
    EXPECT_TRUE(zt::SameFrame(presented.back()->pixels, zt::ExpectedBoard(c.board), "last"));
  }
  EXPECT_TRUE(boards.Holds());
}

TEST_F(Replay, FramesShowEveryCornerExactly) {
  // Columns 0 and 7 filled to the top in an order that never lines up four; every
  // presented frame is compared with the board it should show.
  zt::Script s = StartMatch();
  const int columns[] = {0, 7, 7, 0, 0, 7, 7, 0, 0, 7, 7, 0};
  int height[8] = {};
  std::vector<Rows> after_move;  // the expected pieces after each move
  Rows board = kEmpty;
  for (int c : columns) {
    const int row = 5 - height[c]++;
    board[row][c] = after_move.size() % 2 == 0 ? 'R' : 'B';
    after_move.push_back(board);
    s.ClickCell(c, row);
  }
  ASSERT_EQ(zt::RunScript(s), 0);
  EXPECT_EQ(Pieces(),
            (Rows{"B......R", "R......B", "B......R", "R......B", "B......R", "R......B"}));
  const auto presented = zt::Presented();
  ASSERT_EQ(presented.size(), 24u);  // two frames per click
  for (size_t i = 0; i < presented.size(); ++i)
    ASSERT_TRUE(zt::SameFrame(presented[i]->pixels, zt::ExpectedBoard(after_move[i / 2]), "frame"))
        << "frame " << i;
}

TEST_F(Replay, AClickIsPresentedInTheFrameThatSeesIt) {
  zt::Script s = StartMatch();
  s.Idle(2).Press(280, 440, 1).Idle(2);
  const int press_step = static_cast<int>(s.steps.size()) - 3;
  ASSERT_EQ(zt::RunScript(s), 0);
  bool before = false, at = false;
  for (const auto* shot : zt::Presented()) {
    const bool shows_piece = shot->pixels.at(280, 440) == 0xFF0000;
    if (shot->step == press_step - 1) before = shows_piece;
    if (shot->step == press_step) at = shows_piece;
  }
  EXPECT_FALSE(before);
  EXPECT_TRUE(at);
}

TEST_F(Replay, EscLeavesTheMatchAndQuitsWhenStillHeld) {
  // Released in time: back at the title, which then runs until the script ends.
  zt::Script released = StartMatch();
  released.ClickCell(3, 5).Keys({kKeyEscape}).Idle(5);
  EXPECT_EQ(zt::RunScript(released), 0);
  EXPECT_EQ(platform::scripted::StepsTaken(), static_cast<int>(released.steps.size()));
  EXPECT_EQ(Pieces()[5][3], 'R');  // the board keeps its contents after the match
  const int frames = platform::scripted::PresentCount();
  EXPECT_EQ(frames, 2);  // two frames for the click, none after Esc

  // Still held at the top of the next title turn: the program ends there.
  zt::Script held = StartMatch();
  held.ClickCell(3, 5).Keys({kKeyEscape}, 2).Idle(5);
  EXPECT_EQ(zt::RunScript(held), 0);
  EXPECT_EQ(platform::scripted::StepsTaken(), 5);  // Esc seen in steps 4 and 5
  EXPECT_FALSE(platform::scripted::WindowOpen());

  // No banner on a match left by Esc.
  for (const auto* shot : zt::Presented())
    EXPECT_TRUE(zt::SameFrame(shot->pixels, zt::ExpectedBoard(Pieces()), "after Esc"));
}

TEST_F(Replay, KeyTapsAreSeenByTheNextTurn) {
  // Z tapped at the title starts a match; Esc tapped in the match leaves it (it is not
  // held when the title turn asks); Esc tapped at the title ends the program.
  zt::Script s;
  s.Idle().TapKeys({kKeyZ}).Idle(2).TapKeys({kKeyEscape}).Idle(3);
  const int title_esc = static_cast<int>(s.steps.size());
  s.TapKeys({kKeyEscape}).Idle(5);
  EXPECT_EQ(zt::RunScript(s), 0);
  EXPECT_EQ(platform::scripted::PresentCount(), 2);  // the match's frames, steps 2 and 3
  EXPECT_EQ(platform::scripted::StepsTaken(), title_esc);
  EXPECT_FALSE(platform::scripted::WindowOpen());

  // Z tapped during a match is not read there; it does not start another match when
  // Esc then leaves this one.
  zt::Script z_in_match = StartMatch();
  z_in_match.Idle().TapKeys({kKeyZ}).Idle(2).Keys({kKeyEscape}).Idle(5);
  EXPECT_EQ(zt::RunScript(z_in_match), 0);
  EXPECT_EQ(platform::scripted::PresentCount(), 4);
  EXPECT_EQ(platform::scripted::StepsTaken(), static_cast<int>(z_in_match.steps.size()));
}

TEST_F(Replay, EscAtTheTitleEndsWithStatusZero) {
  zt::Script s;
  s.Idle(3).Keys({kKeyEscape}).Idle(10);
  EXPECT_EQ(zt::RunScript(s), 0);
  EXPECT_EQ(platform::scripted::StepsTaken(), 3);
  EXPECT_EQ(platform::scripted::PresentCount(), 0);
}

TEST_F(Replay, ClosingDuringAMatchReturnsInThatFrame) {
  zt::Script s = StartMatch();
  s.ClickCell(2, 5).Close().ClickCell(3, 5);
  EXPECT_EQ(zt::RunScript(s), 0);
  EXPECT_EQ(TheBoard.MoveCount, 1);
  EXPECT_EQ(platform::scripted::StepsTaken(), 4);
  EXPECT_EQ(platform::scripted::PresentCount(), 2);
}

TEST_F(Replay, InactiveWindowFreezesTheMatch) {
  zt::Script s = StartMatch();
  s.ClickCell(2, 5);
  s.Inactive(6, 1, {kKeyEscape});  // a press and Esc while in the background are not seen
  s.Idle().ClickCell(2, 4);
  EXPECT_EQ(zt::RunScript(s), 0);
  EXPECT_EQ(Pieces()[5][2], 'R');
  EXPECT_EQ(Pieces()[4][2], 'B');
  EXPECT_EQ(TheBoard.MoveCount, 2);
  // One frame per active step, none while inactive.
  for (const auto* shot : zt::Presented()) EXPECT_TRUE(s.steps[shot->step].active);
  EXPECT_EQ(platform::scripted::PresentCount(), 5);
}

TEST_F(Replay, ARepaintWhileInactiveIsAnsweredWhileStillInactive) {
  // Covered, minimised or behind another window, the game still repaints its window when
  // asked, with the frame it last drew, and moves on with nothing else.
  zt::Script s = StartMatch();
  s.ClickCell(2, 5).Inactive(2);
  platform::scripted::Step repaint;
  repaint.active = false;
  repaint.repaint = true;
  s.Raw(repaint).Inactive(2);
  const int repaint_step = static_cast<int>(s.steps.size()) - 3;
  s.Idle().ClickCell(2, 4);
  EXPECT_EQ(zt::RunScript(s), 0);
  const platform::scripted::Shot* answer = nullptr;
  for (const auto& shot : platform::scripted::Shots())
    if (!shot.presented && shot.step == repaint_step) answer = &shot;
  ASSERT_NE(answer, nullptr) << "no repaint in step " << repaint_step;
  EXPECT_TRUE(zt::SameFrame(answer->pixels, zt::ExpectedBoard(kRedInColumn2), "repaint"));
  EXPECT_EQ(Pieces()[4][2], 'B');
}

TEST_F(Replay, ARepaintAfterAMatchShowsTheTitleDrawnOverTheLastFrame) {
  zt::Script s = MatchLeftWithEsc();
  s.Idle(3);
  platform::scripted::Step repaint;
  repaint.repaint = true;
  s.Raw(repaint).Idle(2);
  EXPECT_EQ(zt::RunScript(s), 0);
  const auto& shots = platform::scripted::Shots();
  ASSERT_FALSE(shots.empty());
  const auto& last = shots.back();
  EXPECT_FALSE(last.presented);
  // The title covers everything but its black frame, where the last match frame shows.
  EXPECT_EQ(last.pixels.at(320, 240), TitleCentre());
  EXPECT_EQ(last.pixels.at(2, 2), 0x008080u);
  EXPECT_EQ(last.pixels.at(10, 440), 0xFF0000u);  // the left edge of the red piece
}

TEST_F(Replay, TitleIsShownFromTheFrontScreenAndMissingTitleStillPlays) {
  zt::Script s;
  s.Idle(100);
  EXPECT_EQ(zt::RunScript(s), 0);
  const auto& shots = platform::scripted::Shots();
  ASSERT_GE(shots.size(), 2u);  // shown about every 32 ms of the fake clock
  EXPECT_EQ(shots.back().pixels.at(320, 240), TitleCentre());
  EXPECT_EQ(shots.back().pixels.at(0, 0), 0u);  // black key: the black frame is not drawn

  std::remove("title2.png");
  zt::Script play = StartMatch();
  play.ClickCell(5, 5);
  EXPECT_EQ(zt::RunScript(play), 0);
  EXPECT_EQ(Pieces()[5][5], 'R');
}

// Z in the first title turn: the title drawn in that turn is shown as the target
// switches to the back, before the match's first frame, not skipped for it.
TEST_F(Replay, TheFrontIsShownOnceAsTheTargetSwitchesToTheBack) {
  zt::Script s;
  s.Idle().Keys({kKeyZ}).Idle().Keys({kKeyEscape});
  ASSERT_EQ(zt::RunScript(s), 0);
  const auto& shots = platform::scripted::Shots();
  ASSERT_GE(shots.size(), 2u);
  EXPECT_FALSE(shots[0].presented);
  EXPECT_TRUE(shots[0].uploaded);
  EXPECT_EQ(shots[0].pixels.at(320, 240), TitleCentre());
  EXPECT_TRUE(shots[1].presented);
  EXPECT_TRUE(zt::SameFrame(shots[1].pixels, zt::ExpectedBoard(kEmpty), "first match frame"));
}

TEST_F(Replay, SecondCopyAndNoDisplayEndWithMinusOne) {
  zt::Script s;
  s.Idle(5);
  EXPECT_EQ(zt::RunScript(s, {.another_copy_running = true}), -1);
  EXPECT_EQ(platform::scripted::ShowCount(), 0);
  EXPECT_EQ(zt::RunScript(s, {.no_display = true}), -1);
  EXPECT_FALSE(platform::scripted::WindowOpen());
}

// What a decided frame shows, read from its pixels: the banner colours and whether the
// instruction lines are there.
std::string Outcome(const platform::Surface& frame) {
  bool red = false, blue = false, draw = false, lines = false;
  for (platform::Pixel p : frame.pixels()) {
    red |= p == oracle::kRedBanner.colour;
    blue |= p == oracle::kBlueBanner.colour;
    draw |= p == oracle::kDrawBanner.colour;
    lines |= p == oracle::kInstructionInk;
  }
  std::string s = red ? "Red Win!" : blue ? "Blue Win!" : draw ? "Draw!" : "none";
  if ((red + blue + draw) > 1) s += " (several)";
  return s + (lines ? " +instructions" : "");
}

// The whole decided frame equals the board with the banner(s) and the instruction lines
// drawn over it by the text oracle: every text pixel where it belongs, none elsewhere.
::testing::AssertionResult IsDecidedFrame(const platform::Surface& frame, const Rows& board,
                                          std::initializer_list<const oracle::Text*> banners) {
  return zt::SameFrame(frame, zt::DecidedFrame(board, banners), "decided");
}

std::string Summary() {
  std::ostringstream out;
  const auto presented = zt::Presented();
  out << "moves " << TheBoard.MoveCount << "\n";
  out << "frames " << presented.size() << "\n";
  out << "last frame " << Outcome(presented.back()->pixels) << "\n";
  for (const auto& row : Pieces()) out << row << "\n";
  return out.str();
}

zt::Script Moves(zt::Script s, const std::vector<int>& columns) {
  int height[8] = {};
  for (int c : columns) s.ClickCell(c, 5 - height[c]++);
  return s;
}

TEST_F(Replay, RedWinsAndXThenZStartsAFreshMatch) {
  zt::Script s = Moves(StartMatch(), kRedWinMoves);
  s.Idle().Keys({kKeyZ}).Idle(2);  // Z alone after a decided match: nothing new
  const int before_x = static_cast<int>(s.steps.size());
  s.Keys({kKeyX}).Keys({kKeyZ}).Idle().ClickCell(6, 5).Idle();
  ASSERT_EQ(zt::RunScript(s), 0);

  const auto presented = zt::Presented();
  // 7 moves of two frames each; the decided frame is the 13th.
  ASSERT_GE(presented.size(), 13u);
  const auto* decided = presented[12];
  EXPECT_EQ(Outcome(decided->pixels), "Red Win! +instructions");
  EXPECT_TRUE(IsDecidedFrame(decided->pixels, kRedWon, {&oracle::kRedBanner}));
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(Outcome(presented[i]->pixels), "none") << i;
  // Nothing is presented between the decided frame and X, Z.
  for (const auto* shot : presented) {
    if (shot != decided) {
      EXPECT_TRUE(shot->step < decided->step || shot->step > before_x);
    }
  }
  EXPECT_EQ(Summary(),
            "moves 1\n"
            "frames 17\n"
            "last frame none\n"
            "........\n........\n........\n........\n........\n......R.\n");
  // The fresh match's first frame is an empty board.
  EXPECT_TRUE(zt::SameFrame(presented[13]->pixels, zt::ExpectedBoard(kEmpty), "fresh"));
}

// Whole matches to their decided frame: the summary, and the text drawn only where it
// belongs.
TEST_F(Replay, DecidedMatches) {
  struct Case {
    const char* name;
    std::vector<int> columns;  // one move per entry, Red first
    const char* summary;
  } cases[] = {
      {"Blue wins down a column",
       {0, 1, 0, 1, 7, 1, 7, 1},
       "moves 8\nframes 15\nlast frame Blue Win! +instructions\n"
       "........\n........\n.B......\n.B......\nRB.....R\nRB.....R\n"},
      {"48 moves without a line are a draw",
       {oracle::kDrawGames[0].begin(), oracle::kDrawGames[0].end()},
       "moves 48\nframes 95\nlast frame Draw! +instructions\n"
       "RRBBRRBB\nBBRRBBRR\nRRBBRRBB\nBBRRBBRR\nRRBBRRBB\nBBRRBBRR\n"},
      {"48 moves across the columns without a line are a draw",
       {oracle::kDrawGames[1].begin(), oracle::kDrawGames[1].end()},
       "moves 48\nframes 95\nlast frame Draw! +instructions\n"
       "RRRBBRRR\nBRRBRBRB\nBBRRRBBB\nRRBBBRRR\nBRBRBBRB\nBBRBRRBB\n"},
      // Blue's 48th piece, on top of column 6, fills the board and completes the only
      // line: a win, with no "Draw!" over it.
      {"a win on the last square is only a win",
       {1, 0, 1, 0, 0, 0, 0, 2, 0, 4, 1, 1, 1, 1, 2, 7, 2, 2, 3, 2, 2, 3, 4, 3,
        4, 4, 3, 4, 3, 3, 5, 5, 5, 5, 4, 5, 6, 5, 7, 6, 6, 7, 7, 6, 7, 6, 7, 6},
       "moves 48\nframes 95\nlast frame Blue Win! +instructions\n"
       "RBRBRBBR\nRRBRBBBR\nBBBRBBBR\nRRRBRRRB\nBRRBRBBR\nBRBRBRRB\n"},
      // Red's last piece at the bottom of column 3 completes the bottom row and a rising
      // diagonal at once: one banner (drawn twice in the same place).
      {"a move completing two lines shows one banner",
       {0, 4, 4, 5, 1, 5, 5, 6, 2, 6, 7, 6, 6, 7, 3},
       "moves 15\nframes 29\nlast frame Red Win! +instructions\n"
       "........\n........\n......R.\n.....RB.\n....RBBB\nRRRRBBBR\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(zt::RunScript(Moves(StartMatch(), c.columns)), 0);
    EXPECT_EQ(Summary(), c.summary);
    // The decided frame, from the oracle's model of the same moves.
    oracle::Model model;
    for (int column : c.columns) model.Place(column);
    const oracle::Text* banner = oracle::BannerOf(model.Judge());
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(IsDecidedFrame(zt::Presented().back()->pixels, model.AsRows(), {banner}));
  }
}

TEST_F(Replay, XHeldWithZReArmsAsSoonAsTheMatchReturns) {
  zt::Script s;
  s.Idle().Keys({kKeyX, kKeyZ});
  s = Moves(s, kRedWinMoves);  // Red wins
  s.Idle().Keys({kKeyZ});      // Z alone now starts the next match...
  s = Moves(s, kRedWinMoves);  // ...which Red wins again
  ASSERT_EQ(zt::RunScript(s), 0);
  const auto presented = zt::Presented();
  ASSERT_EQ(presented.size(), 26u);
  // Both banners at full size: the second one after the instruction lines' size 20.
  EXPECT_TRUE(IsDecidedFrame(presented[12]->pixels, kRedWon, {&oracle::kRedBanner}));
  EXPECT_TRUE(IsDecidedFrame(presented[25]->pixels, kRedWon, {&oracle::kRedBanner}));
}

// --- Turns that show nothing rest --------------------------------------------------------

using platform::scripted::RestRecord;
using platform::scripted::Rests;
using platform::scripted::Shots;
using platform::scripted::Step;

// A step whose input comes ms into a rest of message processing.
Step Arriving(Step step, int ms) {
  step.arrive_ms = ms;
  return step;
}
Step KeysStep(std::vector<int> keys) {
  Step s;
  s.keys = std::move(keys);
  return s;
}
Step RepaintStep() {
  Step s;
  s.repaint = true;
  return s;
}
Step CloseStep() {
  Step s;
  s.close = true;
  return s;
}
// Something comes 1 ms into the rest that does not end it: a rest with no end of its own
// then lasts a fake minute, and stands out from one with an end.
Step QuietStep() {
  Step s = Arriving(Step{}, 1);
  s.on_arrive = [] {};
  return s;
}

const RestRecord* RestIn(int step) {
  for (const RestRecord& r : Rests())
    if (r.step == step) return &r;
  return nullptr;
}

// The first frame presented while the given step or a later one was in effect.
const platform::scripted::Shot* FirstPresentedFrom(int step) {
  for (const auto* shot : zt::Presented())
    if (shot->step >= step) return shot;
  return nullptr;
}

// No rest began between from_us and the time of that shot.
void ExpectNoRestBefore(const platform::scripted::Shot& shot, std::uint64_t from_us) {
  for (const RestRecord& r : Rests())
    EXPECT_FALSE(r.from_us >= from_us && r.from_us < shot.at_us)
        << "a rest of " << (r.to_us - r.from_us) << " us in step " << r.step;
}

// The first shot, presented or not, whose centre shows that pixel.
const platform::scripted::Shot* FirstShotWithCentre(platform::Pixel centre) {
  for (const auto& shot : Shots())
    if (shot.pixels.at(320, 240) == centre) return &shot;
  return nullptr;
}

// Every shot, uploaded or not, equals what the window shows: the rows it was sent, each
// as it was last sent.
void ExpectWindowShowsEveryShot() {
  std::optional<platform::Surface> window;
  for (const auto& shot : Shots()) {
    if (!window.has_value() && shot.uploaded) window.emplace(640, 480);
    ASSERT_TRUE(window.has_value()) << "a shot skipped its upload before any upload";
    platform::CopyRows(shot.pixels, shot.rows, *window);
    ASSERT_TRUE(zt::SameFrame(shot.pixels, *window, "window")) << "shot in step " << shot.step;
  }
}

TEST_F(Replay, AnIdleTitleIsShownOnceAndThenRestsWithoutATimer) {
  zt::Script s;
  s.Idle(80);
  ASSERT_EQ(zt::RunScript(s), 0);
  const auto& shots = Shots();
  ASSERT_GE(shots.size(), 2u);
  // Shown at the first message processing after the first turn drew it, not 32 ms on.
  EXPECT_LE(shots[0].at_us, 5000u);
  EXPECT_EQ(shots[0].pixels.at(320, 240), TitleCentre());
  EXPECT_TRUE(shots[0].uploaded);
  for (size_t i = 1; i < shots.size(); ++i) {
    EXPECT_FALSE(shots[i].uploaded) << i;  // the same title: nothing is sent again
    EXPECT_GE(shots[i].at_us - shots[i - 1].at_us, 32000u) << i;
  }
  // Every turn rests, and with nothing new to show no rest has an end of its own: each
  // lasts until the player does something (not the message processing before the first
  // turn, nor the one after the first turn, whose drawing changed the screen, nor the one
  // that finds the window closed).
  EXPECT_EQ(static_cast<int>(Rests().size()), platform::scripted::StepsTaken() - 3);
  for (const RestRecord& r : Rests()) EXPECT_TRUE(r.endless) << "rest in step " << r.step;
  ExpectWindowShowsEveryShot();
}

// A title with half-transparent pixels builds up towards its own colour each time it is
// drawn over itself: the title loop goes on drawing until the picture no longer changes
// the screen, shows that, and only then rests; a mouse move at rest changes nothing.
TEST_F(Replay, AHalfTransparentTitleReachesItsColourAndThenRests) {
  const platform::Pixel colour = 200 << 16 | 100 << 8 | 50;
  std::vector<std::uint8_t> rgba(640 * 480 * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = 200;
    rgba[i + 1] = 100;
    rgba[i + 2] = 50;
    rgba[i + 3] = 128;
  }
  folder.Write("title2.png", zt::EncodePng(640, 480, rgba, true));
  const Step quiet = QuietStep();
  constexpr std::uint64_t kMinuteUs = 60'000'000;
  constexpr int kTurns = 40;  // far more than the picture needs
  struct Case {
    const char* name;
    zt::Script before;
    bool front;  // the title drawn on the front (else on the back, seen by a repaint)
  } cases[] = {
      {"at the start", zt::Script(), true},
      {"over a match left with Esc", MatchLeftWithEsc(), false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    zt::Script s = c.before;
    const int from = static_cast<int>(s.steps.size());
    for (int i = 0; i < kTurns; ++i) s.Raw(quiet);
    const int moved = static_cast<int>(s.steps.size());
    s.Raw(Arriving(Step{.x = 300, .y = 200}, 5000)).Raw(quiet).Raw(quiet);
    if (!c.front) s.Raw(RepaintStep()).Idle(2);
    ASSERT_EQ(zt::RunScript(s), 0);
    // At the end the window shows the picture's own colour, over the red piece too.
    ASSERT_FALSE(Shots().empty());
    const platform::Surface& last = Shots().back().pixels;
    EXPECT_EQ(last.at(320, 240), colour);
    EXPECT_EQ(last.at(10, 440), colour);
    // It rests for good once the drawing no longer changes the screen, and the mouse
    // move finds it resting and shows nothing new.
    const RestRecord* first_endless = nullptr;
    for (const RestRecord& r : Rests())
      if (r.step > from && r.to_us - r.from_us >= kMinuteUs && first_endless == nullptr)
        first_endless = &r;
    ASSERT_NE(first_endless, nullptr) << "never at rest";
    EXPECT_LT(first_endless->step, moved);
    ASSERT_NE(RestIn(moved), nullptr) << "no rest when the mouse moved";
    if (c.front) {
      // What the window shows whenever it rests for good: the steady picture.
      for (const RestRecord& r : Rests()) {
        if (r.step <= from || r.to_us - r.from_us < kMinuteUs) continue;
        const platform::scripted::Shot* shown = nullptr;
        for (const auto& shot : Shots())
          if (shot.at_us <= r.from_us) shown = &shot;
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->pixels.at(320, 240), colour) << "at rest in step " << r.step;
      }
      for (const auto& shot : Shots()) {
        if (shot.step < moved) continue;
        EXPECT_FALSE(shot.uploaded) << "shown anew in step " << shot.step;
      }
    } else {
      // Unseen on the back, the picture still builds up before the rest: from the red
      // piece's 0 it takes 100, 150, 175, 188, 194, 197, 199, then 200.
      EXPECT_GE(first_endless->step - from, 7);
    }
  }
}

TEST_F(Replay, AFreshWindowsRepaintIsAnsweredByTheFirstPictureNotABlackFrame) {
  // A window just mapped asks to be painted before the first turn has drawn anything.
  // With the title: the title is the first frame, at once. Without one: black, a front
  // period after the window opened (and the few fake milliseconds the turns take).
  struct Case {
    bool title;
    std::uint64_t by_us;
    platform::Pixel centre;
  };
  for (const Case c : {Case{true, 5000, TitleCentre()}, Case{false, 32000 + 5000, 0}}) {
    SCOPED_TRACE(c.title ? "with the title" : "without the title");
    if (!c.title) std::remove("title2.png");
    zt::Script s;
    s.Raw(RepaintStep()).Idle(100);
    ASSERT_EQ(zt::RunScript(s), 0);
    const auto& shots = Shots();
    ASSERT_FALSE(shots.empty());
    EXPECT_LE(shots[0].at_us, c.by_us);
    EXPECT_EQ(shots[0].pixels.at(320, 240), c.centre);
    for (const auto& shot : shots) EXPECT_EQ(shot.pixels.at(320, 240), c.centre);
  }
}

TEST_F(Replay, AtRestTheGameSleepsUntilSomethingComes) {
  // A press that comes a fake minute into the rest: the minute holds no turn, no frame
  // and no show; in a match the press is drawn by the next refresh.
  constexpr int kMinuteMs = 60000;
  const Step press = Arriving(Step{.buttons = 1, .x = 40, .y = 440}, kMinuteMs);
  struct Case {
    const char* name;
    zt::Script before;
    bool match;
  } cases[] = {
      {"the title", zt::Script().Idle(5), false},
      {"the title over a match left with Esc", MatchLeftWithEsc(2).Idle(3), false},
      {"an idle match", StartMatch().Idle(4), true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    zt::Script s = c.before;
    const int at = static_cast<int>(s.steps.size());
    s.Raw(press).Idle(4);
    ASSERT_EQ(zt::RunScript(s), 0);
    const RestRecord* rest = RestIn(at);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->to_us - rest->from_us, kMinuteMs * 1000u);
    for (const auto& shot : Shots())
      EXPECT_FALSE(shot.at_us > rest->from_us && shot.at_us < rest->to_us) << "a show at rest";
    if (!c.match) continue;
    const auto* first = FirstPresentedFrom(at);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pixels.at(40, 440), 0xFF0000u);  // Red's piece in column 0
    EXPECT_LE(first->at_us - rest->to_us, 16667u);
  }
}

TEST_F(Replay, MatchFramesWithInputComeOneRefreshApart) {
  zt::Script s = StartMatch();
  s.ClickCell(2, 5).TapCell(3, 5).Press(280, 360, 4).Idle().ClickCell(4, 5);
  ASSERT_EQ(zt::RunScript(s), 0);
  const auto presented = zt::Presented();
  ASSERT_GE(presented.size(), 8u);
  for (size_t i = 1; i < presented.size(); ++i)
    EXPECT_LE(presented[i]->at_us - presented[i - 1]->at_us, 16667u) << "frame " << i;
  EXPECT_EQ(Pieces()[5], "..RBB...");
  EXPECT_EQ(Pieces()[4], "...R....");
}

TEST_F(Replay, AKeyDuringARestEndsItAtOnce) {
  for (int key : {kKeyZ, kKeyX, kKeyEscape}) {
    SCOPED_TRACE(key);
    zt::Script s;
    s.Idle(5);
    const int at = static_cast<int>(s.steps.size());
    s.Raw(Arriving(KeysStep({key}), 7)).Keys({key}).Idle(5);
    ASSERT_EQ(zt::RunScript(s), 0);
    const RestRecord* rest = RestIn(at);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->to_us - rest->from_us, 7000u);  // not the 32 ms the turn would rest
    if (key == kKeyEscape) {
      EXPECT_EQ(platform::scripted::StepsTaken(), at);  // the next turn sees it and ends
      continue;
    }
    EXPECT_EQ(RestIn(at + 1), nullptr);  // the key is held: the loop turns on
    if (key == kKeyZ) {
      const auto* first = FirstPresentedFrom(at);
      ASSERT_NE(first, nullptr);
      ExpectNoRestBefore(*first, rest->to_us);
      EXPECT_LE(first->at_us - rest->to_us, 10000u);  // only pumps between
      EXPECT_TRUE(zt::SameFrame(first->pixels, zt::ExpectedBoard(kEmpty), "first"));
    }
  }
}

TEST_F(Replay, ZAfterADecidedMatchStartsTheNextWithoutAWait) {
  // Z held on, and Z tapped: already released when the match's first message processing
  // runs, so that only the title turn's read saw it. Either way no rest may come between.
  for (bool tapped : {false, true}) {
    SCOPED_TRACE(tapped ? "tapped" : "held");
    zt::Script s = Moves(StartMatch(), kRedWinMoves);
    s.Idle(3).Raw(Arriving(KeysStep({kKeyX}), 5)).Idle(3);
    const int at = static_cast<int>(s.steps.size());
    s.Raw(Arriving(KeysStep({kKeyZ}), 5));
    if (tapped)
      s.Idle();
    else
      s.Keys({kKeyZ});
    s.Idle(3);
    ASSERT_EQ(zt::RunScript(s), 0);
    const RestRecord* rest = RestIn(at);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->to_us - rest->from_us, 5000u);
    const auto* first = FirstPresentedFrom(at);
    ASSERT_NE(first, nullptr);
    ExpectNoRestBefore(*first, rest->to_us);
    EXPECT_LE(first->at_us - rest->to_us, 10000u);
    EXPECT_TRUE(zt::SameFrame(first->pixels, zt::ExpectedBoard(kEmpty), "fresh"));
  }
}

TEST_F(Replay, ARepaintDuringARestIsServedAtOnce) {
  struct Case {
    const char* name;
    zt::Script before;
    platform::Pixel corner;  // what shows in the title's black frame
  } cases[] = {
      {"the front, at the title", zt::Script().Idle(5), 0x000000},
      {"the back, after a match", MatchLeftWithEsc().Idle(3), 0x008080},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    zt::Script s = c.before;
    const int at = static_cast<int>(s.steps.size());
    s.Raw(Arriving(RepaintStep(), 6)).Idle(3);
    ASSERT_EQ(zt::RunScript(s), 0);
    const RestRecord* rest = RestIn(at);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->to_us - rest->from_us, 6000u);
    const platform::scripted::Shot* served = nullptr;
    for (const auto& shot : Shots())
      if (shot.step == at && shot.at_us == rest->to_us) served = &shot;
    ASSERT_NE(served, nullptr) << "nothing shown as the rest ended";
    EXPECT_TRUE(served->uploaded);
    EXPECT_EQ(served->pixels.at(320, 240), TitleCentre());
    EXPECT_EQ(served->pixels.at(2, 2), c.corner);
    ExpectWindowShowsEveryShot();
  }
}

TEST_F(Replay, ClosingDuringARestEndsTheGameInThatTurn) {
  for (zt::Script before : {zt::Script().Idle(5), MatchLeftWithEsc().Idle(3)}) {
    zt::Script s = before;
    const int at = static_cast<int>(s.steps.size());
    s.Raw(Arriving(CloseStep(), 9)).Idle(5);
    ASSERT_EQ(zt::RunScript(s), 0);
    EXPECT_EQ(platform::scripted::StepsTaken(), at);
    const RestRecord* rest = RestIn(at);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->to_us - rest->from_us, 9000u);
    // Nothing ran after the rest: no pump, no turn.
    EXPECT_EQ(platform::scripted::ClockUs(), rest->to_us);
    EXPECT_FALSE(platform::scripted::WindowOpen());
  }
}

// Held input that changes nothing costs what rest costs: the title loop and a match sleep
// once two turns in a row have seen it change nothing (X held re-arms play in every turn,
// Z held starts a match in every turn with play armed, a held button places one piece),
// and a change of what is held ends the rest when it comes. The game does what it did
// when it turned all the while: one piece for the held button, the release and the next
// press answered in the frame that sees them.
TEST_F(Replay, HeldInputRestsOnceItChangesNothing) {
  auto quiet = [](Step step) {  // 1 ms into a rest something comes that changes nothing
    step.arrive_ms = 1;
    step.on_arrive = [] {};
    return step;
  };
  struct Case {
    const char* name;
    zt::Script before;
    Step held;
    bool match;
  } cases[] = {
      {"X at the title", zt::Script().Idle(3), KeysStep({kKeyX}), false},
      {"the button at the title", zt::Script().Idle(3), Step{.buttons = 1, .x = 600, .y = 440},
       false},
      {"the button over a match", StartMatch().Idle(2), Step{.buttons = 1, .x = 40, .y = 440},
       true},
      {"Z through a match it started", zt::Script().Idle(2), KeysStep({kKeyZ}), true},
  };
  constexpr int kHeld = 8;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    zt::Script s = c.before;
    const int from = static_cast<int>(s.steps.size());
    for (int i = 0; i < kHeld; ++i) s.Raw(quiet(c.held));
    const int released = static_cast<int>(s.steps.size());
    Step release = Arriving(Step{.x = c.held.x, .y = c.held.y}, 7);
    s.Raw(release).Idle(2);
    const int pressed = static_cast<int>(s.steps.size());
    const bool button = c.held.buttons != 0;
    s.Raw(Arriving(Step{.buttons = 1, .x = 40, .y = button ? 360 : 440}, 5)).Idle(2);
    ASSERT_EQ(zt::RunScript(s), 0);
    // Rests for good once two turns have seen it change nothing (Z starts the match first:
    // its set-up and first frame are news).
    for (int step = from + 4; step < released; ++step) {
      const RestRecord* rest = RestIn(step);
      ASSERT_NE(rest, nullptr) << "no rest in step " << step;
      EXPECT_TRUE(rest->endless) << "step " << step;
    }
    // The release ends its rest when it comes.
    const RestRecord* rest = RestIn(released);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->to_us - rest->from_us, 7000u);
    if (!c.match) continue;
    // One piece for the hold, and the next press drawn by the next refresh.
    const RestRecord* press_rest = RestIn(pressed);
    ASSERT_NE(press_rest, nullptr);
    const auto* answer = FirstPresentedFrom(pressed);
    ASSERT_NE(answer, nullptr);
    EXPECT_LE(answer->at_us - press_rest->to_us, 16667u);
    EXPECT_EQ(Pieces()[5], "R.......");
    EXPECT_EQ(Pieces()[4], button ? "B......." : "........");
  }
}

TEST_F(Replay, AChangedTitleFileIsDrawnAnewWithinAFrontPeriod) {
  // The same path rewritten with other bytes of the same size and modification time.
  std::uint64_t changed_at = 0;
  Step change;
  change.on_start = [&] {
    const auto when = std::filesystem::last_write_time("title2.png");
    const auto size = std::filesystem::file_size("title2.png");
    folder.Write("title2.png", TitlePicture(200));
    std::filesystem::last_write_time("title2.png", when);
    ASSERT_EQ(std::filesystem::file_size("title2.png"), size);
    changed_at = platform::scripted::ClockUs();
  };
  zt::Script s;
  s.Idle(10).Raw(change).Idle(10);
  ASSERT_EQ(zt::RunScript(s), 0);
  const platform::scripted::Shot* first_new = nullptr;
  for (const auto& shot : Shots()) {
    if (shot.pixels.at(320, 240) == TitleCentre(200)) {
      first_new = &shot;
      break;
    }
    EXPECT_EQ(shot.pixels.at(320, 240), TitleCentre());
  }
  ASSERT_NE(first_new, nullptr) << "the new picture was never drawn";
  EXPECT_TRUE(first_new->uploaded);
  EXPECT_LE(first_new->at_us - changed_at, 36000u);
  EXPECT_EQ(Shots().back().pixels.at(320, 240), TitleCentre(200));
}

// The title file rewritten in every turn, far faster than the front is shown: it is
// read at most once a front period, and the last picture is still shown within one.
TEST_F(Replay, ATitleChangingFasterThanTheFrontIsReadOncePerFrontPeriod) {
  static std::vector<std::uint64_t> reads;  // the fake clock at each open of the file
  reads.clear();
  const auto previous = platform::image::SetFileCallsForTest(
      {[](const char* path, struct stat* st) { return ::stat(path, st); },
       [](const char* path, int flags) {
         reads.push_back(platform::scripted::ClockUs());
         return ::open(path, flags, 0);
       }});
  std::uint64_t last_change_us = 0;
  zt::Script s;
  s.Idle(3);
  constexpr std::uint8_t kFirst = 100, kSwaps = 30;
  for (std::uint8_t i = 0; i < kSwaps; ++i) {
    Step swap;
    swap.on_start = [this, i, &last_change_us] {
      folder.Write("title2.png", TitlePicture(kFirst + i));
      last_change_us = platform::scripted::ClockUs();
    };
    s.Raw(swap);
  }
  const Step quiet = QuietStep();
  s.Raw(quiet).Raw(quiet).Raw(quiet);
  const int status = zt::RunScript(s);
  platform::image::SetFileCallsForTest(previous);
  ASSERT_EQ(status, 0);
  ASSERT_GE(reads.size(), 2u);
  for (std::size_t i = 1; i < reads.size(); ++i)
    EXPECT_GE(reads[i] - reads[i - 1], 32000u) << "read " << i;
  const platform::scripted::Shot* last_shown = nullptr;
  for (const auto& shot : Shots())
    if (shot.pixels.at(320, 240) == TitleCentre(kFirst + kSwaps - 1) && last_shown == nullptr)
      last_shown = &shot;
  ASSERT_NE(last_shown, nullptr) << "the last picture was never shown";
  EXPECT_LE(last_shown->at_us - last_change_us, 32000u + 5000u);
}

TEST_F(Replay, ATitleFileChangedAtRestIsDrawnWithinAFrontPeriod) {
  // Each way a file changes, 5 s into a title at rest; the new picture has another blue.
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(zt::ScratchFolder&)> before;  // the folder as the game starts
    std::function<void(zt::ScratchFolder&)> change;
    bool polled;       // file changes are not notified: the fallback
    bool new_picture;  // false: the file is gone, nothing new to draw
  } cases[] = {
      {"created", [](zt::ScratchFolder&) { fs::remove("title2.png"); },
       [](zt::ScratchFolder& f) { f.Write("title2.png", TitlePicture(200)); }, false, true},
      {"written in place", nullptr,
       [](zt::ScratchFolder& f) { f.Write("title2.png", TitlePicture(200)); }, false, true},
      {"renamed over", nullptr,
       [](zt::ScratchFolder& f) {
         f.Write("new.png", TitlePicture(200));
         fs::rename("new.png", "title2.png");
       },
       false, true},
      {"link retargeted",
       [](zt::ScratchFolder& f) {
         fs::remove("title2.png");
         f.Write("a.png", TitlePicture());
         f.Write("b.png", TitlePicture(200));
         fs::create_symlink("a.png", "title2.png");
       },
       [](zt::ScratchFolder&) {
         fs::create_symlink("b.png", "link.tmp");
         fs::rename("link.tmp", "title2.png");
       },
       false, true},
      {"deleted", nullptr, [](zt::ScratchFolder&) { fs::remove("title2.png"); }, false, false},
      {"written in place, without notification", nullptr,
       [](zt::ScratchFolder& f) { f.Write("title2.png", TitlePicture(200) + "padding"); }, true,
       true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    zt::ScratchFolder folder;
    folder.Write("title2.png", TitlePicture());
    if (c.before) c.before(folder);
    std::uint64_t changed_at = 0;
    Step change;
    change.arrive_ms = 5000;
    change.on_arrive = [&] {
      c.change(folder);
      changed_at = platform::scripted::ClockUs();
    };
    zt::Script s;
    s.Idle(5).Raw(change).Idle(40);
    ASSERT_EQ(zt::RunScript(s, {.files_polled = c.polled}), 0);
    ASSERT_NE(changed_at, 0u) << "the change never came";
    if (c.polled) {
      // Looked at every front period: no rest lasts longer.
      for (const RestRecord& r : Rests())
        EXPECT_LE(r.to_us - r.from_us, 32000u) << "rest in step " << r.step;
    } else {
      // The change itself ends the rest.
      bool woken = false;
      for (const RestRecord& r : Rests()) woken |= r.to_us == changed_at;
      EXPECT_TRUE(woken) << "no rest ended at the change";
    }
    if (!c.new_picture) {
      for (const auto& shot : Shots())
        EXPECT_TRUE(shot.at_us < changed_at || !shot.uploaded) << "an upload after the delete";
      continue;
    }
    const platform::scripted::Shot* first_new = FirstShotWithCentre(TitleCentre(200));
    ASSERT_NE(first_new, nullptr) << "the new picture was never drawn";
    EXPECT_TRUE(first_new->uploaded);
    EXPECT_GE(first_new->at_us, changed_at);
    EXPECT_LE(first_new->at_us - changed_at, 32000u);
  }
}

// The title file gone and back a few milliseconds later, as when a folder on its way is
// mounted over and the file copied in: the turn that finds it gone sends nothing and
// reads nothing, so neither holds the new picture back a period; it shows in the turn
// its file wakes.
TEST_F(Replay, ATitleFileGoneAndBackSoonIsShownAtOnce) {
  std::uint64_t back_at = 0;
  Step gone;
  gone.arrive_ms = 5000;
  gone.on_arrive = [] { std::filesystem::remove("title2.png"); };
  Step back;
  back.arrive_ms = 5;
  back.on_arrive = [&] {
    folder.Write("title2.png", TitlePicture(200));
    back_at = platform::scripted::ClockUs();
  };
  zt::Script s;
  s.Idle(5).Raw(gone).Raw(back).Idle(3);
  ASSERT_EQ(zt::RunScript(s), 0);
  const platform::scripted::Shot* first_new = FirstShotWithCentre(TitleCentre(200));
  ASSERT_NE(first_new, nullptr) << "the new picture was never drawn";
  EXPECT_GE(first_new->at_us, back_at);
  EXPECT_LT(first_new->at_us - back_at, 5000u) << "held back by the turn that found no file";
}

TEST_F(Replay, ATitleChangedTwiceWithinAFrontPeriodIsShownBeforeTheGameSleepsForGood) {
  // The first change comes after a long rest and is shown at once; the second comes 10 ms
  // later, before the front is due again, and must still be shown when it is due, though
  // nothing else happens for minutes after.
  std::uint64_t second_at = 0;
  Step first;
  first.arrive_ms = 5000;
  first.on_arrive = [&] { folder.Write("title2.png", TitlePicture(150)); };
  Step second;
  second.arrive_ms = 10;
  second.on_arrive = [&] {
    folder.Write("title2.png", TitlePicture(200));
    second_at = platform::scripted::ClockUs();
  };
  zt::Script s;
  s.Idle(5).Raw(first).Raw(second).Idle(3);
  ASSERT_EQ(zt::RunScript(s), 0);
  ASSERT_NE(second_at, 0u) << "the second change never came";
  const platform::scripted::Shot* shown = FirstShotWithCentre(TitleCentre(200));
  ASSERT_NE(shown, nullptr) << "the second picture was never shown";
  EXPECT_TRUE(shown->uploaded);
  // The file is read at most once a front period, so the second change waits for the
  // period that began with the first read, then for the turn that draws it.
  EXPECT_LE(shown->at_us - second_at, 32000u + 5000u);
  for (const RestRecord& r : Rests())
    EXPECT_FALSE(r.endless && r.from_us >= second_at && r.from_us < shown->at_us)
        << "the game slept for good in step " << r.step
        << " with a new title in the front that the window did not show yet";
  // Once shown, the game sleeps until the player does something: a minute of nothing.
  ASSERT_FALSE(Rests().empty());
  EXPECT_TRUE(Rests().back().endless);
  EXPECT_GE(Rests().back().to_us - Rests().back().from_us, 60'000'000u);
  EXPECT_EQ(Shots().back().pixels.at(320, 240), TitleCentre(200));
}

TEST_F(Replay, APressJustBeforeTheFocusGoesIsForgotten) {
  // A tap that reaches the window just before another window takes the focus, in the
  // same turn: back in front, the game does not act on it. At the title Z would start a
  // match (a frame presented); in a match the click would drop Red's piece.
  struct Case {
    const char* name;
    zt::Script before;
    Step lost;
    bool in_match;
  } cases[] = {
      {"Z at the title", zt::Script().Idle(3), Step{.key_taps = {kKeyZ}, .active = false}, false},
      {"a click in a match", StartMatch().Idle(2),
       Step{.button_taps = 1, .x = 40, .y = 440, .active = false}, true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    zt::Script s = c.before;
    s.Raw(c.lost).Inactive(2).Raw(Step{.x = 40, .y = 440}).Idle(3);
    ASSERT_EQ(zt::RunScript(s), 0);
    if (c.in_match)
      EXPECT_EQ(Pieces(), kEmpty);
    else
      EXPECT_EQ(platform::scripted::PresentCount(), 0) << "a match started";
  }
}

TEST_F(Replay, IdenticalFramesAreNotUploadedAndARepaintStillIs) {
  zt::Script s = StartMatch();
  s.Idle(2).ClickCell(2, 5).Idle(4);
  const int at = static_cast<int>(s.steps.size());
  s.Raw(RepaintStep()).Idle(2);
  ASSERT_EQ(zt::RunScript(s), 0);
  const auto presented = zt::Presented();
  ASSERT_GE(presented.size(), 4u);
  // Uploaded exactly when the frame differs from the one before: the empty board, the
  // piece; the idle frames between and after are not sent again.
  EXPECT_TRUE(presented[0]->uploaded);
  int uploads = 1;
  for (size_t i = 1; i < presented.size(); ++i) {
    const bool changed = presented[i]->pixels.pixels() != presented[i - 1]->pixels.pixels();
    EXPECT_EQ(presented[i]->uploaded, changed) << i;
    uploads += presented[i]->uploaded;
  }
  EXPECT_EQ(uploads, 2);
  const platform::scripted::Shot* repaint = nullptr;
  for (const auto& shot : Shots())
    if (shot.step == at && !shot.presented) repaint = &shot;
  ASSERT_NE(repaint, nullptr);
  EXPECT_TRUE(repaint->uploaded);
  EXPECT_TRUE(zt::SameFrame(repaint->pixels, zt::ExpectedBoard(kRedInColumn2), "repaint"));
  ExpectWindowShowsEveryShot();
}

TEST_F(Replay, TheFirstDecidedFrameShowsItsText) {
  // The font is still being found while the first frames are drawn; the first text drawn
  // waits for it rather than leaving the banner or the instructions out.
  ASSERT_EQ(zt::RunScript(Moves(StartMatch(), kRedWinMoves)), 0);
  EXPECT_TRUE(IsDecidedFrame(zt::Presented().back()->pixels, kRedWon, {&oracle::kRedBanner}));
  ExpectWindowShowsEveryShot();
}

}  // namespace
