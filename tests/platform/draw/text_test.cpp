// The text: the face chosen, weight 600 real or overstruck, and the size and solidity
// of what is rendered, against the text oracle's plain rendering.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/draw/surface.h"
#include "platform/draw/text.h"
#include "tests/oracle.h"
#include "tests/support.h"
#include "tests/text_oracle.h"

namespace {

TEST(Font, DefaultFaceIsFixedPitchJapanese) {
  const platform::text::FontChoice f = platform::text::ChooseFont();
  ASSERT_FALSE(f.file.empty());
  EXPECT_TRUE(f.japanese) << f.family;
  EXPECT_TRUE(f.fixed_pitch) << f.family;
  // The face the oracle finds by the same documented preference.
  const zt::Face expected = zt::DefaultFace();
  EXPECT_EQ(f.file, expected.file);
  EXPECT_EQ(f.index, expected.index);
  EXPECT_EQ(f.synthetic_bold, expected.lighter_than_semibold);
}

TEST(Font, FacesWithTheirOwnWeight600AreUsedAsIs) {
  // Semibold asked for: the nearest weight of a family comes first, heavier or not.
  struct Case {
    const char* family;
    const char* file_has;  // in the first candidate's file name
    bool synthetic;
  } cases[] = {
      {"URW Gothic", "Demi", false},   // Book 75 and Demi 180: the real semibold
      {"Nimbus Sans", "Bold", false},  // Regular 80 and Bold 200: the bold is nearer
      {"IPAGothic", "", true},         // Regular only: overstruck
  };
  for (const Case& c : cases) {
    const auto found = platform::text::FontCandidates(c.family);
    ASSERT_FALSE(found.empty()) << c.family;
    EXPECT_EQ(found[0].family, c.family);
    EXPECT_NE(found[0].file.find(c.file_has), std::string::npos) << found[0].file;
    EXPECT_EQ(found[0].synthetic_bold, c.synthetic) << c.family;
  }
  const platform::text::FontChoice f = platform::text::ChooseFont();
  if (f.family == "IPAGothic") {
    EXPECT_TRUE(f.synthetic_bold);
  }
}

// Background areas closed in by ink (4-connected, not reaching the mask's edge): the
// counters of "B", "e", "a", "D".
int Counters(const platform::Mask& m) {
  const int w = m.width + 2, h = m.height + 2;  // a blank frame around the mask
  std::vector<int> seen(static_cast<size_t>(w) * h, 0);
  int areas = 0;
  for (int start = 0; start < w * h; ++start) {
    if (seen[start] || zt::Ink(m, start % w - 1, start / w - 1)) continue;
    ++areas;
    std::vector<int> todo{start};
    seen[start] = 1;
    while (!todo.empty()) {
      const int p = todo.back();
      todo.pop_back();
      const int x = p % w, y = p / w;
      const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& n : next) {
        if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h) continue;
        const int q = n[1] * w + n[0];
        if (!seen[q] && !zt::Ink(m, n[0] - 1, n[1] - 1)) seen[q] = 1, todo.push_back(q);
      }
    }
  }
  return areas - 1;  // the outside
}

TEST(Font, TextWithoutItsOwnWeight600IsOverstruck) {
  ASSERT_EQ(platform::text::Init(), "");
  const platform::text::FontChoice face = platform::text::ChooseFont();
  ASSERT_TRUE(face.synthetic_bold) << face.family << " has its own weight 600";
  struct Case {
    const char* text;
    int size;
    int counters;  // closed background areas, in the plain and the heavier rendering
  } cases[] = {
      {"Blue Win!", 100, 3},  // B twice, e
      {"Red Win!", 100, 3},   // R, e, d
      {"Draw!", 100, 2},      // D, a
      {"W", 100, 0},          // the strokes of W stay apart
      {"もう一度遊ぶ場合はxキーを押した後ｚキーを押してください。", 20, -1},
      {"終了する場合は左上のescキーを押してください", 20, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    platform::text::SetSize(c.size);
    const platform::Mask* rendered = platform::text::Render(c.text);
    ASSERT_NE(rendered, nullptr);
    const platform::Mask bold = *rendered;
    const platform::Mask plain = zt::PlainRendering(zt::DefaultFace(), c.size, c.text);
    const int width = oracle::OverstrikeWidth(c.size);
    ASSERT_EQ(bold.height, plain.height);
    ASSERT_EQ(bold.width, plain.width + width);
    const long plain_ink = zt::InkCount(plain), bold_ink = zt::InkCount(bold);
    std::printf("  %-12.12s size %3d: plain %5ld px, weight 600 %5ld px (%.3fx), %d px\n", c.text,
                c.size, plain_ink, bold_ink, double(bold_ink) / plain_ink, width);
    EXPECT_EQ(bold_ink, plain_ink + zt::OverstrikeGain(plain, width));
    // The plain ink stays where it was and grows only to the right: each row starts
    // where it did, so no character cell moves.
    for (int y = 0; y < plain.height; ++y) {
      int plain_first = -1, bold_first = -1;
      for (int x = plain.width - 1; x >= 0; --x) {
        if (zt::Ink(plain, x, y)) plain_first = x;
        ASSERT_TRUE(!zt::Ink(plain, x, y) || zt::Ink(bold, x, y)) << x << "," << y;
      }
      for (int x = bold.width - 1; x >= 0; --x)
        if (zt::Ink(bold, x, y)) bold_first = x;
      ASSERT_EQ(bold_first, plain_first) << "row " << y;
    }
    if (c.counters >= 0) {
      EXPECT_EQ(Counters(plain), c.counters);
      EXPECT_EQ(Counters(bold), c.counters);
    }
    // Solid: drawing it twice leaves what drawing it once did.
    platform::Surface once(640, 480), twice(640, 480);
    once.Stamp(10, 20, bold, 0xD7003A);
    twice.Stamp(10, 20, bold, 0xD7003A);
    twice.Stamp(10, 20, bold, 0xD7003A);
    EXPECT_EQ(once.pixels(), twice.pixels());
  }
  // Three pixels at banner size; one for the instruction lines.
  EXPECT_EQ(platform::text::OverstrikeWidth(100), 3);
  EXPECT_EQ(platform::text::OverstrikeWidth(20), 1);
  EXPECT_EQ(platform::text::OverstrikeWidth(1), 1);
  platform::text::Shutdown();
}

// The overstrike rule on masks of every length around the eight-pixel steps it is worked
// out in, at widths 0 to 4: each ink pixel also on the `width` pixels to its right.
TEST(Font, OverstrikeSpreadsEachInkPixelRightByTheWidth) {
  zt::Table t("pixels differing from the rule");
  for (int n = 1; n <= 26; ++n) {
    platform::Mask plain{n, 3, std::vector<std::uint8_t>(static_cast<size_t>(n) * 3)};
    for (int x = 0; x < n; ++x) {
      plain.bits[x] = x == n - 1;                        // only the last pixel
      plain.bits[n + x] = (x * 5 + n) % 7 < 3;           // scattered
      plain.bits[2 * n + x] = x % 9 == 0 || x % 9 == 8;  // around the steps
    }
    for (int width = 0; width <= 4; ++width) {
      const platform::Mask bold = platform::text::Overstrike(plain, width);
      long wrong = bold.width != n + width || bold.height != 3;
      for (int y = 0; y < 3 && !wrong; ++y)
        for (int x = 0; x < n + width; ++x) {
          bool ink = false;
          for (int from = x - width; from <= x; ++from) ink = ink || zt::Ink(plain, from, y);
          wrong += bold.bits[static_cast<size_t>(y) * bold.width + x] != ink;
        }
      t.Row("length " + std::to_string(n) + ", width " + std::to_string(width), 0L, wrong);
    }
  }
  EXPECT_TRUE(t.Holds());
}

// Lines drawn as the oracle draws them, pixel for pixel: sizes taken in turn and back, a
// line again in another colour, lines reaching past the frame's edges, and the font warmed
// up for its first line or not.
TEST(Font, LinesAreTheOraclesPixelForPixel) {
  const oracle::Text lines[] = {
      {"Draw!", 16, 300, 20, 0x800080},  // the size the face is taken into use at
      oracle::kRedBanner,
      oracle::kInstructions[0],
      oracle::kInstructions[1],
      oracle::kBlueBanner,
      {"Red Win!", 100, 130, 200, 0x0000FF},  // the same line in another colour
      oracle::kDrawBanner,
      {"Draw!", 47, 611, -9, 0xD7003A},            // past the right and top edges
      {"終了する場合は", 20, -13, 470, 0x800080},  // past the left and bottom edges
      {"Blue Win!", 13, 1, 1, 0xFFFFFF},
      oracle::kRedBanner,
  };
  for (const bool warm : {false, true}) {
    SCOPED_TRACE(warm ? "warmed up" : "cold");
    ASSERT_EQ(platform::text::Init(), "");
    if (warm) platform::text::WarmUp();
    for (const oracle::Text& line : lines) {
      SCOPED_TRACE(std::string(line.utf8) + " at " + std::to_string(line.size));
      platform::Surface drawn(640, 480), expected(640, 480);
      drawn.FillBox(0, 0, 640, 480, 0x008080);
      expected.FillBox(0, 0, 640, 480, 0x008080);
      platform::text::SetSize(line.size);
      const platform::Mask* mask = platform::text::Render(line.utf8);
      ASSERT_NE(mask, nullptr);
      drawn.Stamp(line.x, line.y, *mask, line.colour);
      zt::DrawText(expected, line);
      EXPECT_TRUE(zt::SameFrame(drawn, expected, "line"));
    }
    platform::text::Shutdown();
  }
}

TEST(Font, TextIsSolidAndSizedByCharacterHeight) {
  ASSERT_EQ(platform::text::Init(), "");
  platform::text::SetSize(100);
  const platform::Mask* big = platform::text::Render("Red Win!");
  ASSERT_NE(big, nullptr);
  const int big_height = big->height;
  long ink = 0;
  for (auto b : big->bits) ink += b;
  EXPECT_GT(ink, 1000);
  platform::text::SetSize(20);
  const platform::Mask* small =
      platform::text::Render("終了する場合は左上のescキーを押してください");
  ASSERT_NE(small, nullptr);
  EXPECT_GE(small->height, 20);
  EXPECT_LT(small->height, 30);
  EXPECT_GE(big_height, 100);
  EXPECT_LT(big_height, 130);
  // Fixed pitch: 22 full-width characters at about one em each.
  EXPECT_NEAR(small->width, 22 * 20, 30);
  // The same line at two sizes is two renderings, whatever was drawn just before.
  platform::text::SetSize(100);
  const int red_big = platform::text::Render("Red Win!")->height;
  platform::text::SetSize(20);
  const int red_small = platform::text::Render("Red Win!")->height;
  EXPECT_EQ(red_big, big_height);
  EXPECT_LT(red_small, 30);
  EXPECT_EQ(platform::text::Render(""), nullptr);
  // A conversion specifier is drawn as text, not formatted.
  EXPECT_NE(platform::text::Render("%s%n%x"), nullptr);
  platform::text::Shutdown();
}

// A file that is no font is said when the font is taken into use, not at the first text,
// and no text is drawn from it.
TEST(Font, AFileThatIsNoFontIsSaidWhenTaken) {
  zt::ScratchFolder folder;
  folder.Write("font.ttf", std::string(1 << 16, '\xff'));
  platform::text::FontChoice choice = platform::text::ChooseFont();
  choice.file = folder.path() + "/font.ttf";
  const std::string problem = platform::text::Use(platform::text::FontFrom(choice, ""));
  EXPECT_NE(problem.find("cannot open the font " + choice.file), std::string::npos) << problem;
  platform::text::SetSize(20);
  EXPECT_EQ(platform::text::Render("Red Win!"), nullptr);
  platform::text::Shutdown();
}

// The font's file changed while its text is in use (a package upgrade rewriting it, a
// user removing it). Each change in a child, so that a signal (SIGBUS from a mapping of a
// shortened file) is reported as such. A removed or replaced file draws on exactly as the
// untouched font does, at sizes and in characters never drawn before; a shortened one draws
// each new line as before or not at all, and says so once; one rewritten in place draws
// what a damaged font does, a missing line said once; and a line drawn before the change is
// given again as it was, whatever the change.
TEST(Font, AFontFileChangedInUseNeverEndsTheGameNorChangesItsText) {
  const platform::text::FontChoice choice = platform::text::ChooseFont();
  ASSERT_FALSE(choice.file.empty());
  struct Line {
    int size;
    const char* text;
  };
  const Line before = {20, "Red Win!"};
  // A new size, another, and new characters at the size in use already.
  const Line later[] = {{100, "Blue Win!"}, {47, "Draw!"}, {20, "押してください"}};
  // What the untouched font draws.
  ASSERT_EQ(platform::text::Use(platform::text::FontFrom(choice, "")), "");
  std::vector<platform::Mask> expected;
  for (const Line& l : later) {
    platform::text::SetSize(l.size);
    const platform::Mask* m = platform::text::Render(l.text);
    ASSERT_NE(m, nullptr) << l.text;
    expected.push_back(*m);
  }
  platform::text::Shutdown();
  const auto same = [](const platform::Mask* m, const platform::Mask& e) {
    return m != nullptr && m->width == e.width && m->height == e.height && m->bits == e.bits;
  };

  enum class Change { Removed, Replaced, Shortened, Emptied, Rewritten };
  // New lines: as before; as before or missing (and they are: 4 KiB cannot hold the
  // glyphs of a new size); anything, a damaged font's text.
  enum class New { Same, SameOrMissing, Any };
  struct Case {
    const char* name;
    Change change;
    New later_lines;
  } cases[] = {
      {"removed", Change::Removed, New::Same},
      {"replaced under its name", Change::Replaced, New::Same},
      {"shortened in place to 4 KiB", Change::Shortened, New::SameOrMissing},
      {"emptied in place", Change::Emptied, New::SameOrMissing},
      {"rewritten in place", Change::Rewritten, New::Any},
  };
  zt::ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::copy_file(choice.file, "font.ttf",
                               std::filesystem::copy_options::overwrite_existing);
    folder.Write("font.new", std::string(1 << 16, '\xff'));  // no font at all
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      platform::text::FontChoice copy = choice;
      copy.file = folder.path() + "/font.ttf";
      if (!platform::text::Use(platform::text::FontFrom(copy, "")).empty()) _exit(2);
      platform::text::SetSize(before.size);
      const platform::Mask* first = platform::text::Render(before.text);
      if (first == nullptr) _exit(3);
      const platform::Mask drawn_before = *first;
      int changed = 0;
      switch (c.change) {
        case Change::Removed:
          changed = ::unlink("font.ttf");
          break;
        case Change::Replaced:  // as package upgrades do: written beside, renamed over
          changed = ::rename("font.new", "font.ttf");
          break;
        case Change::Shortened:
          changed = ::truncate("font.ttf", 4096);
          break;
        case Change::Emptied:
          changed = ::truncate("font.ttf", 0);
          break;
        case Change::Rewritten: {
          const std::string junk(std::filesystem::file_size("font.ttf"), '\xff');
          const int fd = ::open("font.ttf", O_WRONLY);
          changed = fd < 0 || ::pwrite(fd, junk.data(), junk.size(), 0) != ssize_t(junk.size());
          if (fd >= 0) ::close(fd);
          break;
        }
      }
      if (changed != 0) _exit(4);
      int differing = 0, missing = 0, said = 0;
      for (size_t i = 0; i < 3; ++i) {
        platform::text::SetSize(later[i].size);
        const platform::Mask* m = platform::text::Render(later[i].text);
        missing += m == nullptr;
        differing += m != nullptr && !same(m, expected[i]);
        said += !platform::text::NewProblem().empty();
      }
      platform::text::SetSize(before.size);
      if (!same(platform::text::Render(before.text), drawn_before)) _exit(5);
      said += !platform::text::NewProblem().empty();
      platform::text::Shutdown();
      if (differing != 0 && c.later_lines != New::Any) _exit(10 + differing);
      if (missing != 0 && c.later_lines == New::Same) _exit(20 + missing);
      if (missing == 0 && c.later_lines == New::SameOrMissing) _exit(6);
      if (said != (missing != 0 ? 1 : 0)) _exit(30 + said);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "the text ended the process: signal " << WTERMSIG(status)
                                      << " (" << strsignal(WTERMSIG(status)) << ")";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "2-4: the copy could not be used or changed; 5: a line drawn before changed; 6: "
           "nothing missing; 1x: x new lines drawn otherwise than before; 2x: x missing; 3x: "
           "the problem said x times";
  }
}

}  // namespace
