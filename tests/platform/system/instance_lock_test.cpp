// The one-copy lock: its name for each display, the place it is kept, what a second
// copy learns of the holder, and what is planted at its name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/system/instance_lock.h"
#include "tests/support.h"

namespace {

using zt::Slurp;

// A socket bound at path: listening while the returned descriptor is open, or, closed
// at once, stale (the file stays, nobody answers).
int BoundSocket(const std::string& path, bool listening) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  EXPECT_EQ(listen(fd, 4), 0);
  if (listening) return fd;
  close(fd);
  return -1;
}

TEST(LockName, OneNamePerDisplay) {
  zt::ScratchFolder dir;
  // A compositor's socket, reached directly, through a linked runtime folder and by its
  // path; a stale socket and a plain file where sockets are looked for.
  const int live = BoundSocket(dir.path() + "/wayland-1", true);
  BoundSocket(dir.path() + "/wayland-stale", false);
  dir.Write("wayland-file", "");
  std::filesystem::create_directory_symlink(dir.path(), dir.path() + "/linked");
  const std::string linked = dir.path() + "/linked";
  const std::string socket_path = dir.path() + "/wayland-1";
  const std::string file_path = dir.path() + "/wayland-file";
  using Names = std::vector<std::string>;
  const Names wayland_names =
      platform::InstanceLock::DisplayNames("wayland", ":0", "wayland-1", dir.path().c_str());
  // The socket's path with its folder resolved, as a file name.
  auto named = [&](const std::string& socket) {
    std::string word = std::filesystem::canonical(dir.path()).string().substr(1) + "/" + socket;
    std::replace(word.begin(), word.end(), '/', '_');
    return "wayland-" + word;
  };
  const std::string wayland = named("wayland-1");
  ASSERT_EQ(wayland_names, Names{wayland});

  char host[256] = {};
  gethostname(host, sizeof host - 1);
  const std::string own_host = std::string(host) + ":2.0";
  const char* run = dir.path().c_str();
  struct Case {
    const char *driver, *display, *wayland_display, *runtime;
    Names names;
  } cases[] = {
      {"x11", ":0", nullptr, nullptr, {"x11-0"}},
      {"x11", ":0.1", nullptr, nullptr, {"x11-0"}},
      {"x11", "unix:0", nullptr, nullptr, {"x11-0"}},
      {"x11", "unix:00.0", nullptr, nullptr, {"x11-0"}},
      {"x11", "localhost:0", nullptr, nullptr, {"x11-0"}},
      {"x11", "127.0.0.1:0.0", nullptr, nullptr, {"x11-0"}},
      {"x11", "tcp/localhost:0", nullptr, nullptr, {"x11-0"}},
      {"x11", "/tmp/.X11-unix/X0", nullptr, nullptr, {"x11-0"}},
      {"x11", ":7", nullptr, nullptr, {"x11-7"}},
      {"x11", own_host.c_str(), nullptr, nullptr, {"x11-2"}},
      {"x11", "otherhost:0", nullptr, nullptr, {"x11-otherhost-0"}},
      {"x11", "other.example:1.0", nullptr, nullptr, {"x11-other.example-1"}},
      {"x11", "../../x/y:1", nullptr, nullptr, {"x11-..-.._x_y-1"}},
      // On X11 the X display always names the window's display; a compositor that
      // answers on WAYLAND_DISPLAY adds its desktop, so that an XWayland copy and a native
      // one are one game. A stale socket, a plain file or no socket adds nothing.
      {"x11", ":0", "wayland-1", run, {"x11-0", wayland}},
      {"x11", ":1", socket_path.c_str(), nullptr, {"x11-1", wayland}},
      {"x11", ":0", "wayland-1", linked.c_str(), {"x11-0", wayland}},
      {"x11", ":0", "wayland-stale", run, {"x11-0"}},
      {"x11", ":0", "wayland-file", run, {"x11-0"}},
      {"x11", ":0", file_path.c_str(), nullptr, {"x11-0"}},
      {"x11", ":0", "wayland-9", run, {"x11-0"}},
      {"x11", ":0", "wayland-1", nullptr, {"x11-0"}},
      {"x11", ":0", "", run, {"x11-0"}},
      {"wayland", ":0", "wayland-1", linked.c_str(), {wayland}},
      {"wayland", nullptr, socket_path.c_str(), nullptr, {wayland}},
      {"wayland", nullptr, "wayland-9", run, {named("wayland-9")}},
      {"dummy", ":0", nullptr, nullptr, {"sdl-dummy"}},
      {nullptr, ":0", "wayland-1", run, {}},  // no driver connected: nothing to claim
  };
  zt::Table t("the lock's names for the display connected to");
  auto text = [](const Names& names) {
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : " ") + n;
    return s;
  };
  for (const Case& c : cases) {
    const Names got =
        platform::InstanceLock::DisplayNames(c.driver, c.display, c.wayland_display, c.runtime);
    t.Row(std::string(c.driver ? c.driver : "-") + " " + (c.display ? c.display : "-") + " " +
              (c.wayland_display ? c.wayland_display : "-"),
          text(c.names), text(got));
    for (const std::string& name : got) EXPECT_EQ(name.find('/'), std::string::npos) << name;
  }
  EXPECT_TRUE(t.Holds());
  // Named by path: a compositor's new socket at the same place (new inode) keeps the name,
  // so lock files do not pile up.
  close(live);
  std::filesystem::remove(socket_path);
  const int again = BoundSocket(socket_path, true);
  EXPECT_EQ(platform::InstanceLock::DisplayNames("wayland", ":0", "wayland-1", run), wayland_names);
  close(again);
}

// A scratch file system: a runtime root, a home and a /tmp of its own.
class LockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"run", "home", "tmp"}) mkdir((dir_.path() + "/" + d).c_str(), 0755);
    chmod((dir_.path() + "/home").c_str(), 0700);
    places_.runtime_root = dir_.path() + "/run";
    home_ = dir_.path() + "/home";
    places_.home_of = [](unsigned uid) { return uid == getuid() ? home_ : std::string(); };
    places_.tmp = dir_.path() + "/tmp";
  }
  std::string Runtime() const { return places_.runtime_root + "/" + std::to_string(getuid()); }
  std::string Folder() {
    std::string folder, error;
    EXPECT_TRUE(platform::InstanceLock::LockFolder("zembrow", places_, folder, error)) << error;
    return folder;
  }
  zt::ScratchFolder dir_;
  platform::LockPlaces places_;
  static inline std::string home_;  // what the password database names for this user
};

TEST_F(LockTest, SecondHolderIsRefusedAndAKilledHolderFreesIt) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::InstanceLock lock;
    std::string error;
    const bool ok = lock.Acquire("zembrow", "x11-0", error, places_) ==
                    platform::InstanceLock::Result::Acquired;
    const char byte = ok ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1 || !ok) _exit(2);
    pause();  // hold it until killed
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  platform::InstanceLock second;
  std::string error;
  EXPECT_EQ(second.Acquire("zembrow", "x11-0", error, places_),
            platform::InstanceLock::Result::HeldElsewhere);
  EXPECT_NE(error.find("already running"), std::string::npos);
  EXPECT_EQ(second.fd(), -1);
  // The refused copy learns who holds the lock, to bring that copy's window forward.
  EXPECT_EQ(second.HolderPid(), child);
  // Another display is another lock.
  platform::InstanceLock other;
  EXPECT_EQ(other.Acquire("zembrow", "x11-1", error, places_),
            platform::InstanceLock::Result::Acquired)
      << error;
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(second.Acquire("zembrow", "x11-0", error, places_),
            platform::InstanceLock::Result::Acquired)
      << error;
  EXPECT_GE(second.fd(), 0);
  EXPECT_EQ(second.path(), Folder() + "/zembrow.x11-0.lock");
  struct stat st {};
  ASSERT_EQ(stat(second.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The new holder's id replaces the dead one's, whole.
  EXPECT_EQ(Slurp(second.path()), std::to_string(getpid()) + "\n");
  close(ready[0]);
  close(ready[1]);
}

TEST_F(LockTest, ALockFileWithoutAProcessIdNamesNoHolder) {
  platform::InstanceLock holder;
  std::string error;
  ASSERT_EQ(holder.Acquire("zembrow", "x11-0", error, places_),
            platform::InstanceLock::Result::Acquired)
      << error;
  // Another open file description of the same file is refused like another process.
  auto holder_named_by = [&](const std::string& text) {
    std::ofstream(holder.path(), std::ios::binary | std::ios::trunc) << text;
    platform::InstanceLock second;
    EXPECT_EQ(second.Acquire("zembrow", "x11-0", error, places_),
              platform::InstanceLock::Result::HeldElsewhere);
    return second.HolderPid();
  };
  for (const char* text : {"", "\n", "abc\n", "-5\n", "0\n", "12x\n", "99999999999999999999999\n"})
    EXPECT_EQ(holder_named_by(text), 0) << '"' << text << '"';
  EXPECT_EQ(holder_named_by("4242\n"), 4242);
  EXPECT_EQ(holder_named_by("4242"), 4242);
}

TEST_F(LockTest, ThePlaceComesFromTheUserAndTheFileSystem) {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  const std::string home_folder = home_ + "/.cache/zembrow-" + host;
  const std::string tmp_folder = places_.tmp + "/zembrow-" + std::to_string(getuid());
  // Someone else made our /tmp folder first, open to all.
  mkdir(tmp_folder.c_str(), 0777);
  chmod(tmp_folder.c_str(), 0777);
  if (getuid() == 0) {
    ASSERT_EQ(chown(tmp_folder.c_str(), 65534, 65534), 0);
  }

  // No runtime folder: a private folder made in the home; the squatted /tmp does not
  // matter.
  EXPECT_EQ(Folder(), home_folder);
  struct stat st {};
  ASSERT_EQ(lstat(home_folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  platform::InstanceLock lock;
  std::string error;
  EXPECT_EQ(lock.Acquire("zembrow", "x11-0", error, places_),
            platform::InstanceLock::Result::Acquired)
      << error;
  lock.Release();

  // The runtime folder, when it is private, comes first.
  ASSERT_EQ(mkdir(Runtime().c_str(), 0700), 0);
  EXPECT_EQ(Folder(), Runtime());
  // Open to its group or to others, or a link to a private folder: not used.
  for (const mode_t open : {0750, 0705}) {
    chmod(Runtime().c_str(), open);
    EXPECT_EQ(Folder(), home_folder) << std::oct << open;
  }
  chmod(Runtime().c_str(), 0700);
  ASSERT_EQ(rename(Runtime().c_str(), (places_.runtime_root + "/real").c_str()), 0);
  std::filesystem::create_directory_symlink(places_.runtime_root + "/real", Runtime());
  EXPECT_EQ(Folder(), home_folder);

  std::string folder;
  // No home in the password database, or not a full path: with the squatted /tmp no
  // place is safe.
  for (const char* named : {"", "home"}) {
    const std::string kept = std::exchange(home_, named);
    EXPECT_FALSE(platform::InstanceLock::LockFolder("zembrow", places_, folder, error));
    EXPECT_NE(error.find("no home folder"), std::string::npos) << error;
    home_ = kept;
  }
  // Nor with a home open to all.
  chmod(home_.c_str(), 0777);
  EXPECT_FALSE(platform::InstanceLock::LockFolder("zembrow", places_, folder, error));
  EXPECT_NE(error.find(tmp_folder + " is not a private folder"), std::string::npos) << error;
  EXPECT_EQ(lock.Acquire("zembrow", "x11-0", error, places_),
            platform::InstanceLock::Result::Failed);
  // A /tmp folder of our own is the last resort.
  ASSERT_EQ(rmdir(tmp_folder.c_str()), 0);
  EXPECT_EQ(Folder(), tmp_folder);
}

// A folder found private and then opened to its group or to others before the lock file
// in it is opened (by another process, say) is not used after all: the lock goes to the
// next place, and with every place so opened there is none.
TEST_F(LockTest, AFolderOpenedOnceChosenIsNotUsed) {
  ASSERT_EQ(mkdir(Runtime().c_str(), 0700), 0);
  static std::string opened;  // the folder the hook opens ("" for every one)
  static mode_t mode;
  places_.chosen = [](const std::string& folder) {
    if (opened.empty() || folder == opened) chmod(folder.c_str(), mode);
  };
  for (const mode_t open : {0750, 0705}) {
    SCOPED_TRACE(::testing::Message() << "opened to " << std::oct << open);
    mode = open;
    opened = Runtime();
    chmod(Runtime().c_str(), 0700);
    platform::InstanceLock lock;
    std::string error;
    EXPECT_EQ(lock.Acquire("zembrow", "x11-0", error, places_),
              platform::InstanceLock::Result::Acquired)
        << error;
    EXPECT_EQ(lock.folder().rfind(home_ + "/.cache/", 0), 0u) << lock.folder();
    EXPECT_FALSE(std::filesystem::exists(Runtime() + "/zembrow.x11-0.lock"));
    lock.Release();

    opened.clear();
    chmod(Runtime().c_str(), 0700);
    EXPECT_EQ(lock.Acquire("zembrow", "x11-0", error, places_),
              platform::InstanceLock::Result::Failed);
    EXPECT_NE(error.find(Runtime() + " is not a private folder"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(Runtime() + "/zembrow.x11-0.lock"));
    // The others were opened too: set them right for the next round.
    std::filesystem::remove_all(home_ + "/.cache");
    std::filesystem::remove_all(places_.tmp + "/zembrow-" + std::to_string(getuid()));
  }
}

// The user's runtime folder made (a login) or removed (a logout) while a copy runs, or
// the home's folder lost: a later start still finds that copy, and knows where it
// listens.
TEST_F(LockTest, EveryStartFindsTheHolderWhateverFolderCameOrWent) {
  struct Change {
    const char* what;
    bool runtime_before;
    void (*change)(const std::string& runtime);
    const char* listens;  // where the holder listens, as the second copy finds it
  };
  const Change changes[] = {
      {"the runtime folder made", false, [](const std::string& r) { mkdir(r.c_str(), 0700); },
       "home"},
      {"the runtime folder removed", true,
       [](const std::string& r) { std::filesystem::remove_all(r); }, "nowhere"},
      {"the runtime folder opened to others", true,
       [](const std::string& r) { chmod(r.c_str(), 0755); }, "nowhere"},
      {"the home gone from the password database", false, [](const std::string&) { home_.clear(); },
       "nowhere"},
      {"nothing", true, [](const std::string&) {}, "runtime"},
  };
  zt::Table t("a second start after a change while the first runs");
  const std::string kept_home = home_;
  for (const Change& c : changes) {
    std::filesystem::remove_all(Runtime());
    home_ = kept_home;
    if (c.runtime_before) mkdir(Runtime().c_str(), 0700);
    platform::InstanceLock first, second;
    std::string error;
    const auto got = first.Acquire("zembrow", "x11-0", error, places_);
    const std::string listening = first.folder();
    c.change(Runtime());
    const auto again = second.Acquire("zembrow", "x11-0", error, places_);
    const std::string found =
        second.folder() == listening ? (listening == Runtime() ? "runtime" : "home") : "nowhere";
    t.Row(c.what, std::string("first acquired, second held, listening ") + c.listens,
          std::string(got == platform::InstanceLock::Result::Acquired ? "first acquired"
                                                                      : "first not acquired") +
              ", second " +
              (again == platform::InstanceLock::Result::HeldElsewhere ? "held" : "not held") +
              ", listening " + found);
    EXPECT_EQ(second.HolderPid(), getpid()) << c.what;
  }
  home_ = kept_home;
  EXPECT_TRUE(t.Holds());
}

// A copy on X11 through XWayland holds its X display's name and the Wayland desktop's:
// a native copy or an X11 copy started there after it is refused, and learns where that
// lock is; another display is free.
TEST_F(LockTest, EveryNameOfTheDisplayIsHeld) {
  using Names = std::vector<std::string>;
  platform::InstanceLock first;
  std::string error;
  ASSERT_EQ(first.Acquire("zembrow", Names{"x11-3", "wayland-run_w"}, error, places_),
            platform::InstanceLock::Result::Acquired)
      << error;
  EXPECT_EQ(first.display(), "x11-3");
  for (const char* name : {"wayland-run_w", "x11-3"}) {
    platform::InstanceLock second;
    EXPECT_EQ(second.Acquire("zembrow", name, error, places_),
              platform::InstanceLock::Result::HeldElsewhere)
        << name;
    EXPECT_EQ(second.display(), name);
    EXPECT_EQ(second.folder(), first.folder());
    EXPECT_EQ(second.fd(), -1);
  }
  platform::InstanceLock other;
  EXPECT_EQ(other.Acquire("zembrow", Names{"x11-4", "wayland-run_v"}, error, places_),
            platform::InstanceLock::Result::Acquired)
      << error;
  // Refused on one name, a copy holds none of the others.
  other.Release();
  platform::InstanceLock refused;
  EXPECT_EQ(refused.Acquire("zembrow", Names{"x11-4", "wayland-run_w"}, error, places_),
            platform::InstanceLock::Result::HeldElsewhere);
  EXPECT_EQ(other.Acquire("zembrow", "x11-4", error, places_),
            platform::InstanceLock::Result::Acquired)
      << error;
}

// The home comes from the password database, whatever $HOME says: compared with the
// user's line in /etc/passwd when it has one.
TEST(LockHome, IsThePasswordDatabasesNotHome) {
  const std::string uid = std::to_string(getuid());
  std::string expected, line;
  std::ifstream passwd("/etc/passwd");
  while (std::getline(passwd, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, ':');) fields.push_back(field);
    if (fields.size() >= 6 && fields[2] == uid) {
      expected = fields[5];
      break;
    }
  }
  if (expected.empty()) GTEST_SKIP() << "no line for uid " << uid << " in /etc/passwd";
  const char* home = std::getenv("HOME");
  const std::string kept = home != nullptr ? home : "";
  setenv("HOME", "/nonexistent-home", 1);
  EXPECT_EQ(platform::PasswdHome(getuid()), expected);
  if (home != nullptr) {
    setenv("HOME", kept.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

// What stands at the lock's name and is not a lock file of ours is never opened through,
// read or written: the lock goes on to the next place, where every copy finds it.
TEST_F(LockTest, WhatIsPlantedAtTheLocksNamePassesTheLockOn) {
  ASSERT_EQ(mkdir(Runtime().c_str(), 0700), 0);
  const std::string home_folder = Folder();  // the runtime folder, for now
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  const std::string next = home_ + "/.cache/zembrow-" + host;
  const std::string name = "/zembrow.x11-0.lock";
  dir_.Write("target", "x");
  struct Plant {
    const char* what;
    void (*make)(const std::string& path, const std::string& target);
  };
  const Plant plants[] = {
      {"a link to a file",
       [](const std::string& p, const std::string& t) { symlink(t.c_str(), p.c_str()); }},
      {"a dangling link",
       [](const std::string& p, const std::string& t) {
         symlink((t + ".missing").c_str(), p.c_str());
       }},
      {"a FIFO", [](const std::string& p, const std::string&) { mkfifo(p.c_str(), 0600); }},
      {"a folder", [](const std::string& p, const std::string&) { mkdir(p.c_str(), 0700); }},
  };
  zt::Table t("where the lock goes past a planted thing");
  for (const Plant& plant : plants) {
    std::filesystem::remove_all(Runtime() + name);
    std::filesystem::remove_all(next + name);
    plant.make(Runtime() + name, dir_.path() + "/target");
    platform::InstanceLock first, second;
    std::string error;
    const auto got = first.Acquire("zembrow", "x11-0", error, places_);
    const auto again = second.Acquire("zembrow", "x11-0", error, places_);
    struct stat st {};
    const bool left_alone = lstat((Runtime() + name).c_str(), &st) == 0 &&
                            Slurp(dir_.path() + "/target") == "x" &&
                            !std::filesystem::exists(dir_.path() + "/target.missing");
    t.Row(
        plant.what, std::string("acquired in " + next + ", second held there, plant kept"),
        std::string(got == platform::InstanceLock::Result::Acquired ? "acquired" : "not acquired") +
            " in " + first.folder() + ", second " +
            (again == platform::InstanceLock::Result::HeldElsewhere ? "held" : "not held") +
            " there" + (second.folder() == first.folder() ? "" : " (elsewhere)") + ", plant " +
            (left_alone ? "kept" : "touched"));
  }
  EXPECT_TRUE(t.Holds());

  // A plant in every place: no safe place is left, and the reasons say why.
  std::filesystem::remove_all(next + name);
  symlink("/nowhere", (next + name).c_str());
  const std::string tmp_folder = places_.tmp + "/zembrow-" + std::to_string(getuid());
  ASSERT_TRUE(std::filesystem::is_directory(tmp_folder));  // made by the locks above
  std::filesystem::remove(tmp_folder + name);
  mkfifo((tmp_folder + name).c_str(), 0600);
  platform::InstanceLock lock;
  std::string error;
  EXPECT_EQ(lock.Acquire("zembrow", "x11-0", error, places_),
            platform::InstanceLock::Result::Failed);
  EXPECT_NE(error.find(next + name + " is a link"), std::string::npos) << error;
  EXPECT_NE(error.find(tmp_folder + name + " is not a regular file"), std::string::npos) << error;
  EXPECT_EQ(lock.fd(), -1);
  EXPECT_EQ(home_folder, Runtime());
}

// Another user's file at the lock's name, or another user's private folder where ours
// should be (as root can plant them): passed over like any plant. Run as root, the
// other user is a made one; otherwise, in a user namespace, root's own files are bound
// over the names.
TEST_F(LockTest, AnotherUsersFileOrFolderPassesTheLockOn) {
  ASSERT_EQ(mkdir(Runtime().c_str(), 0700), 0);
  const std::string name = "/zembrow.x11-0.lock";
  const std::string tmp_folder = places_.tmp + "/zembrow-" + std::to_string(getuid());
  // The places each plant sends the lock to, as text.
  auto run = [&]() -> std::string {
    std::string report;
    for (int round = 0; round < 2; ++round) {
      platform::InstanceLock first, second;
      std::string error;
      const auto got = first.Acquire("zembrow", "x11-0", error, places_);
      report +=
          (got == platform::InstanceLock::Result::Acquired ? first.folder() : "failed: " + error);
      report += second.Acquire("zembrow", "x11-0", error, places_) ==
                        platform::InstanceLock::Result::HeldElsewhere
                    ? " held;"
                    : " not held;";
      // Then the home is closed too: the tmp folder is the last place left.
      chmod(home_.c_str(), 0777);
    }
    return report;
  };
  mkdir(tmp_folder.c_str(), 0700);
  std::string report;
  if (geteuid() == 0) {
    std::fclose(std::fopen((Runtime() + name).c_str(), "w"));
    ASSERT_EQ(chown((Runtime() + name).c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(tmp_folder.c_str(), 65534, 65534), 0);
    report = run();
  } else {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
      auto put = [](const char* file, const std::string& text) {
        const int fd = open(file, O_WRONLY);
        const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
        if (fd >= 0) close(fd);
        return ok;
      };
      std::string result = "skip";
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && put("/proc/self/setgroups", "deny") &&
          put("/proc/self/uid_map", uid + " " + uid + " 1\n") &&
          put("/proc/self/gid_map", gid + " " + gid + " 1\n") &&
          mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
        // Root's files, seen from here, belong to a user who is not us.
        std::fclose(std::fopen((Runtime() + name).c_str(), "w"));
        if (mount("/etc/passwd", (Runtime() + name).c_str(), nullptr, MS_BIND, nullptr) == 0 &&
            mount("/etc", tmp_folder.c_str(), nullptr, MS_BIND, nullptr) == 0)
          result = run();
      }
      if (write(out[1], result.data(), result.size()) != ssize_t(result.size())) _exit(2);
      _exit(0);
    }
    close(out[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) report.append(buffer, size_t(n));
    close(out[0]);
    waitpid(child, nullptr, 0);
    if (report == "skip") GTEST_SKIP() << "no user namespace to plant root's files in";
  }
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  const std::string next = home_ + "/.cache/zembrow-" + host;
  EXPECT_EQ(report.substr(0, report.find(';') + 1), next + " held;");
  EXPECT_NE(report.find(";failed: "), std::string::npos) << report;
  EXPECT_NE(report.find(tmp_folder + " is not a private folder"), std::string::npos) << report;
  EXPECT_NE(report.find(Runtime() + name), std::string::npos) << report;
}

}  // namespace
