// The core's own calls in platform.h: colour values, and what the window shows of the
// screens drawn and presented (on the scripted backend).
#include <gtest/gtest.h>

#include <vector>

#include "platform/draw/frame_rows.h"
#include "platform/draw/surface.h"
#include "platform/platform.h"
#include "platform/scripted/scripted.h"
#include "tests/support.h"

namespace {

TEST(ColourValues, ComponentsAreNotMasked) {
  EXPECT_EQ(platform::MakeColor(0, 128, 128), 0x008080u);
  EXPECT_EQ(platform::MakeColor(215, 0, 58), 0xD7003Au);
  // 256 carries one into the next field up: drawn as (1, 1, 0).
  EXPECT_EQ(platform::MakeColor(256, 256, 256) & 0xFFFFFF, 0x010100u);
}

// What the window shows: each row as it was last sent by a show that did not fail.
const platform::Surface& Window() {
  static platform::Surface window{640, 480};
  window.Clear();
  for (const auto& shot : platform::scripted::Shots())
    if (!shot.failed) platform::CopyRows(shot.pixels, shot.rows, window);
  return window;
}

// Clears, and frames that are not sent again,
// never leave the window showing anything but what was presented.
TEST(Screens, TheWindowShowsWhatWasPresented) {
  zt::ScratchFolder folder;
  platform::scripted::Load(std::vector<platform::scripted::Step>(5));
  ASSERT_EQ(platform::Init(), 0);
  const platform::Color red = platform::MakeColor(255, 0, 0);
  const platform::Color blue = platform::MakeColor(0, 0, 255);
  platform::SetDrawTarget(platform::Screen::Back);
  platform::FillBox(0, 0, 640, 480, red);
  platform::PresentBack();
  EXPECT_EQ(Window().at(0, 0), 0xFF0000u);

  // Cleared, then a small box: black around it, not the red from before.
  platform::ClearTarget();
  platform::FillBox(10, 10, 20, 20, blue);
  platform::PresentBack();
  EXPECT_EQ(Window().at(15, 15), 0x0000FFu);
  EXPECT_EQ(Window().at(0, 0), 0u);
  EXPECT_EQ(Window().at(300, 300), 0u);

  // The back equals a front drawn into but never shown: presenting must still send it.
  platform::FillBox(0, 0, 640, 480, blue);
  platform::SetDrawTarget(platform::Screen::Front);
  platform::FillBox(0, 0, 640, 480, blue);
  platform::PresentBack();
  EXPECT_EQ(Window().at(0, 0), 0x0000FFu);
  platform::Shutdown();
}

// The back is made only when it is first used, all black: presented before anything is
// drawn into it, it shows black, whatever the front held.
TEST(Screens, ABackNeverDrawnIntoPresentsBlack) {
  zt::ScratchFolder folder;
  platform::scripted::Load(std::vector<platform::scripted::Step>(3));
  ASSERT_EQ(platform::Init(), 0);
  platform::FillBox(0, 0, 640, 480, platform::MakeColor(255, 0, 0));
  platform::SetDrawTarget(platform::Screen::Back);  // shows the front
  EXPECT_EQ(Window().at(0, 0), 0xFF0000u);
  platform::PresentBack();
  EXPECT_EQ(Window().at(0, 0), 0u);
  EXPECT_EQ(Window().at(639, 479), 0u);
  platform::Shutdown();
}

// A show that fails leaves the window as it was: the same frame presented again is sent
// again, not skipped as shown.
TEST(Screens, AFrameWhoseShowFailedIsSentAgain) {
  zt::ScratchFolder folder;
  std::vector<platform::scripted::Step> steps(4);
  steps[1].show_fails = true;
  platform::scripted::Load(steps);
  ASSERT_EQ(platform::Init(), 0);
  platform::SetDrawTarget(platform::Screen::Back);
  platform::FillBox(0, 0, 640, 480, platform::MakeColor(255, 0, 0));
  platform::PresentBack();
  ASSERT_EQ(platform::ProcessMessages(), 0);  // into the step whose shows fail
  platform::FillBox(0, 0, 640, 480, platform::MakeColor(0, 255, 0));
  platform::PresentBack();
  EXPECT_EQ(Window().at(0, 0), 0xFF0000u);
  ASSERT_EQ(platform::ProcessMessages(), 0);
  platform::PresentBack();
  EXPECT_EQ(Window().at(0, 0), 0x00FF00u);
  platform::Shutdown();
}

// A repaint while the back is the draw target shows the back, which the front does not
// hold: the next frame presented is sent where it differs from what the window shows,
// both when it equals the front and when it differs from it too.
TEST(Screens, AFrameAfterARepaintOfTheBackIsSentWhereTheWindowDiffers) {
  zt::ScratchFolder folder;
  std::vector<platform::scripted::Step> steps(5);
  steps[1].repaint = steps[2].repaint = true;
  platform::scripted::Load(steps);
  ASSERT_EQ(platform::Init(), 0);
  const platform::Color red = platform::MakeColor(255, 0, 0);
  const platform::Color green = platform::MakeColor(0, 255, 0);
  const platform::Color blue = platform::MakeColor(0, 0, 255);
  platform::SetDrawTarget(platform::Screen::Back);
  platform::FillBox(0, 0, 640, 480, red);
  platform::PresentBack();
  for (const platform::Color next : {red, green}) {
    platform::FillBox(0, 320, 640, 480, blue);
    ASSERT_EQ(platform::ProcessMessages(), 0);  // into a step that asks for a repaint
    EXPECT_EQ(Window().at(0, 400), 0x0000FFu);  // the back as drawn, never presented
    platform::FillBox(0, 0, 640, 480, next);
    platform::PresentBack();
    EXPECT_EQ(Window().at(0, 400), next);
    EXPECT_EQ(Window().at(0, 0), next);
  }
  platform::Shutdown();
}

// A title that no longer changes its screen is not drawn again; anything drawn into the
// screen since is drawn over again, on the front and on the back, so the picture shows
// whole.
TEST(Screens, ATitleIsDrawnAgainOverWhatWasDrawnSince) {
  zt::ScratchFolder folder;
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 4 * 4; ++i) rgba.insert(rgba.end(), {10, 200, 30, 255});
  folder.Write("title2.png", zt::EncodePng(4, 4, rgba, false));
  platform::scripted::Load(std::vector<platform::scripted::Step>(4));
  ASSERT_EQ(platform::Init(), 0);
  const platform::Color red = platform::MakeColor(255, 0, 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(platform::DrawImageFile(0, 0, "title2.png", true), 0);
  platform::FillBox(0, 0, 2, 2, red);
  ASSERT_EQ(platform::DrawImageFile(0, 0, "title2.png", true), 0);
  platform::SetDrawTarget(platform::Screen::Back);  // shows the front
  EXPECT_EQ(Window().at(1, 1), 0x0AC81Eu);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(platform::DrawImageFile(0, 0, "title2.png", true), 0);
  platform::PresentBack();
  platform::FillBox(0, 0, 2, 2, red);
  ASSERT_EQ(platform::DrawImageFile(0, 0, "title2.png", true), 0);
  platform::PresentBack();
  EXPECT_EQ(Window().at(1, 1), 0x0AC81Eu);
  platform::Shutdown();
}

}  // namespace

// Only the rows that changed are sent; what the window then shows is remembered row by
// row, so a frame that goes back to an earlier one is sent again where it differs.
TEST(Screens, OnlyChangedRowsAreSentAndTheWindowKeepsTheRest) {
  zt::ScratchFolder folder;
  platform::scripted::Load(std::vector<platform::scripted::Step>(5));
  ASSERT_EQ(platform::Init(), 0);
  const platform::Color teal = platform::MakeColor(0, 128, 128);
  const platform::Color red = platform::MakeColor(255, 0, 0);
  platform::SetDrawTarget(platform::Screen::Back);
  const auto frame = [&](bool piece) {
    platform::FillBox(0, 0, 640, 480, teal);
    if (piece) platform::FillCircle(40, 440, 30, red);
    platform::PresentBack();
    return platform::scripted::Shots().back();
  };
  const platform::scripted::Shot first = frame(false);
  EXPECT_EQ(first.rows, platform::AllRows(480));
  const platform::scripted::Shot with_piece = frame(true);
  EXPECT_EQ(with_piece.rows, (platform::RowBands{{410, 61}}));
  EXPECT_EQ(Window().at(40, 440), 0xFF0000u);
  const platform::scripted::Shot without = frame(false);
  EXPECT_EQ(without.rows, (platform::RowBands{{410, 61}}));
  EXPECT_EQ(Window().at(40, 440), 0x008080u);
  EXPECT_FALSE(frame(false).uploaded);
  platform::Shutdown();
}
