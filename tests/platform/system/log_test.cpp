// The log: its UTF-16 text, a planted link, and each way it cannot be made or written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/system/log.h"
#include "tests/support.h"

namespace {

using zt::LogText;
using zt::Slurp;

TEST(Log, Utf16WithTimestampsAndNesting) {
  zt::ScratchFolder dir;
  ASSERT_TRUE(platform::log::Open("Log.txt"));
  platform::log::Write(0, "start");
  platform::log::Write(2, "ゲーム");
  platform::log::Write(0, "\xF0\x9F\x98\x80");  // U+1F600, beyond the BMP
  platform::log::Close();
  const std::string bytes = Slurp("Log.txt");
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2));
  // Decode the little-endian units.
  std::u16string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  const size_t first_end = text.find(u'\n');
  ASSERT_NE(first_end, std::u16string::npos);
  const std::u16string first = text.substr(0, first_end), second = text.substr(first_end + 1);
  EXPECT_EQ(first.substr(first.find(u':')), u":start");
  const size_t second_end = second.find(u'\n');
  ASSERT_NE(second_end, std::u16string::npos);
  EXPECT_EQ(second.substr(second.find(u':'), second_end + 1 - second.find(u':')), u":\t\tゲーム\n");
  const std::u16string third = second.substr(second_end + 1);
  EXPECT_EQ(third.substr(third.find(u':')), u":\xD83D\xDE00\n");  // a surrogate pair
  for (char16_t ch : first.substr(0, first.find(u':'))) EXPECT_TRUE(ch >= u'0' && ch <= u'9');
}

// A log left by an earlier run and dated after January 2038 is replaced like any other.
// The file sizes, inode numbers and times the game reads are 64-bit on every
// architecture: inode numbers past 2^32 (XFS) and files past 2 GiB cannot be made cheaply
// here, so their widths are checked as built.
static_assert(sizeof(off_t) == 8 && sizeof(ino_t) == 8 && sizeof(time_t) == 8);
TEST(Log, AnEarlierLogDatedPast2038IsReplaced) {
  zt::ScratchFolder dir;
  dir.Write("Log.txt", "old");
  ASSERT_TRUE(zt::DateFile("Log.txt", zt::k2040));
  ASSERT_TRUE(platform::log::Open("Log.txt"));
  platform::log::Write(0, "new");
  platform::log::Close();
  EXPECT_NE(LogText(Slurp("Log.txt")).find(":new"), std::string::npos);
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

// A link planted at the name between the old log's removal and the new one's creation is
// not written through: the creation refuses what it finds there.
TEST(Log, ALinkPlantedAfterTheOldLogWentIsNotFollowed) {
  zt::ScratchFolder dir;
  dir.Write("precious.txt", "keep me");
  dir.Write("Log.txt", "old");
  const auto plant = [](const char* path) {
    const int removed = ::unlink(path);
    return removed == 0 ? ::symlink("precious.txt", path) : removed;
  };
  const platform::log::RemoveCall before = platform::log::SetRemoveForTest(plant);
  const bool opened = platform::log::Open("Log.txt");
  platform::log::SetRemoveForTest(before);
  platform::log::Write(0, "hello");
  platform::log::Close();
  EXPECT_FALSE(opened);
  EXPECT_EQ(Slurp("precious.txt"), "keep me");
}

// A log that cannot be made or written, each case run in a child process of its own:
// there the test may drop root (a read-only folder stops only other users) or mount a
// small file system in a mount namespace of its own (gone with the child).
struct LogRun {
  bool skipped = false;
  std::string why_skipped;
  bool opened = false;
  std::string err;    // what the child said on stderr
  std::string after;  // Log.txt's bytes when the child was done (empty: none)
  bool had_log = false;
  std::string other_link;  // the old log's bytes through its second hard link, if any
};

enum class LogPlace { ReadOnlyFolder, ReadOnlyMount, FullDisk };

// second_link: the old log has a second hard link, outside the folder.
LogRun RunLogCase(LogPlace place, const std::string& old_log, mode_t old_mode, int lines,
                  bool second_link) {
  zt::ScratchFolder dir;
  const std::string root = dir.path();
  const pid_t child = fork();
  if (child == 0) {
    auto skip = [&](const std::string& why) {
      std::ofstream(root + "/skip") << why;
      _exit(0);
    };
    const int err = open((root + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int out = open((root + "/after").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const std::string work = root + "/work";
    mkdir(work.c_str(), 0755);
    if (place == LogPlace::ReadOnlyFolder) {
      if (!old_log.empty()) {
        std::ofstream(work + "/Log.txt") << old_log;
        chmod((work + "/Log.txt").c_str(), old_mode);
        if (second_link && link((work + "/Log.txt").c_str(), (root + "/other").c_str()) != 0)
          skip(std::string("cannot make a hard link: ") + std::strerror(errno));
      }
      chmod(root.c_str(), 0755);
      chmod(work.c_str(), 0555);
      if (getuid() == 0) {  // root writes anywhere: play an ordinary user
        if (chown((work + "/Log.txt").c_str(), 65534, 65534) != 0 && !old_log.empty())
          skip("cannot hand the old log to another user");
        if (setgid(65534) != 0 || setuid(65534) != 0) skip("cannot drop root");
      }
    } else {
      std::string why;
      if (!zt::OwnMountNamespace(why)) skip(why);
      if (mount("tmpfs", work.c_str(), "tmpfs", 0, "size=8k") != 0)
        skip(std::string("cannot mount a tmpfs: ") + std::strerror(errno));
      if (!old_log.empty()) std::ofstream(work + "/Log.txt") << old_log;
      if (place == LogPlace::ReadOnlyMount) {
        if (mount(nullptr, work.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
          skip(std::string("cannot make the tmpfs read-only: ") + std::strerror(errno));
      } else {
        // Fill it to one page short of full: the log gets one page.
        std::ofstream(work + "/filler") << std::string(4096, 'x');
      }
    }
    if (chdir(work.c_str()) != 0) _exit(3);
    dup2(err, 2);
    const bool opened = platform::log::Open("Log.txt");
    for (int i = 0; i < lines; ++i)
      platform::log::Write(0, "a line of this run, number " + std::to_string(i));
    platform::log::Close();
    std::ifstream in("Log.txt", std::ios::binary);
    if (in) {
      std::stringstream ss;
      ss << in.rdbuf();
      const std::string bytes = "+" + ss.str();  // "+": the file exists
      if (write(out, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) _exit(4);
    }
    _exit(opened ? 1 : 2);
  }
  LogRun run;
  int status = 0;
  waitpid(child, &status, 0);
  run.why_skipped = Slurp(root + "/skip");
  run.skipped = !run.why_skipped.empty();
  run.opened = WIFEXITED(status) && WEXITSTATUS(status) == 1;
  if (!run.skipped) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) >= 1 && WEXITSTATUS(status) <= 2)
        << status;
  }
  run.err = Slurp(root + "/err");
  const std::string after = Slurp(root + "/after");
  run.had_log = !after.empty();
  if (run.had_log) run.after = after.substr(1);
  run.other_link = Slurp(root + "/other");
  return run;
}

TEST(Log, FailuresAreSaidOnceWithTheirReason) {
  const std::string old_log =
      "\xFF\xFE"
      "0\0:\0o\0l\0d\0\n\0";  // "0:old"
  struct Case {
    const char* name;
    LogPlace place;
    std::string old_log;
    mode_t old_mode;
    bool second_link;
    bool opened;
    std::string err;   // the whole of stderr
    std::string text;  // what Log.txt then says; "old" for the old log untouched
  } cases[] = {
      {"read-only folder, an old log we may write: emptied and written anew",
       LogPlace::ReadOnlyFolder, old_log, 0644, false, true,
       "zembrow: cannot replace Log.txt: Permission denied; emptied it for this run instead\n",
       "new"},
      {"read-only folder, an old read-only log: said to be old", LogPlace::ReadOnlyFolder, old_log,
       0444, false, false,
       "zembrow: cannot replace Log.txt: Permission denied; the Log.txt there is from an "
       "earlier run\n",
       "old"},
      {"read-only folder, an old log we may write with a second link: not emptied under it",
       LogPlace::ReadOnlyFolder, old_log, 0644, true, false,
       "zembrow: cannot replace Log.txt: Permission denied; the Log.txt there is from an "
       "earlier run\n",
       "old"},
      {"read-only folder, no log: nothing to replace", LogPlace::ReadOnlyFolder, "", 0, false,
       false, "zembrow: cannot create Log.txt: Permission denied\n", ""},
      {"read-only mount, no log: nothing to replace", LogPlace::ReadOnlyMount, "", 0, false, false,
       "zembrow: cannot create Log.txt: Read-only file system\n", ""},
      {"read-only mount, an old log: said to be old", LogPlace::ReadOnlyMount, old_log, 0, false,
       false,
       "zembrow: cannot replace Log.txt: Read-only file system; the Log.txt there is from an "
       "earlier run\n",
       "old"},
      {"full disk: said once, whole lines only", LogPlace::FullDisk, "", 0, false, true,
       "zembrow: cannot write Log.txt: No space left on device; the log ends there\n", "new"},
  };
  std::string not_run;  // the cases this machine cannot make, each with its reason
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LogRun run = RunLogCase(c.place, c.old_log, c.old_mode, 100, c.second_link);
    if (run.skipped) {
      not_run += std::string(not_run.empty() ? "" : "; ") + c.name + ": " + run.why_skipped;
      continue;
    }
    EXPECT_EQ(run.opened, c.opened);
    EXPECT_EQ(run.err, c.err);
    if (c.text.empty()) {
      EXPECT_FALSE(run.had_log);
    } else if (c.text == "old") {
      EXPECT_EQ(run.after, c.old_log);
      if (c.second_link) {
        EXPECT_EQ(run.other_link, c.old_log);
      }
    } else {
      // This run's lines only, each whole, however many fitted.
      ASSERT_GE(run.after.size(), 2u);
      EXPECT_EQ(run.after.substr(0, 2), "\xFF\xFE");
      EXPECT_EQ(run.after.size() % 2, 0u);
      const std::string text = LogText(run.after);
      EXPECT_EQ(text.find("old"), std::string::npos);
      EXPECT_NE(text.find("number 0\n"), std::string::npos) << text;
      EXPECT_EQ(text.back(), '\n');
      if (c.place == LogPlace::FullDisk) {
        EXPECT_EQ(text.find("number 99"), std::string::npos);
      }
    }
  }
  // Shown as skipped, not passed, when a case could not run (a failure still fails).
  if (!not_run.empty()) GTEST_SKIP() << "not run: " << not_run;
}

}  // namespace
