// The file watch on real files in a scratch folder, both ways: inotify and polling.
#include "platform/system/file_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/system/fd_wait.h"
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

// What FaultsInOwnMountNamespace returns when the child could not mount (no namespace, or
// its body returned it: a mount refused), and when it ended without telling.
constexpr int kNoMount = -1;
constexpr int kNoWord = -2;

// Runs body in a child in a mount namespace of its own (made where a user namespace
// allows it when not root), so that its mounts stay there; returns the fault bits body
// returns, through a pipe, so that every bit arrives whatever the exit status can hold.
int FaultsInOwnMountNamespace(const std::function<int()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return kNoWord;
  const pid_t child = fork();
  if (child == 0) {
    ::close(fds[0]);
    std::string why;
    const int fault = zt::OwnMountNamespace(why) ? body() : kNoMount;
    _exit(::write(fds[1], &fault, sizeof fault) == sizeof fault ? 0 : 1);
  }
  ::close(fds[1]);
  int fault = kNoWord;
  if (child < 0 || ::read(fds[0], &fault, sizeof fault) != sizeof fault) fault = kNoWord;
  ::close(fds[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return fault;
}

// A scratch folder holding real/a.png ("abc", dated long ago) and real/ mounted again at
// fuse/ by bindfs, a FUSE file system, unmounted at the end. mounted is false where bindfs
// cannot mount here.
struct FuseFolder {
  zt::ScratchFolder folder;
  bool mounted = Mount();
  ~FuseFolder() {
    if (!mounted) return;
    const std::string at = folder.path() + "/fuse";
    std::system(
        ("fusermount3 -u " + at + " 2>/dev/null || fusermount -u " + at + " 2>/dev/null").c_str());
  }
  bool Mount() {
    ::mkdir("real", 0755);
    ::mkdir("fuse", 0755);
    PutOld("real/a.png", "abc");
    const std::string command = "bindfs --no-allow-other " + folder.path() + "/real " +
                                folder.path() + "/fuse >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }
};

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
    {"a link to a folder on the way retargeted",
     [] {
       ::mkdir("one", 0755);
       ::mkdir("two", 0755);
       PutOld("one/a.png", "abc");
       PutOld("two/a.png", "abc");
       Link("one", "dir");
       Link("dir/a.png", "title2.png");
     },
     [] { RenameOver("dir", [](const std::string& p) { Link("two", p); }); }, true},
    {"a folder on the way moved away and replaced",
     [] {
       ::mkdir("pkg", 0755);
       ::mkdir("pkg/share", 0755);
       PutOld("pkg/share/a.png", "abc");
       Link("pkg/share/a.png", "title2.png");
     },
     [] {
       ::rename("pkg", "pkg.old");
       ::mkdir("pkg", 0755);
       ::mkdir("pkg/share", 0755);
       PutOld("pkg/share/a.png", "abc");
     },
     true},
    {"written through another hard link",
     [] {
       ::mkdir("other", 0755);
       PutOld("title2.png", "abc");
       ::link("title2.png", "other/hard.png");
     },
     [] { WriteInPlace("other/hard.png"); }, true},
    {"a link into a missing folder, the folder and file made",
     [] { Link("later/a.png", "title2.png"); },
     [] {
       ::mkdir("later", 0755);
       Put("later/a.png", "abc");
     },
     true},
    {"a file dated past 2038 dated a day later",
     [] {
       Put("title2.png", "abc");
       ASSERT_TRUE(zt::DateFile("title2.png", zt::k2040));
     },
     [] { ASSERT_TRUE(zt::DateFile("title2.png", zt::k2040 + 86400)); }, true},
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

// The watch asked for is the watch made: polling when asked, else inotify unless the
// machine has none to give (then it polls and says why, and the polling is checked).
void ExpectWay(const FileWatch& watch, FileWatch::Way way) {
  if (way == FileWatch::Way::Poll || watch.fd() < 0) {
    EXPECT_NE(watch.How().find("polling"), std::string::npos) << watch.How();
    const bool machine_has_none = watch.How().find("out of inotify watches") != std::string::npos ||
                                  watch.How().find("no inotify") != std::string::npos;
    EXPECT_TRUE(way == FileWatch::Way::Poll || machine_has_none) << watch.How();
  } else {
    EXPECT_NE(watch.How().find("inotify"), std::string::npos) << watch.How();
  }
}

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
      ExpectWay(watch, way);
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
// The first target is named relative to the link, the second by its full path.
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
    const std::string full = folder.path() + "/two/a.png";
    RenameOver("title2.png", [&](const std::string& p) { Link(full, p); });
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

// A link into a folder that does not exist yet needs no polling: the folder that should
// hold it tells when it comes, and the way is watched on from there.
TEST(FileWatch, AMissingFolderOnTheWayIsWaitedForWithoutPolling) {
  zt::ScratchFolder folder;
  Link("later/deeper/a.png", "title2.png");
  FileWatch watch("title2.png");
  if (watch.fd() < 0) GTEST_SKIP() << watch.How();
  std::uint64_t now = 0;
  EXPECT_TRUE(watch.Changed(now));
  EXPECT_FALSE(watch.Changed(now += FileWatch::kCheckMs));
  ::mkdir("later", 0755);
  EXPECT_TRUE(watch.Changed(now += FileWatch::kCheckMs));
  ::mkdir("later/deeper", 0755);
  EXPECT_TRUE(watch.Changed(now += FileWatch::kCheckMs));
  Put("later/deeper/a.png", "abc");
  EXPECT_TRUE(watch.Changed(now += FileWatch::kCheckMs));
  EXPECT_GE(watch.fd(), 0) << watch.How();
  EXPECT_FALSE(watch.HowChanged()) << watch.How();
  // Gone again, folders and all: still notified.
  ::unlink("later/deeper/a.png");
  ::rmdir("later/deeper");
  ::rmdir("later");
  EXPECT_TRUE(watch.Changed(now += FileWatch::kCheckMs));
  ::mkdir("later", 0755);
  ::mkdir("later/deeper", 0755);
  Put("later/deeper/a.png", "xyz");
  EXPECT_TRUE(watch.Changed(now += FileWatch::kCheckMs));
  EXPECT_GE(watch.fd(), 0) << watch.How();
}

int OpenFds() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

// The inotify watches this process holds, all descriptors together.
int InotifyWatches() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fdinfo")) {
    std::ifstream info(entry.path());
    for (std::string line; std::getline(info, line);) n += line.rfind("inotify wd:", 0) == 0;
  }
  return n;
}

// Moving the watches about as the way changes, and ending, keeps no descriptor open and
// no watch on what is no longer on the way.
TEST(FileWatch, KeepsNoDescriptorItNoLongerNeeds) {
  zt::ScratchFolder folder;
  ::mkdir("one", 0755);
  ::mkdir("two", 0755);
  PutOld("one/a.png", "abc");
  PutOld("two/a.png", "abc");
  Link("one/a.png", "title2.png");
  const int before = OpenFds();
  {
    FileWatch watch("title2.png");
    if (watch.fd() < 0) GTEST_SKIP() << watch.How();
    const int watching = OpenFds();
    // inotify, the mount table twice (one for the set, one the watch polls alone), the set.
    EXPECT_LE(watching - before, 4);
    // The folder holding the link, the target's folder and the target itself.
    const int watches = InotifyWatches();
    EXPECT_EQ(watches, 3);
    std::uint64_t now = 0;
    for (int i = 0; i < 10; ++i) {
      RenameOver("title2.png",
                 [&](const std::string& p) { Link(i % 2 ? "one/a.png" : "two/a.png", p); });
      EXPECT_TRUE(watch.Changed(now += FileWatch::kCheckMs));
    }
    EXPECT_EQ(OpenFds(), watching);
    EXPECT_EQ(InotifyWatches(), watches);
  }
  EXPECT_EQ(OpenFds(), before);
}

// Events lost to a full queue are no reason to miss a change: everything is looked at again.
TEST(FileWatch, AnOverflowingQueueLosesNoChange) {
  zt::ScratchFolder folder;
  PutOld("title2.png", "abc");
  FileWatch watch("title2.png");
  if (watch.fd() < 0) GTEST_SKIP() << watch.How();
  long queue = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queue;
  if (queue <= 0 || queue > 200000) GTEST_SKIP() << "inotify queue of " << queue << " events";
  std::uint64_t now = 0;
  EXPECT_TRUE(watch.Changed(now));
  // Another name made and removed in the watched folder, until the queue overflows ...
  for (long i = 0; i < queue / 2 + 16; ++i) {
    Put("other", "");
    ::unlink("other");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
  // ... then the file written in place: its own event is lost.
  WriteInPlace("title2.png");
  EXPECT_TRUE(watch.Changed(now += FileWatch::kCheckMs));
  EXPECT_FALSE(watch.Changed(now += FileWatch::kCheckMs));
  EXPECT_GE(watch.fd(), 0) << watch.How();
}

// Every failure on the way but "not there" leaves the watch without part of the way: it
// polls, says why, and a change is seen. A folder whose name is near PATH_MAX, reached
// through a link (the kernel resolves it, the watch cannot name what is in it); more links
// than the kernel follows.
TEST(FileWatch, AWayItCannotWalkIsPolledWithTheReason) {
  struct Way {
    const char* what;
    std::function<void(const std::string& scratch)> make;  // title2.png and what it leads to
    const char* reason;
    std::function<void()> change;
  };
  const Way ways[] = {
      {"a folder near PATH_MAX",
       [](const std::string& scratch) {
         // Folders of 200 characters down to about 4 090 characters in all.
         int at = ::open(".", O_RDONLY | O_DIRECTORY);
         std::string deep = scratch;
         while (deep.size() + 201 < 4090) {
           const std::string name(200, 'd');
           ::mkdirat(at, name.c_str(), 0755);
           const int next = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY);
           ::close(at);
           at = next;
           deep += "/" + name;
         }
         const std::string last(4090 - deep.size() - 1, 'e');
         ::mkdirat(at, last.c_str(), 0755);
         deep += "/" + last;
         const int file = ::openat(at, (last + "/a.png").c_str(), O_WRONLY | O_CREAT, 0644);
         ASSERT_EQ(::write(file, "abc", 3), 3);
         const timespec old[2] = {{1000000, 0}, {1000000, 0}};
         ::futimens(file, old);
         ::close(file);
         ::close(at);
         Link(deep, "deep");
         Link("deep/a.png", "title2.png");
       },
       "File name too long", [] { WriteInPlace("title2.png"); }},
      {"a chain of 42 links",
       [](const std::string&) {
         PutOld("a.png", "abc");
         for (int i = 1; i <= 40; ++i) Link("l" + std::to_string(i), "l" + std::to_string(i - 1));
         Link("nowhere.png", "l40");
         Link("l0", "title2.png");
       },
       "more than 40 links on the way",
       [] { RenameOver("title2.png", [](const std::string& p) { Link("a.png", p); }); }},
  };
  zt::Table table("how a way it cannot walk is watched, and a change seen");
  for (const Way& w : ways) {
    zt::ScratchFolder folder;
    w.make(folder.path());
    FileWatch watch("title2.png");
    std::uint64_t now = 5000;
    watch.Changed(now);
    watch.Changed(now += FileWatch::kCheckMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    w.change();
    const bool seen = watch.Changed(now += FileWatch::kCheckMs);
    const bool polled = watch.How().find("polling") != std::string::npos &&
                        watch.How().find(w.reason) != std::string::npos;
    table.Row(std::string(w.what) + ": " + watch.How(), std::make_pair(true, true),
              std::make_pair(polled, seen));
  }
  EXPECT_TRUE(table.Holds());
}

// A mount over a folder on the way to a file not there yet moves the watch onto the
// mounted folder: the file made there afterwards is seen. The mount table's readiness is
// taken by the sleep's poll first (as the core's sleep does) before the watch is asked.
TEST(FileWatch, AMountOverTheWayMovesTheWatchOntoIt) {
  zt::ScratchFolder folder;
  ::mkdir("sub", 0755);
  ::mkdir("elsewhere", 0755);
  Link("sub/a.png", "title2.png");
  const int faults = FaultsInOwnMountNamespace([] {
    FileWatch watch("title2.png");
    if (watch.fd() < 0) return kNoMount;
    std::uint64_t now = 0;
    int fault = 0;
    watch.Changed(now);
    if (watch.Changed(now += FileWatch::kCheckMs)) fault |= 1;
    // A bind mount, then a tmpfs over it: each time the sleep wakes for the mount, and
    // again for the file made under it, which is seen.
    for (const bool tmpfs : {false, true}) {
      const int bit = tmpfs ? 16 : 2;
      ::unlink("sub/a.png");
      watch.Changed(now += FileWatch::kCheckMs);
      const int made = tmpfs ? mount("none", "sub", "tmpfs", 0, "size=64k")
                             : mount("elsewhere", "sub", nullptr, MS_BIND, nullptr);
      if (made != 0) return kNoMount;
      if (!platform::Readable(watch.fd())) fault |= bit;
      watch.Changed(now += FileWatch::kCheckMs);
      Put("sub/a.png", "abc");
      if (!platform::Readable(watch.fd())) fault |= bit * 2;
      if (!watch.Changed(now += FileWatch::kCheckMs)) fault |= bit * 4;
    }
    if (watch.fd() < 0) fault |= 128;  // still notified, not polling
    return fault;
  });
  if (faults == kNoMount) GTEST_SKIP() << "no mount namespace to mount in";
  // 1: a change with nothing new; 2, 16: no wake for the bind mount, the tmpfs; 4, 32: no
  // wake for the file made under it; 8, 64: that file not seen; 128: polling.
  EXPECT_EQ(faults, 0) << "fault bits (" << kNoWord << ": the child said nothing)";
}

// A file system mounted over the file, or over a folder on the way, tells inotify
// nothing: the mount table wakes the watch, which looks again. Done in a mount namespace
// of a child of our own (made where a user namespace allows it when not root).
TEST(FileWatch, AMountOverTheWayIsSeen) {
  zt::ScratchFolder folder;
  ::mkdir("sub", 0755);
  PutOld("sub/a.png", "abc");
  PutOld("other.png", "xyz");
  ::mkdir("elsewhere", 0755);
  PutOld("elsewhere/a.png", "123");
  Link("sub/a.png", "title2.png");
  const int faults = FaultsInOwnMountNamespace([] {
    FileWatch watch("title2.png");
    if (watch.fd() < 0) return kNoMount;
    std::uint64_t now = 0;
    int fault = 0;
    if (!watch.Changed(now)) fault |= 1;
    if (watch.Changed(now += FileWatch::kCheckMs)) fault |= 2;
    // Over the file: the sleep is woken, and the change seen.
    if (mount("other.png", "sub/a.png", nullptr, MS_BIND, nullptr) != 0) return kNoMount;
    if (!platform::Readable(watch.fd())) fault |= 4;
    if (!watch.Changed(now += FileWatch::kCheckMs)) fault |= 8;
    if (watch.Changed(now += FileWatch::kCheckMs)) fault |= 16;
    // Over the folder on the way.
    if (mount("elsewhere", "sub", nullptr, MS_BIND, nullptr) != 0) return kNoMount;
    if (!platform::Readable(watch.fd())) fault |= 32;
    if (!watch.Changed(now += FileWatch::kCheckMs)) fault |= 64;
    if (watch.Changed(now += FileWatch::kCheckMs)) fault |= 128;
    return fault;
  });
  if (faults == kNoMount) GTEST_SKIP() << "no mount namespace to mount in";
  EXPECT_EQ(faults, 0) << "fault bits (" << kNoWord << ": the child said nothing)";
}

// A path that goes through a FUSE file system (here bindfs) is polled, and said to be;
// when the link leads elsewhere again, notification comes back, and says so too.
TEST(FileWatch, PollsOnlyWhileTheWayCrossesAFuseFolder) {
  FuseFolder fuse;
  if (!fuse.mounted) GTEST_SKIP() << "cannot mount with bindfs here";
  PutOld("local.png", "abc");
  Link("fuse/a.png", "title2.png");
  const int before = OpenFds();
  FileWatch watch("title2.png");
  EXPECT_EQ(watch.fd(), -1);
  EXPECT_NE(watch.How().find("polling"), std::string::npos) << watch.How();
  EXPECT_NE(watch.How().find("FUSE"), std::string::npos) << watch.How();
  EXPECT_FALSE(watch.HowChanged());  // the first way is told by whoever made the watch
  EXPECT_EQ(OpenFds(), before);
  std::uint64_t now = 0;
  EXPECT_TRUE(watch.Changed(now));
  // Written behind the mount's back: polling sees it, by the times or, where the mount
  // keeps old ones, by the re-read within a second.
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
  WriteInPlace("real/a.png");
  bool seen = false;
  while (!seen && now <= FileWatch::kReReadMs) seen = watch.Changed(now += FileWatch::kCheckMs);
  EXPECT_TRUE(seen);
  // The link leads to a local file now: within a second, notified again, and said.
  RenameOver("title2.png", [](const std::string& p) { Link("local.png", p); });
  bool back = false;
  for (int i = 0; i < 40 && !back; ++i) {
    watch.Changed(now += FileWatch::kCheckMs);
    back = watch.fd() >= 0;
  }
  ASSERT_TRUE(back) << watch.How();
  EXPECT_TRUE(watch.HowChanged());
  EXPECT_NE(watch.How().find("inotify"), std::string::npos) << watch.How();
  EXPECT_NE(watch.How().find("again"), std::string::npos) << watch.How();
  EXPECT_EQ(watch.NextCheckMs(), UINT64_MAX);  // no wake-ups of its own at rest
  EXPECT_FALSE(watch.Changed(now += 60000));
  // And back onto the mount mid-run: polling again, said again.
  RenameOver("title2.png", [](const std::string& p) { Link("fuse/a.png", p); });
  EXPECT_TRUE(watch.Changed(now += FileWatch::kCheckMs));
  EXPECT_EQ(watch.fd(), -1);
  EXPECT_TRUE(watch.HowChanged());
  EXPECT_NE(watch.How().find("FUSE"), std::string::npos) << watch.How();
  EXPECT_EQ(OpenFds(), before);
}

// A change that comes just before the watch goes back from polling to inotify is told by
// that call, not lost: the retry sets the watches on what the path leads to now. The
// clock is the test's: the retry is due a second after the first look, before the next
// stat check.
TEST(FileWatch, AChangeJustBeforeNotificationComesBackIsTold) {
  FuseFolder fuse;
  if (!fuse.mounted) GTEST_SKIP() << "cannot mount with bindfs here";
  PutOld("local.png", "xyz");
  Link("fuse/a.png", "title2.png");
  FileWatch watch("title2.png");
  ASSERT_EQ(watch.fd(), -1) << watch.How();
  EXPECT_TRUE(watch.Changed(0));  // the first look; notification is tried again at 1000
  const std::uint64_t last_check = FileWatch::kReReadMs - 1;
  watch.Changed(last_check);  // a stat check, and no retry yet
  ASSERT_EQ(watch.fd(), -1) << watch.How();
  RenameOver("title2.png", [](const std::string& p) { Link("local.png", p); });
  ASSERT_LT(FileWatch::kReReadMs, last_check + FileWatch::kCheckMs);  // no stat check due
  EXPECT_TRUE(watch.Changed(FileWatch::kReReadMs));
  EXPECT_GE(watch.fd(), 0) << watch.How();
}

// The walk follows links as the kernel does: a chain of exactly 40 is followed to the
// file, which is then watched itself; a 41st link is a loop, which only polling can
// watch (the name leads nowhere until the chain is shortened).
TEST(FileWatch, FollowsFortyLinksAndNoMore) {
  for (int links : {40, 41}) {
    SCOPED_TRACE(std::to_string(links) + " links");
    zt::ScratchFolder folder;
    ::mkdir("chain", 0755);
    PutOld("chain/a.png", "abc");
    for (int i = 1; i < links; ++i)
      Link(i + 1 < links ? "l" + std::to_string(i + 1) : "a.png", "chain/l" + std::to_string(i));
    Link(links > 1 ? "chain/l1" : "chain/a.png", "title2.png");
    struct stat st {};
    const bool opens = ::stat("title2.png", &st) == 0;
    ASSERT_EQ(opens, links <= 40) << "the kernel's own limit is not 40 here";
    const FileWatch probe("chain/a.png");
    if (probe.fd() < 0) GTEST_SKIP() << probe.How();
    FileWatch watch("title2.png");
    if (opens) {
      EXPECT_GE(watch.fd(), 0) << watch.How();
      EXPECT_NE(watch.How().find("the file itself"), std::string::npos) << watch.How();
    } else {
      EXPECT_EQ(watch.fd(), -1) << watch.How();
      EXPECT_NE(watch.How().find("more than 40 links"), std::string::npos) << watch.How();
    }
    std::uint64_t now = 0;
    EXPECT_TRUE(watch.Changed(now));
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    WriteInPlace("chain/a.png");
    EXPECT_EQ(watch.Changed(now += FileWatch::kCheckMs), opens);
  }
}

}  // namespace
