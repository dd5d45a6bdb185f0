// The scale: the whole factor from the desktop's settings or the compositor's scale, the
// window's size for it, and the pointer read back in game pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop/scale.h"
#include "tests/support.h"

namespace {

TEST(Scale, FromTheDesktop) {
  struct Case {
    const char *gdk_scale, *xft_dpi;
    int display_w, display_h, k;
  } cases[] = {
      {nullptr, nullptr, 0, 0, 1},
      {nullptr, "", 1920, 1080, 1},
      {"2", nullptr, 3840, 2160, 2},
      {"3", "96", 3840, 2160, 3},     // GDK_SCALE wins over Xft.dpi
      {"1.5", "192", 3840, 2160, 2},  // not whole: Xft.dpi decides
      {"0", "144", 3840, 2160, 1},    // 1.5 rounds down
      {"-2", "192", 3840, 2160, 2},
      {"2x", "288", 3840, 2160, 3},
      {nullptr, "191.9", 3840, 2160, 1},
      {nullptr, "192.0", 3840, 2160, 2},
      {nullptr, "95", 3840, 2160, 1},  // at least 1
      {nullptr, "nan", 3840, 2160, 1},
      {nullptr, "-192", 3840, 2160, 1},
      {"4", nullptr, 1920, 1080, 2},  // 2560x1920 would not fit
      {"2", nullptr, 1279, 2000, 1},
      {"2", nullptr, 1280, 960, 2},
      {"99999999999", nullptr, 0, 0, 16},              // past a 32-bit long
      {"99999999999999999999999", nullptr, 0, 0, 16},  // past a 64-bit one
      {" +17 ", nullptr, 0, 0, 16},
      {"-99999999999999999999999", "192", 3840, 2160, 2},
      {"00000000000000000000003", nullptr, 3840, 2160, 3},
      {"2 x", "288", 3840, 2160, 3},
      {"+", "192", 3840, 2160, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::scale::FromDesktop(c.gdk_scale, c.xft_dpi, c.display_w, c.display_h), c.k)
        << (c.gdk_scale ? c.gdk_scale : "-") << " " << (c.xft_dpi ? c.xft_dpi : "-") << " "
        << c.display_w << "x" << c.display_h;
}

TEST(Scale, XftDpiFromTheResourceString) {
  using platform::scale::XftDpi;
  EXPECT_EQ(XftDpi("Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n"), "192");
  EXPECT_EQ(XftDpi("Xft.dpi: 144.5 \n"), "144.5");
  EXPECT_EQ(XftDpi("*Xft.dpi:\t192\nXcursor.size:\t24"), "");  // another resource
  EXPECT_EQ(XftDpi("Xft.dpix:\t1\n"), "");
  EXPECT_EQ(XftDpi("Xft.dpi:"), "");
  EXPECT_EQ(XftDpi(nullptr), "");
}

TEST(Scale, PointerToGamePixels) {
  struct Case {
    int x, y, k, game_x, game_y;
  } cases[] = {
      {0, 0, 1, 0, 0},     {639, 479, 1, 639, 479},  {1, 1, 2, 0, 0},
      {2, 3, 2, 1, 1},     {1279, 959, 2, 639, 479}, {-1, -1, 2, -1, -1},
      {-2, -3, 2, -1, -2}, {-1, 5, 1, -1, 5},        {301, 302, 3, 100, 100},
  };
  for (const Case& c : cases) {
    int x = c.x, y = c.y;
    platform::scale::ToGame(x, y, c.k);
    EXPECT_EQ(x, c.game_x) << c.x << "," << c.y << " at " << c.k;
    EXPECT_EQ(y, c.game_y) << c.x << "," << c.y << " at " << c.k;
  }
  EXPECT_EQ(platform::scale::Fitting(640, 480), 1);
  EXPECT_EQ(platform::scale::Fitting(1280, 960), 2);
  EXPECT_EQ(platform::scale::Fitting(1920, 961), 2);
  EXPECT_EQ(platform::scale::Fitting(100, 100), 1);
}

// The picture is placed in the drawable, and the pointer read back, through one device
// rectangle and one k, whatever the window units are: device pixels (X11), logical pixels
// at a whole or a fractional compositor scale, a window the compositor made larger or
// smaller than asked.
TEST(Scale, PointerReadThroughTheRectangleThePictureIsDrawnIn) {
  struct Case {
    const char* what;
    int window_w, window_h, device_w, device_h;
    double wx, wy;
    int game_x, game_y;
  } cases[] = {
      {"1x, first pixel", 640, 480, 640, 480, 0.5, 0.5, 0, 0},
      {"1x, last pixel", 640, 480, 640, 480, 639.5, 479.5, 639, 479},
      {"X11 at 2: device units", 1280, 960, 1280, 960, 3.5, 2.5, 1, 1},
      {"Wayland at 2: logical units", 640, 480, 1280, 960, 320.5, 240.5, 320, 240},
      {"1.5, fitted: a cell's last device pixel", 853, 640, 1280, 960, 159.9 / 1.5, 10, 79, 7},
      {"1.5, fitted: the next cell's first", 853, 640, 1280, 960, 160.1 / 1.5, 10, 80, 7},
      {"1.5, fitted: the last game pixel", 853, 640, 1280, 960, 852.9, 639.9, 639, 479},
      {"1.25, fitted", 512, 384, 640, 480, 64.1, 64.1, 80, 80},
      {"1.5, not fitted: picture in a border", 640, 480, 960, 720, 107.5, 80.5, 1, 0},
      {"tiled larger: picture centred", 1276, 931, 1276, 931, 318.5, 225.5, 0, 0},
      {"tiled larger: left of the picture", 1276, 931, 1276, 931, 317.5, 224.5, -1, -1},
      {"squeezed narrower: middle shown", 636, 480, 636, 480, 0.5, 0.5, 2, 0},
  };
  for (const Case& c : cases) {
    int x = 0, y = 0;
    platform::scale::PointerToGame(c.wx, c.wy, c.window_w, c.window_h, c.device_w, c.device_h, x,
                                   y);
    EXPECT_EQ(x, c.game_x) << c.what;
    EXPECT_EQ(y, c.game_y) << c.what;
  }
  const platform::scale::Placement fitted = platform::scale::Place(1281, 961);
  EXPECT_EQ(fitted.k, 2);
  EXPECT_EQ(fitted.x, 0);
  EXPECT_EQ(fitted.y, 0);
  const platform::scale::Placement squeezed = platform::scale::Place(636, 470);
  EXPECT_EQ(squeezed.k, 1);
  EXPECT_EQ(squeezed.x, -2);
  EXPECT_EQ(squeezed.y, -5);
}

// At a fractional compositor scale the window takes the whole scale nearest the picture's
// logical size, and the least logical size whose device pixels hold it.
TEST(Scale, WindowSizedForAFractionalCompositorScale) {
  struct Case {
    double s;
    int k, w, h;
  } cases[] = {
      {1, 1, 640, 480},    {2, 2, 640, 480},    {1.25, 1, 512, 384},         {1.5, 2, 853, 640},
      {1.75, 2, 732, 549}, {1.4, 1, 457, 343},  {1.42, 2, 902, 676},         {2.5, 3, 768, 576},
      {3, 3, 640, 480},    {0.5, 1, 1279, 959}, {1280.0 / 853, 2, 853, 640},
  };
  for (const Case& c : cases) {
    const int k = platform::scale::ForCompositorScale(c.s);
    EXPECT_EQ(k, c.k) << c.s;
    int w = 0, h = 0;
    platform::scale::LogicalSize(c.s, k, w, h);
    EXPECT_EQ(w, c.w) << c.s;
    EXPECT_EQ(h, c.h) << c.s;
    // The device pixels, rounded as the compositor rounds them, hold the picture exactly
    // or with one pixel to spare.
    EXPECT_GE(std::lround(w * c.s), 640 * k) << c.s;
    EXPECT_LE(std::lround(w * c.s), 640 * k + 1) << c.s;
  }
  EXPECT_EQ(platform::scale::ForCompositorScale(std::nan("")), 1);
}

// The window's size bounds moved to a new size as SDL takes them: a least size above the
// greatest, or a greatest below the least, is refused and changes nothing. Every move must
// be taken, and both bounds end at the new size, from any bounds before.
TEST(Scale, SizeBoundsMoveInAnOrderSdlTakes) {
  struct Bounds {
    int min_w, min_h, max_w, max_h;
  };
  struct Case {
    const char* name;
    Bounds before;
    int w, h;
  } cases[] = {
      {"none declared yet", {0, 0, 0, 0}, 640, 480},
      {"a least size only", {900, 700, 0, 0}, 640, 480},
      {"the scale grows: 640x480 to 853x640", {640, 480, 640, 480}, 853, 640},
      {"the scale shrinks: 853x640 to 640x480", {853, 640, 853, 640}, 640, 480},
      {"the same size again", {640, 480, 640, 480}, 640, 480},
      {"held at a forced size, one side grows", {1280, 400, 1280, 400}, 640, 480},
      {"held at a forced size, the other side grows", {400, 1000, 400, 1000}, 853, 640},
  };
  zt::Table table("bounds after the moves");
  for (const Case& c : cases) {
    Bounds b = c.before;
    std::string outcome;
    for (const platform::scale::BoundMove& m :
         platform::scale::MovesToHold(c.w, c.h, b.min_w, b.min_h, b.max_w, b.max_h)) {
      const std::string to = std::to_string(m.w) + "x" + std::to_string(m.h);
      if (m.greatest && (m.w < b.min_w || m.h < b.min_h)) {
        outcome += "refused: greatest " + to + " below the least; ";
      } else if (!m.greatest && b.max_w > 0 && b.max_h > 0 && (m.w > b.max_w || m.h > b.max_h)) {
        outcome += "refused: least " + to + " above the greatest; ";
      } else if (m.greatest) {
        b.max_w = m.w, b.max_h = m.h;
      } else {
        b.min_w = m.w, b.min_h = m.h;
      }
    }
    outcome += std::to_string(b.min_w) + "x" + std::to_string(b.min_h) + " to " +
               std::to_string(b.max_w) + "x" + std::to_string(b.max_h);
    const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
    table.Row(c.name, size + " to " + size, outcome);
  }
  EXPECT_TRUE(table.Holds());
}

}  // namespace

// A row of game pixels as k x k blocks: every device pixel of the block, nothing past the
// row's end, and the bits asked for set in each.
TEST(Scale, RowsWidenIntoWholeBlocks) {
  const std::uint32_t row[3] = {0x000001, 0x000002, 0x000003};
  for (int k = 1; k <= 3; ++k) {
    for (const std::uint32_t set : {0u, 0xFF000000u}) {
      const int pitch_px = 3 * k + 2;  // two pixels beyond the row, which stay untouched
      std::vector<std::uint32_t> out(static_cast<size_t>(pitch_px) * (k + 1), 0xEEEEEEEE);
      platform::scale::WidenRow(reinterpret_cast<const std::uint8_t*>(row), 3, 4, k,
                                reinterpret_cast<std::uint8_t*>(out.data()), pitch_px * 4, set);
      for (int y = 0; y <= k; ++y)
        for (int x = 0; x < pitch_px; ++x) {
          const std::uint32_t want = y < k && x < 3 * k ? (row[x / k] | set) : 0xEEEEEEEE;
          EXPECT_EQ(out[static_cast<size_t>(y) * pitch_px + x], want)
              << "k " << k << " set " << set << " at " << x << "," << y;
        }
    }
  }
}

// The picture's part inside a drawable: all of it when it fits, its middle when it does not.
TEST(Scale, ThePartOfThePictureInsideTheDrawable) {
  struct Case {
    int w, h;
    platform::scale::Visible want;
  };
  const Case cases[] = {
      {640, 480, {0, 0, 640, 480, 0, 0}},   {1280, 960, {0, 0, 640, 480, 0, 0}},
      {700, 500, {0, 0, 640, 480, 30, 10}}, {600, 400, {20, 40, 600, 400, 0, 0}},
      {601, 401, {20, 40, 601, 401, 0, 0}},
  };
  for (const Case& c : cases) {
    const platform::scale::Visible v =
        platform::scale::Inside(platform::scale::Place(c.w, c.h), c.w, c.h);
    EXPECT_EQ(v.from_x, c.want.from_x) << c.w << "x" << c.h;
    EXPECT_EQ(v.from_y, c.want.from_y) << c.w << "x" << c.h;
    EXPECT_EQ(v.w, c.want.w) << c.w << "x" << c.h;
    EXPECT_EQ(v.h, c.want.h) << c.w << "x" << c.h;
    EXPECT_EQ(v.to_x, c.want.to_x) << c.w << "x" << c.h;
    EXPECT_EQ(v.to_y, c.want.to_y) << c.w << "x" << c.h;
  }
}
