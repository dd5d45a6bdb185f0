// Pixel-exact checks of the drawing primitives, tolerance zero.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/draw/surface.h"
#include "tests/oracle.h"
#include "tests/support.h"

using platform::Image;
using platform::Mask;
using platform::Surface;

namespace {

constexpr platform::Pixel kInk = 0x123456;

long Count(const Surface& s, platform::Pixel colour) {
  long n = 0;
  for (auto p : s.pixels()) n += p == colour;
  return n;
}

// The ink in one pixel row as runs "x0..x1", or "none".
std::string Runs(const Surface& s, int y, int x0, int x1) {
  std::string out;
  for (int x = x0; x <= x1; ++x) {
    if (s.at(x, y) != kInk || (x > x0 && s.at(x - 1, y) == kInk)) continue;
    int end = x;
    while (end + 1 <= x1 && s.at(end + 1, y) == kInk) ++end;
    out += (out.empty() ? "" : " ") + std::to_string(x) + ".." + std::to_string(end);
  }
  return out.empty() ? "none" : out;
}

TEST(Surface, StartsBlackWhereverItsMemoryComesFrom) {
  // Small surfaces come from calloc, large ones are mapped; each is drawn over and
  // dropped, so the next one of its size may be given the same memory again.
  for (const int side : {4, 64, 640}) {
    SCOPED_TRACE(side);
    {
      Surface used(side, side);
      used.FillBox(0, 0, side, side, kInk);
      ASSERT_EQ(Count(used, kInk), long{side} * side);
    }
    const Surface fresh(side, side);
    EXPECT_EQ(Count(fresh, 0), long{side} * side);
  }
}

TEST(Disc, Radius30HasThePiecesShape) {
  Surface s(640, 480);
  s.Disc(100, 100, 30, kInk);
  EXPECT_EQ(Count(s, kInk), oracle::kDiscPixels);
  zt::Table rows("the pixel rows of a radius-30 disc centred at (100,100)");
  for (int dy = -31; dy <= 31; ++dy) {
    const int d = dy < 0 ? -dy : dy;
    const std::string expected = d > 30 ? "none"
                                        : std::to_string(100 - oracle::kDiscHalfWidths[d]) + ".." +
                                              std::to_string(100 + oracle::kDiscHalfWidths[d]);
    rows.Row("dy " + std::to_string(dy), expected, Runs(s, 100 + dy, 60, 140));
  }
  EXPECT_TRUE(rows.Holds());
}

TEST(Disc, SmallAndDegenerateRadii) {
  Surface s(16, 16);
  s.Disc(5, 5, 0, kInk);
  EXPECT_EQ(Count(s, kInk), 1);
  s.Clear();
  s.Disc(5, 5, -3, kInk);
  EXPECT_EQ(Count(s, kInk), 0);
}

TEST(Disc, ClippedOnEverySideAndFarAway) {
  // A disc cut by each edge keeps exactly the part that lies on the surface.
  struct Case {
    int cx, cy;
  } cases[] = {{0, 240},   {639, 240}, {320, 0},          {320, 479},
               {-31, 240}, {700, 700}, {INT_MIN, INT_MAX}};
  zt::Table pixels("pixels of a clipped disc against the same disc on a larger surface");
  for (const Case& c : cases) {
    Surface clipped(640, 480);
    clipped.Disc(c.cx, c.cy, 30, kInk);
    Surface big(640 + 200, 480 + 200);
    const bool near = c.cx > -100 && c.cx < 740 && c.cy > -100 && c.cy < 580;
    if (near) big.Disc(c.cx + 100, c.cy + 100, 30, kInk);
    long inside = 0;
    for (int y = 100; y < 580; ++y)
      for (int x = 100; x < 740; ++x) inside += big.at(x, y) == kInk;
    pixels.Row("centre " + std::to_string(c.cx) + "," + std::to_string(c.cy), inside,
               Count(clipped, kInk));
  }
  EXPECT_TRUE(pixels.Holds());
}

TEST(Box, EndIsExclusiveAndClipped) {
  Surface s(640, 480);
  s.FillBox(10, 20, 13, 22, kInk);
  EXPECT_EQ(Count(s, kInk), 6);
  EXPECT_EQ(s.at(10, 20), kInk);
  EXPECT_EQ(s.at(12, 21), kInk);
  EXPECT_EQ(s.at(13, 21), 0u);
  EXPECT_EQ(s.at(12, 22), 0u);

  s.Clear();
  s.FillBox(-50, -50, 700, 500, kInk);  // the whole surface and beyond
  EXPECT_EQ(Count(s, kInk), 640L * 480);
  s.Clear();
  s.FillBox(INT_MIN, INT_MIN, INT_MAX, INT_MAX, kInk);
  EXPECT_EQ(Count(s, kInk), 640L * 480);
  s.Clear();
  s.FillBox(5, 5, 5, 50, kInk);  // empty
  EXPECT_EQ(Count(s, kInk), 0);
}

TEST(Line, IncludesStartExcludesEnd) {
  struct Case {
    int x1, y1, x2, y2;
    long pixels;
  } cases[] = {
      {80, 0, 80, 480, 480},                         // a full grid column
      {0, 80, 640, 80, 640},                         // a full grid row
      {10, 10, 20, 10, 10},                          // rightwards
      {20, 10, 10, 10, 10},                          // leftwards: starts at 20, stops before 10
      {10, 10, 20, 20, 10},                          // diagonal
      {10, 10, 10, 10, 0},                           // zero length
      {640, 0, 640, 480, 0},                         // just off the right edge
      {720, 0, 720, 480, 0}, {0, 480, 640, 480, 0},  // just off the bottom
      {-10, 5, 10, 5, 10},                           // clipped on the left
      {5, -10, 5, 10, 10},                           // clipped at the top
  };
  zt::Table pixels("pixels of a line");
  for (const Case& c : cases) {
    Surface s(640, 480);
    s.Line(c.x1, c.y1, c.x2, c.y2, kInk);
    pixels.Row(std::to_string(c.x1) + "," + std::to_string(c.y1) + " -> " + std::to_string(c.x2) +
                   "," + std::to_string(c.y2),
               c.pixels, Count(s, kInk));
    const bool start_on = c.x1 >= 0 && c.x1 < 640 && c.y1 >= 0 && c.y1 < 480;
    if (c.pixels > 0 && start_on) {
      EXPECT_EQ(s.at(c.x1, c.y1), kInk);
    }
    if (c.x2 >= 0 && c.x2 < 640 && c.y2 >= 0 && c.y2 < 480) {
      EXPECT_EQ(s.at(c.x2, c.y2), 0u);
    }
  }
  EXPECT_TRUE(pixels.Holds());
}

TEST(Line, FarEndpointsDoNotOverflow) {
  Surface s(64, 48);
  s.Line(INT_MIN, 10, INT_MAX, 10, kInk);
  EXPECT_EQ(Count(s, kInk), 64);
  s.Clear();
  s.Line(0, 0, 100000, 100000, kInk);  // diagonal through the corner, mostly off-surface
  EXPECT_EQ(Count(s, kInk), 48);
}

TEST(Colour, TopByteIsIgnored) {
  Surface s(4, 4);
  s.FillBox(0, 0, 4, 4, 0x01010100);  // (256, 256, 256) made without masking
  EXPECT_EQ(s.at(0, 0), 0x010100u);
}

Image Picture(bool alpha, std::vector<std::uint32_t> argb, int w, int h) {
  Image img;
  img.width = w;
  img.height = h;
  img.has_alpha = alpha;
  img.argb.assign(argb.begin(), argb.end());
  return img;
}

TEST(Blit, AlphaBlendsAndBlackKeyWithoutAlpha) {
  Surface s(4, 1);
  for (auto& p : s.pixels()) p = 0x00FF00;
  s.Blit(0, 0, Picture(true, {0x00FF0000, 0xFFFF0000, 0x80FF0000, 0xFF000000}, 4, 1));
  EXPECT_EQ(s.at(0, 0), 0x00FF00u);  // fully transparent: untouched
  EXPECT_EQ(s.at(1, 0), 0xFF0000u);  // opaque
  // 128/255 red over green, rounded: r = 128, g = 127
  EXPECT_EQ(s.at(2, 0), (128u << 16) | (127u << 8));
  EXPECT_EQ(s.at(3, 0), 0u);  // opaque black is drawn when the picture has alpha

  for (auto& p : s.pixels()) p = 0x00FF00;
  s.Blit(0, 0, Picture(false, {0xFF000000, 0xFF000001, 0x00FF0000, 0xFF010000}, 4, 1));
  EXPECT_EQ(s.at(0, 0), 0x00FF00u);  // exactly black: left undrawn
  EXPECT_EQ(s.at(1, 0), 0x000001u);  // nearly black is drawn
  EXPECT_EQ(s.at(2, 0), 0xFF0000u);  // alpha byte ignored without an alpha channel
  EXPECT_EQ(s.at(3, 0), 0x010000u);
}

TEST(Blit, ClippedOnEverySide) {
  const Image img = Picture(false, std::vector<std::uint32_t>(10 * 10, 0x0000FF), 10, 10);
  struct Case {
    int x, y;
    long pixels;
  } cases[] = {{0, 0, 100},  {-5, 0, 50}, {35, 0, 50}, {0, -7, 30},           {0, 45, 30},
               {-5, -5, 25}, {40, 48, 0}, {-10, 0, 0}, {INT_MAX, INT_MAX, 0}, {INT_MIN, 3, 0}};
  zt::Table pixels("pixels of a 10x10 picture on a 40x48 surface");
  for (const Case& c : cases) {
    Surface s(40, 48);
    s.Blit(c.x, c.y, img);
    pixels.Row("at " + std::to_string(c.x) + "," + std::to_string(c.y), c.pixels,
               Count(s, 0x0000FF));
  }
  EXPECT_TRUE(pixels.Holds());
}

TEST(Stamp, SetsMaskedPixelsOnlyAndClips) {
  Mask m{3, 2, {1, 0, 1, 0, 1, 0}};
  Surface s(4, 4);
  s.Stamp(0, 0, m, kInk);
  EXPECT_EQ(Count(s, kInk), 3);
  EXPECT_EQ(s.at(1, 0), 0u);
  s.Clear();
  s.Stamp(2, 3, m, kInk);  // only the first row, first two columns fit
  EXPECT_EQ(Count(s, kInk), 1);
  EXPECT_EQ(s.at(2, 3), kInk);
  s.Clear();
  s.Stamp(-2, -1, m, kInk);
  EXPECT_EQ(Count(s, kInk), 0);  // only row 1 col 2 would land at (0,0): it is 0
}

// Masks as wide as text lines, stamped eight mask bytes at a time: words all background,
// all ink, ink only at a word's ends, and rows not a whole number of words long, stamped
// whole and clipped on either side at odd columns, against the rule pixel by pixel.
TEST(Stamp, WideMasksSetExactlyTheirInk) {
  const int widths[] = {1, 7, 8, 9, 16, 23, 41};
  const auto pattern = [](int x, int y) {
    switch (y) {
      case 0:
        return false;  // all background
      case 1:
        return true;  // all ink
      case 2:
        return x % 8 == 0 || x % 8 == 7;  // a word's first and last byte
      case 3:
        return (x * 7 + 3) % 5 < 2;  // scattered
      default:
        return x >= 9 && x < 30;  // one long run
    }
  };
  zt::Table t("pixels differing from the rule");
  for (const int w : widths) {
    Mask m{w, 5, std::vector<std::uint8_t>(static_cast<size_t>(w) * 5)};
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < w; ++x) m.bits[static_cast<size_t>(y) * w + x] = pattern(x, y);
    for (const int at : {0, 3, -1, -9, 30 - w / 2, 45 - w}) {
      Surface s(48, 6);
      s.FillBox(0, 0, 48, 6, 0x00FF00);
      s.Stamp(at, 1, m, kInk);
      long wrong = 0;
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 48; ++x) {
          const int mx = x - at, my = y - 1;
          const bool ink = mx >= 0 && mx < w && my >= 0 && my < 5 && pattern(mx, my);
          wrong += s.at(x, y) != (ink ? kInk : 0x00FF00);
        }
      t.Row("width " + std::to_string(w) + " at " + std::to_string(at), 0L, wrong);
    }
  }
  EXPECT_TRUE(t.Holds());
}

}  // namespace
