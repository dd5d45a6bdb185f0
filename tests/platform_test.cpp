// The platform's smaller pieces: key codes, colour values, the log, the one-copy lock and
// the font.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/instance_lock.h"
#include "platform/keymap.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "platform/press_latch.h"
#include "platform/text.h"
#include "tests/support.h"
#include "tests/text_oracle.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(KeyCodes, UsbUsagesMapToPcScanCodes) {
  // SDL scan codes are USB HID keyboard usages.
  struct Case {
    int usb, pc;
  } cases[] = {
      {41, 0x01},   // Esc
      {29, 0x2C},   // Z
      {27, 0x2D},   // X
      {4, 0x1E},    // A
      {30, 0x02},   // 1
      {40, 0x1C},   // Return
      {44, 0x39},   // Space
      {58, 0x3B},   // F1
      {69, 0x58},   // F12
      {82, 0xC8},   // Up
      {80, 0xCB},   // Left
      {88, 0x9C},   // keypad Enter
      {98, 0x52},   // keypad 0
      {224, 0x1D},  // left Ctrl
      {228, 0x9D},  // right Ctrl
      {230, 0xB8},  // right Alt
      {137, 0x7D},  // yen
      {0, 0},       // unknown
      {-5, 0},     {100000, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::PcKeyCode(c.usb), c.pc) << c.usb;
}

// A layout as SDL reports it, from what its three letter rows type (one character per
// key, left to right from the keys US keyboards label Q, A and Z); the other keys type
// what they do on US keyboards (Esc, digits, F1 are enough here).
platform::Layout LayoutFromRows(const std::u32string& top, const std::u32string& middle,
                                const std::u32string& bottom) {
  platform::Layout layout{};
  // USB usages of the keys in each row.
  const int top_keys[] = {20, 26, 8, 21, 23, 28, 24, 12, 18, 19, 47, 48};
  const int middle_keys[] = {4, 22, 7, 9, 10, 11, 13, 14, 15, 51, 52};
  const int bottom_keys[] = {29, 27, 6, 25, 5, 17, 16, 54, 55, 56};
  for (size_t i = 0; i < top.size(); ++i) layout[top_keys[i]] = static_cast<std::int32_t>(top[i]);
  for (size_t i = 0; i < middle.size(); ++i)
    layout[middle_keys[i]] = static_cast<std::int32_t>(middle[i]);
  for (size_t i = 0; i < bottom.size(); ++i)
    layout[bottom_keys[i]] = static_cast<std::int32_t>(bottom[i]);
  layout[41] = 27;  // Esc
  for (int d = 0; d < 10; ++d) layout[30 + d] = d == 9 ? '0' : '1' + d;
  layout[58] = 0x4000003A;  // F1
  return layout;
}

TEST(KeyCodes, LetterKeysGoByWhatTheLayoutTypes) {
  const platform::Layout us = LayoutFromRows(U"qwertyuiop[]", U"asdfghjkl;'", U"zxcvbnm,./");
  struct Case {
    const char* name;
    platform::Layout layout;
    std::vector<std::pair<int, int>> keys;  // USB usage, PC code
  } cases[] = {
      {"US", us, {{29, 0x2C}, {27, 0x2D}, {20, 0x10}, {51, 0x27}}},
      // QWERTZ: Z and Y trade places.
      {"German",
       LayoutFromRows(U"qwertzuiopü+", U"asdfghjklöä", U"yxcvbnm,.-"),
       {{28, 0x2C}, {29, 0x15}, {27, 0x2D}, {51, 0x27}}},
      // AZERTY: A and Q, Z and W trade places, M sits right of L and the key beside N
      // types a comma.
      {"French",
       LayoutFromRows(U"azertyuiop^$", U"qsdfghjklmù", U"wxcvbn,;:!"),
       {{26, 0x2C}, {29, 0x11}, {20, 0x1E}, {4, 0x10}, {27, 0x2D}, {51, 0x32}, {16, 0}}},
      // No Latin letters: everything by position.
      {"Russian",
       LayoutFromRows(U"йцукенгшщзхъ", U"фывапролджэ", U"ячсмитьбю."),
       {{29, 0x2C}, {27, 0x2D}, {20, 0x10}, {51, 0x27}}},
      // z on the US slash key, x on B; the US Z and X keys type ';' and 'q'.
      {"Dvorak",
       LayoutFromRows(U"',.pyfgcrl/=", U"aoeuidhtns-", U";qjkxbmwvz"),
       {{56, 0x2C}, {5, 0x2D}, {29, 0}, {27, 0x10}, {20, 0}, {51, 0x1F}}},
  };
  const platform::PcTable by_position = platform::PcTableFor(us);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::PcTable table = platform::PcTableFor(c.layout);
    for (const auto& [usb, pc] : c.keys) EXPECT_EQ(table[usb], pc) << "usage " << usb;
    // Esc, digits and F1 by position on every layout.
    for (int usb : {41, 30, 38, 39, 58}) EXPECT_EQ(table[usb], by_position[usb]) << usb;
    // Each letter's code belongs to the one key that types it, if any does.
    for (char letter = 'a'; letter <= 'z'; ++letter) {
      const int code = by_position[4 + (letter - 'a')];
      int typed_by = -1, coded = 0, coded_by = -1;
      for (int usb = 0; usb < platform::kScanCodeCount; ++usb) {
        if (c.layout[usb] == letter) typed_by = usb;
        if (table[usb] == code) ++coded, coded_by = usb;
      }
      if (typed_by < 0) continue;
      EXPECT_EQ(coded, 1) << letter;
      EXPECT_EQ(coded_by, typed_by) << letter;
    }
  }
  // The layout in use decides PcKeyCode; by position again once US is back.
  platform::UseLayout(cases[1].layout);
  EXPECT_EQ(platform::PcKeyCode(28), 0x2C);
  EXPECT_EQ(platform::PcKeyCode(29), 0x15);
  platform::UseLayout(us);
  EXPECT_EQ(platform::PcKeyCode(29), 0x2C);
  EXPECT_EQ(platform::PcKeyCode(28), 0x15);
}

// Event sequences against one latch: P press, U release, C focus lost, | the next turn,
// H a read while held, r a read while up. The expected text holds one digit per read.
TEST(PressLatch, EveryPressIsReadOnceAndHeldInputsReadAsHeld) {
  struct Case {
    const char* name;
    const char* events;
    const char* reads;
  } cases[] = {
      {"held across reads", "PH|H|HUr|r", "11100"},
      {"a tap between two reads", "PUr|r", "10"},
      {"press, release, press within one frame counts once", "PUPH|H|Ur", "110"},
      {"taps in two frames in a row are two presses", "PUr|PUr|r|r", "1010"},
      {"a tap, then a hold from the next frame", "PUr|PH|H|H", "1011"},
      {"held, released and pressed again between reads", "PH|UPH|H", "101"},
      {"a tap is kept for the reads of its turn only", "PU|r", "0"},
      {"a reader that starts afresh sees a press at once", "PH|U|||PH", "11"},
      {"focus lost before the read", "PUCr", "0"},
      {"a tap read by a second reader in the same turn", "PUrr", "10"},
  };
  for (const Case& c : cases) {
    platform::PressLatch latch;
    std::uint64_t turn = 0;
    std::string reads;
    for (const char* e = c.events; *e != '\0'; ++e) {
      switch (*e) {
        case 'P':
          latch.Press(turn);
          break;
        case 'U':
          latch.Release();
          break;
        case 'C':
          latch.Clear();
          break;
        case '|':
          ++turn;
          break;
        case 'H':
          reads += latch.Read(true, turn) ? '1' : '0';
          break;
        case 'r':
          reads += latch.Read(false, turn) ? '1' : '0';
          break;
      }
    }
    EXPECT_EQ(reads, c.reads) << c.name << ": " << c.events;
  }
}

TEST(ColourValues, ComponentsAreNotMasked) {
  EXPECT_EQ(platform::MakeColor(0, 128, 128), 0x008080u);
  EXPECT_EQ(platform::MakeColor(215, 0, 58), 0xD7003Au);
  // 256 carries one into the next field up: drawn as (1, 1, 0).
  EXPECT_EQ(platform::MakeColor(256, 256, 256) & 0xFFFFFF, 0x010100u);
}

TEST(Log, Utf16WithTimestampsAndNesting) {
  zt::ScratchFolder dir;
  ASSERT_TRUE(platform::log::Open("Log.txt"));
  platform::log::Write(0, "start");
  platform::log::Write(2, "ゲーム");
  platform::log::Close();
  const std::string bytes = Slurp("Log.txt");
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2));
  // Decode the little-endian units (all in the BMP here).
  std::u16string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  const size_t first_end = text.find(u'\n');
  ASSERT_NE(first_end, std::u16string::npos);
  const std::u16string first = text.substr(0, first_end), second = text.substr(first_end + 1);
  EXPECT_EQ(first.substr(first.find(u':')), u":start");
  EXPECT_EQ(second.substr(second.find(u':')), u":\t\tゲーム\n");
  for (char16_t ch : first.substr(0, first.find(u':'))) EXPECT_TRUE(ch >= u'0' && ch <= u'9');
}

TEST(Log, APlantedLinkIsReplacedNotFollowed) {
  zt::ScratchFolder dir;
  dir.Write("precious.txt", "keep me");
  std::filesystem::create_symlink("precious.txt", "Log.txt");
  ASSERT_TRUE(platform::log::Open("Log.txt"));
  platform::log::Write(0, "hello");
  platform::log::Close();
  EXPECT_EQ(Slurp("precious.txt"), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink("Log.txt"));
  EXPECT_GT(std::filesystem::file_size("Log.txt"), 2u);
  // A link to nothing: its target is not created.
  std::filesystem::remove("Log.txt");
  std::filesystem::create_symlink("not-there.txt", "Log.txt");
  ASSERT_TRUE(platform::log::Open("Log.txt"));
  platform::log::Close();
  EXPECT_FALSE(std::filesystem::exists("not-there.txt"));
  EXPECT_FALSE(std::filesystem::is_symlink("Log.txt"));
}

class LockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    saved_ = old ? old : "";
    had_ = old != nullptr;
    chmod(dir_.path().c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    if (had_)
      setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }
  zt::ScratchFolder dir_;
  std::string saved_;
  bool had_ = false;
};

TEST_F(LockTest, SecondHolderIsRefusedAndAKilledHolderFreesIt) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::InstanceLock lock;
    std::string error;
    const bool ok = lock.Acquire("zembrow", error) == platform::InstanceLock::Result::Acquired;
    const char byte = ok ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    pause();  // hold it until killed
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  platform::InstanceLock second;
  std::string error;
  EXPECT_EQ(second.Acquire("zembrow", error), platform::InstanceLock::Result::HeldElsewhere);
  EXPECT_NE(error.find("already running"), std::string::npos);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(second.Acquire("zembrow", error), platform::InstanceLock::Result::Acquired) << error;
  close(ready[0]);
  close(ready[1]);
}

TEST_F(LockTest, UnsafePlacesAreRefused) {
  // A link planted where the lock file goes is not followed.
  dir_.Write("target", "x");
  std::filesystem::create_symlink(dir_.path() + "/target", dir_.path() + "/zembrow.lock");
  platform::InstanceLock lock;
  std::string error;
  EXPECT_EQ(lock.Acquire("zembrow", error), platform::InstanceLock::Result::Failed);
  EXPECT_EQ(Slurp(dir_.path() + "/target"), "x");
  // A runtime folder open to others is not used: the private fallback under /tmp is.
  chmod(dir_.path().c_str(), 0777);
  std::string folder;
  ASSERT_TRUE(platform::InstanceLock::LockFolder("zembrow-test", folder, error)) << error;
  EXPECT_EQ(folder, "/tmp/zembrow-test-" + std::to_string(getuid()));
  struct stat st {};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  rmdir(folder.c_str());
  chmod(dir_.path().c_str(), 0700);
}

TEST(Font, DefaultFaceIsFixedPitchJapanese) {
  const platform::text::FontChoice f = platform::text::ChooseFont();
  ASSERT_FALSE(f.file.empty());
  EXPECT_TRUE(f.japanese) << f.family;
  EXPECT_TRUE(f.fixed_pitch) << f.family;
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
    const platform::Mask plain = zt::PlainRendering(face, c.size, c.text);
    const int width = platform::text::OverstrikeWidth(c.size);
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

}  // namespace
