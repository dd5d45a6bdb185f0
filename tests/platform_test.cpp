// The platform's smaller pieces: key codes, colour values, the log, the one-copy lock and
// the font.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/instance_lock.h"
#include "platform/keymap.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "tests/support.h"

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
  EXPECT_EQ(platform::text::Render(""), nullptr);
  // A conversion specifier is drawn as text, not formatted.
  EXPECT_NE(platform::text::Render("%s%n%x"), nullptr);
  platform::text::Shutdown();
}

}  // namespace
