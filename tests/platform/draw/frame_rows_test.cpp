// The rows of a frame that changed, and copying them: what a new frame sends to the window.
#include "platform/draw/frame_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::RowBand;
using platform::RowBands;
using platform::Surface;

// A 5 x 8 surface from one string a row: '.' black, anything else a colour of its own.
Surface Picture(const std::vector<std::string>& rows) {
  // Five columns are fixed here, so each string needs at least five characters; the height follows
  // the number of strings.
  Surface s(5, static_cast<int>(rows.size()));
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x)
      if (rows[y][x] != '.')
        s.pixels()[y * s.width() + x] = static_cast<platform::Pixel>(rows[y][x]);
  // Pixels under a '.' were never written: they rely on a new surface starting black.
  return s;
}

// The bottom row has ink in its first and last columns, so a case can change the very last pixel
// alone.
const std::vector<std::string> kBefore = {".....", ".....", "..a..", "..a..",
                                          ".....", ".....", ".....", "b...c"};

TEST(FrameRows, ChangedRowsAreJoinedIntoBands) {
  struct Case {
    const char* what;
    std::vector<std::string> after;
    // A band is its first row and its number of rows, listed from the top: {5, 3} covers rows 5, 6
    // and 7.
    RowBands want;
  };
  // Only rows that differ from kBefore count. The piece over three rows gives {3, 2}, since its
  // top row 2 is the same in both frames.
  const Case cases[] = {
      {"the same frame", kBefore, {}},
      {"the top row, first pixel",
       {"x....", ".....", "..a..", "..a..", ".....", ".....", ".....", "b...c"},
       {{0, 1}}},
      {"the bottom row, last pixel",
       {".....", ".....", "..a..", "..a..", ".....", ".....", ".....", "b...."},
       {{7, 1}}},
      {"a piece over three rows",
       {".....", ".....", "..a..", ".xax.", ".xxx.", ".....", ".....", "b...c"},
       {{3, 2}}},
      {"rows apart stay apart",
       {".....", "....x", "..a..", "..a..", "x....", ".....", ".....", "b...c"},
       {{1, 1}, {4, 1}}},
      {"a band that reaches the bottom",
       {".....", ".....", "..a..", "..a..", ".....", "xxxxx", "x....", "....."},
       {{5, 3}}},
      {"every row",
       {"x....", "x....", "x.a..", "x.a..", "x....", "x....", "x....", "x...c"},
       {{0, 8}}},
  };
  const Surface before = Picture(kBefore);
  for (const Case& c : cases)
    EXPECT_EQ(platform::ChangedRows(before, Picture(c.after)), c.want) << c.what;
}

TEST(FrameRows, CopyingTheChangedRowsMakesTheFramesEqual) {
  Surface window = Picture(kBefore);
  const Surface after =
      Picture({"x....", ".....", "..a..", ".xax.", ".xxx.", ".....", ".....", "b...."});
  const RowBands rows = platform::ChangedRows(window, after);
  // Row 2 must lie outside these bands, or the mark put there next would be overwritten by the
  // copy.
  ASSERT_EQ(rows, (RowBands{{0, 1}, {3, 2}, {7, 1}}));
  // Only those rows are written: a row outside them keeps what it had.
  window.pixels()[2 * 5] = 'q';
  platform::CopyRows(after, rows, window);
  EXPECT_EQ(window.at(0, 2), static_cast<platform::Pixel>('q'));
  // Black again, as in the new frame, so that any difference still found comes from the copy.
  window.pixels()[2 * 5] = 0;
  EXPECT_TRUE(platform::ChangedRows(window, after).empty());
}

TEST(FrameRows, AllRowsIsOneBand) {
  EXPECT_EQ(platform::AllRows(480), (RowBands{{0, 480}}));
  // No rows give no band at all, rather than one of zero height.
  EXPECT_TRUE(platform::AllRows(0).empty());
}

}  // namespace
