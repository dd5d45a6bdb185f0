// The file watch on real files in a scratch folder, both ways: inotify and polling.
#include "platform/file_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "tests/support.h"

namespace {

using platform::FileWatch;

void Put(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// Same size, new bytes, same inode: what stat alone sees only by the times.
void WriteInPlace(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, "NEW", 3), 3);
  ::close(fd);
}

// A file made "long ago", so a change now gives it other times even on a coarse clock.
void PutOld(const std::string& path, const std::string& bytes) {
  Put(path, bytes);
  const timespec old[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
}

// Replaces whatever is at path at once, as editors and `ln -sfn` do.
void RenameOver(const std::string& path, const std::function<void(const std::string&)>& make) {
  make(path + ".new");
  ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
}

void Link(const std::string& target, const std::string& path) {
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

struct Case {
  const char* what;
  std::function<void()> before;  // what is there when the watch starts
  std::function<void()> change;
  bool changed;
};

const Case kCases[] = {
    {"created", [] {}, [] { Put("title2.png", "abc"); }, true},
    {"deleted", [] { PutOld("title2.png", "abc"); }, [] { ::unlink("title2.png"); }, true},
    {"moved out", [] { PutOld("title2.png", "abc"); },
     [] { ::rename("title2.png", "elsewhere.png"); }, true},
    {"moved in", [] { PutOld("other.png", "abc"); }, [] { ::rename("other.png", "title2.png"); },
     true},
    {"renamed over", [] { PutOld("title2.png", "abc"); },
     [] { RenameOver("title2.png", [](const std::string& p) { Put(p, "xyz"); }); }, true},
    {"written in place", [] { PutOld("title2.png", "abc"); }, [] { WriteInPlace("title2.png"); },
     true},
    {"attributes", [] { PutOld("title2.png", "abc"); }, [] { ::chmod("title2.png", 0600); }, true},
    {"link retargeted",
     [] {
       PutOld("a.png", "abc");
       PutOld("b.png", "abc");
       Link("a.png", "title2.png");
     },
     [] { RenameOver("title2.png", [](const std::string& p) { Link("b.png", p); }); }, true},
    {"link target elsewhere written",
     [] {
       ::mkdir("sub", 0755);
       PutOld("sub/a.png", "abc");
       Link("sub/a.png", "title2.png");
     },
     [] { WriteInPlace("sub/a.png"); }, true},
    {"link target elsewhere renamed over",
     [] {
       ::mkdir("sub", 0755);
       PutOld("sub/a.png", "abc");
       Link("sub/a.png", "title2.png");
     },
     [] { RenameOver("sub/a.png", [](const std::string& p) { Put(p, "xyz"); }); }, true},
    {"dangling link target created",
     [] {
       ::mkdir("sub", 0755);
       Link("sub/a.png", "title2.png");
     },
     [] { Put("sub/a.png", "abc"); }, true},
    {"link through a link, last target written",
     [] {
       ::mkdir("sub", 0755);
       PutOld("sub/a.png", "abc");
       Link("a.png", "sub/b.png");
       Link("sub/b.png", "title2.png");
     },
     [] { WriteInPlace("sub/a.png"); }, true},
    // Nothing that is the file changes.
    {"nothing", [] { PutOld("title2.png", "abc"); }, [] {}, false},
    {"another file written",
     [] {
       PutOld("title2.png", "abc");
       PutOld("Log.txt", "abc");
     },
     [] { WriteInPlace("Log.txt"); }, false},
    {"another file next to the target written",
     [] {
       ::mkdir("sub", 0755);
       PutOld("sub/a.png", "abc");
       PutOld("sub/c.png", "abc");
       Link("sub/a.png", "title2.png");
     },
     [] { WriteInPlace("sub/c.png"); }, false},
    {"no file, another made", [] {}, [] { Put("title3.png", "abc"); }, false},
};

// Each way a file changes, for both ways of watching: the first call is true, a call with
// nothing new is false, the change is seen once and then nothing more.
TEST(FileWatch, SeesEachWayTheFileChanges) {
  for (FileWatch::Way way : {FileWatch::Way::Best, FileWatch::Way::Poll}) {
    const std::string how = way == FileWatch::Way::Best ? "inotify: " : "polling: ";
    zt::Table seen("change seen");
    zt::Table quiet("quiet after");
    for (const Case& c : kCases) {
      zt::ScratchFolder folder;
      c.before();
      FileWatch watch("title2.png", way);
      ASSERT_EQ(watch.fd() >= 0, way == FileWatch::Way::Best) << watch.How();
      std::uint64_t now = 5000;
      EXPECT_TRUE(watch.Changed(now)) << c.what;
      now += FileWatch::kCheckMs;
      EXPECT_FALSE(watch.Changed(now)) << how << c.what;
      // The file times come from a clock that may tick only every few milliseconds.
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      c.change();
      now += FileWatch::kCheckMs;
      seen.Row(how + c.what, c.changed, watch.Changed(now));
      now += FileWatch::kCheckMs;
      quiet.Row(how + c.what, false, watch.Changed(now));
    }
    EXPECT_TRUE(seen.Holds());
    EXPECT_TRUE(quiet.Holds());
  }
}

// A retargeted link moves the watch: the new target is followed, the old one no longer.
TEST(FileWatch, FollowsTheLinkToItsNewTarget) {
  for (FileWatch::Way way : {FileWatch::Way::Best, FileWatch::Way::Poll}) {
    zt::ScratchFolder folder;
    ::mkdir("one", 0755);
    ::mkdir("two", 0755);
    PutOld("one/a.png", "abc");
    PutOld("two/a.png", "abc");
    Link("one/a.png", "title2.png");
    FileWatch watch("title2.png", way);
    std::uint64_t now = 5000;
    EXPECT_TRUE(watch.Changed(now));
    RenameOver("title2.png", [](const std::string& p) { Link("two/a.png", p); });
    EXPECT_TRUE(watch.Changed(now += FileWatch::kCheckMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    WriteInPlace("one/a.png");
    EXPECT_FALSE(watch.Changed(now += FileWatch::kCheckMs)) << watch.How();
    WriteInPlace("two/a.png");
    EXPECT_TRUE(watch.Changed(now += FileWatch::kCheckMs)) << watch.How();
  }
}

TEST(FileWatch, InotifyWakesItsDescriptorAndNeedsNoChecks) {
  zt::ScratchFolder folder;
  FileWatch watch("title2.png");
  ASSERT_GE(watch.fd(), 0) << watch.How();
  EXPECT_NE(watch.How().find("inotify"), std::string::npos) << watch.How();
  EXPECT_EQ(watch.NextCheckMs(), UINT64_MAX);
  EXPECT_TRUE(watch.Changed(0));
  // Nothing to read until the file changes; then the descriptor is readable.
  fd_set ready;
  timeval zero{0, 0};
  FD_ZERO(&ready);
  FD_SET(watch.fd(), &ready);
  EXPECT_EQ(::select(watch.fd() + 1, &ready, nullptr, nullptr, &zero), 0);
  Put("title2.png", "abc");
  FD_ZERO(&ready);
  FD_SET(watch.fd(), &ready);
  EXPECT_EQ(::select(watch.fd() + 1, &ready, nullptr, nullptr, &zero), 1);
  EXPECT_TRUE(watch.Changed(0));
  // Even long after, with nothing new: no change and nothing forced.
  EXPECT_FALSE(watch.Changed(60 * 60 * 1000));
}

// Polling looks only when a check is due, and asks for a full re-read at most once a
// second, for changes stat cannot see; a file that does not exist needs no re-read.
TEST(FileWatch, PollingChecksWhenDueAndReReadsOnceASecond) {
  zt::ScratchFolder folder;
  PutOld("title2.png", "abc");
  FileWatch watch("title2.png", FileWatch::Way::Poll);
  EXPECT_EQ(watch.fd(), -1);
  EXPECT_NE(watch.How().find("polling"), std::string::npos) << watch.How();
  EXPECT_EQ(watch.NextCheckMs(), 0u);
  EXPECT_TRUE(watch.Changed(1000));
  EXPECT_EQ(watch.NextCheckMs(), 1000 + FileWatch::kCheckMs);
  Put("title2.png", "abcdef");
  EXPECT_FALSE(watch.Changed(1000 + FileWatch::kCheckMs - 1));  // not due yet
  EXPECT_TRUE(watch.Changed(1000 + FileWatch::kCheckMs));
  // Nothing new: checked every 32 ms for 10 s, about one re-read a second, never more.
  const std::uint64_t changed_at = 1000 + FileWatch::kCheckMs;
  std::uint64_t now = changed_at;
  int rereads = 0;
  while ((now += FileWatch::kCheckMs) <= changed_at + 10 * FileWatch::kReReadMs)
    rereads += watch.Changed(now) ? 1 : 0;
  EXPECT_GE(rereads, 9);
  EXPECT_LE(rereads, 10);

  ::unlink("title2.png");
  EXPECT_TRUE(watch.Changed(now += FileWatch::kCheckMs));
  bool any = false;
  for (int i = 0; i < 100; ++i) any = watch.Changed(now += FileWatch::kCheckMs) || any;
  EXPECT_FALSE(any) << "a missing file asked to be re-read";
}

// Where inotify cannot watch (here a link into a folder that does not exist yet, so its
// appearance could not be told), the watch polls and still sees the file come.
TEST(FileWatch, FallsBackToPollingWhereInotifyCannotWatch) {
  zt::ScratchFolder folder;
  Link("later/a.png", "title2.png");
  FileWatch watch("title2.png");
  EXPECT_EQ(watch.fd(), -1);
  EXPECT_NE(watch.How().find("polling"), std::string::npos) << watch.How();
  EXPECT_NE(watch.How().find("later"), std::string::npos) << watch.How();
  std::uint64_t now = 0;
  EXPECT_TRUE(watch.Changed(now));
  EXPECT_FALSE(watch.Changed(now += FileWatch::kCheckMs));
  ::mkdir("later", 0755);
  Put("later/a.png", "abc");
  EXPECT_TRUE(watch.Changed(now += FileWatch::kCheckMs));
}

// A watch that was working and loses its folder's watch (the folder is gone) polls on.
TEST(FileWatch, LosingTheTargetFolderFallsBackToPolling) {
  zt::ScratchFolder folder;
  ::mkdir("sub", 0755);
  PutOld("sub/a.png", "abc");
  Link("sub/a.png", "title2.png");
  FileWatch watch("title2.png");
  ASSERT_GE(watch.fd(), 0) << watch.How();
  std::uint64_t now = 0;
  EXPECT_TRUE(watch.Changed(now));
  ::unlink("sub/a.png");
  ::rmdir("sub");
  EXPECT_TRUE(watch.Changed(now += FileWatch::kCheckMs));
  EXPECT_EQ(watch.fd(), -1);
  EXPECT_NE(watch.How().find("polling"), std::string::npos) << watch.How();
  ::mkdir("sub", 0755);
  Put("sub/a.png", "abc");
  EXPECT_TRUE(watch.Changed(now += FileWatch::kCheckMs));
}

}  // namespace
