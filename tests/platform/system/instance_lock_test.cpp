// The platform's smaller pieces: key codes, the press latch, sleeping on descriptors,
// colour values, the log, the one-copy lock, bringing the window forward, the font, what
// the window is sent, the scale, and the hand-over to the running copy.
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
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/press_latch.h"
#include "platform/desktop/bring_forward.h"
#include "platform/desktop/keymap.h"
#include "platform/desktop/scale.h"
#include "platform/draw/text.h"
#include "platform/platform.h"
#include "platform/scripted/scripted.h"
#include "platform/system/fd_wait.h"
#include "platform/system/handover.h"
#include "platform/system/instance_lock.h"
#include "platform/system/log.h"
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

// The sleep on the display connection: events a display library has already read off the
// connection are not on it any more, so poll() alone would sleep past them.
TEST(Sleep, EventsAlreadyReadEndTheSleepAndAReadableFdDoesToo) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // Nothing arrives on the pipe for a second; queued events must end an unbounded sleep
  // long before that.
  std::atomic<bool> written{false};
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    written = true;
    EXPECT_EQ(::write(pipe_fds[1], "x", 1), 1);
  });
  int asked = 0;
  platform::WaitOnFds({pipe_fds[0]}, -1, [&] { return ++asked > 0; });
  EXPECT_FALSE(written) << "slept although events were queued";
  EXPECT_EQ(asked, 1);
  late.join();
  // Nothing queued: the readable descriptor (also when listed after one of -1) ends it.
  EXPECT_TRUE(platform::WaitOnFds({-1, pipe_fds[0]}, -1, [] { return false; }));
  // A bound with nothing to wait for.
  EXPECT_TRUE(platform::WaitOnFds({}, 1, nullptr));
  EXPECT_EQ(platform::PollTimeout(100, UINT64_MAX), -1);
  EXPECT_EQ(platform::PollTimeout(100, 132), 32);
  EXPECT_EQ(platform::PollTimeout(140, 132), 0);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

// Every descriptor of the sleep ends it, wherever it is listed: the display connection,
// the title's watch, the signal pipe and the hand-over socket share one poll set.
TEST(Sleep, EachDescriptorOfTheSetEndsTheSleep) {
  int pipes[4][2];
  for (auto& p : pipes) ASSERT_EQ(::pipe(p), 0);
  for (int readable = 0; readable < 4; ++readable) {
    SCOPED_TRACE("readable: descriptor " + std::to_string(readable));
    ASSERT_EQ(::write(pipes[readable][1], "x", 1), 1);
    // Should the sleep miss it, the others are written to after 10 s so the test ends.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool rescued = false;
    std::thread rescue([&] {
      std::unique_lock lock(m);
      if (cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) return;
      rescued = true;
      for (int i = 0; i < 4; ++i) {
        if (i != readable) {
          EXPECT_EQ(::write(pipes[i][1], "x", 1), 1);
        }
      }
    });
    platform::WaitOnFds({pipes[0][0], pipes[1][0], pipes[2][0], pipes[3][0]}, -1, nullptr);
    {
      std::lock_guard lock(m);
      done = true;
    }
    cv.notify_one();
    rescue.join();
    EXPECT_FALSE(rescued) << "the sleep did not end on its readable descriptor";
    char drain[8];
    for (auto& p : pipes) {
      const int flags = ::fcntl(p[0], F_GETFL);
      ::fcntl(p[0], F_SETFL, flags | O_NONBLOCK);
      while (::read(p[0], drain, sizeof drain) > 0) {
      }
    }
  }
  for (auto& p : pipes) {
    ::close(p[0]);
    ::close(p[1]);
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

TEST(LockName, OneNamePerDisplay) {
  zt::ScratchFolder dir;
  // A Wayland socket, reached directly, through a linked runtime folder and by its path.
  dir.Write("wayland-1", "");
  std::filesystem::create_directory_symlink(dir.path(), dir.path() + "/linked");
  const std::string linked = dir.path() + "/linked";
  const std::string socket_path = dir.path() + "/wayland-1";
  const std::string wayland =
      platform::InstanceLock::DisplayName("wayland", ":0", "wayland-1", dir.path().c_str());
  // The socket's path with its folder resolved, as a file name.
  auto named = [&](const std::string& socket) {
    std::string word = std::filesystem::canonical(dir.path()).string().substr(1) + "/" + socket;
    std::replace(word.begin(), word.end(), '/', '_');
    return "wayland-" + word;
  };
  ASSERT_EQ(wayland, named("wayland-1"));
  // Named by path: a compositor's new socket at the same place (new inode) keeps the name,
  // so lock files do not pile up.
  std::filesystem::remove(socket_path);
  dir.Write("wayland-1", "again");
  EXPECT_EQ(platform::InstanceLock::DisplayName("wayland", ":0", "wayland-1", dir.path().c_str()),
            wayland);
  // A socket that is not there: the X display names the desktop unless Wayland is asked for.
  const std::string gone = dir.path() + "/wayland-9";

  char host[256] = {};
  gethostname(host, sizeof host - 1);
  const std::string own_host = std::string(host) + ":2.0";
  struct Case {
    const char *driver, *display, *wayland_display, *runtime;
    std::string name;
  } cases[] = {
      {nullptr, ":0", nullptr, nullptr, "x11-0"},
      {nullptr, ":0.1", nullptr, nullptr, "x11-0"},
      {nullptr, "unix:0", nullptr, nullptr, "x11-0"},
      {nullptr, "unix:00.0", nullptr, nullptr, "x11-0"},
      {nullptr, "localhost:0", nullptr, nullptr, "x11-0"},
      {nullptr, "127.0.0.1:0.0", nullptr, nullptr, "x11-0"},
      {nullptr, "tcp/localhost:0", nullptr, nullptr, "x11-0"},
      {nullptr, "/tmp/.X11-unix/X0", nullptr, nullptr, "x11-0"},
      // A running compositor names the desktop for an XWayland copy and a native one alike.
      {"x11", ":0", "wayland-1", dir.path().c_str(), wayland},
      {nullptr, ":0", "wayland-1", dir.path().c_str(), wayland},
      {nullptr, ":1", socket_path.c_str(), nullptr, wayland},
      {"X11,wayland", ":0", nullptr, nullptr, "x11-0"},
      {nullptr, ":0", "wayland-9", dir.path().c_str(), "x11-0"},
      {nullptr, ":0", gone.c_str(), nullptr, "x11-0"},
      {nullptr, ":0", "wayland-1", nullptr, "x11-0"},
      {"wayland", nullptr, "wayland-9", dir.path().c_str(), named("wayland-9")},
      {nullptr, ":7", nullptr, nullptr, "x11-7"},
      {nullptr, own_host.c_str(), nullptr, nullptr, "x11-2"},
      {nullptr, "otherhost:0", nullptr, nullptr, "x11-otherhost-0"},
      {nullptr, "other.example:1.0", nullptr, nullptr, "x11-other.example-1"},
      {nullptr, "../../x/y:1", nullptr, nullptr, "x11-..-.._x_y-1"},
      {"wayland", ":0", "wayland-1", linked.c_str(), wayland},
      {"wayland", nullptr, socket_path.c_str(), nullptr, wayland},
      {"Wayland,x11", nullptr, "wayland-1", dir.path().c_str(), wayland},
      {nullptr, nullptr, "wayland-1", dir.path().c_str(), wayland},
      {nullptr, "", "wayland-1", linked.c_str(), wayland},
      {nullptr, nullptr, "wayland-1", nullptr, "none"},  // no runtime folder: X11 alone
      {nullptr, nullptr, nullptr, nullptr, "none"},
      {"dummy", ":0", nullptr, nullptr, "sdl-dummy"},
  };
  for (const Case& c : cases) {
    const std::string got =
        platform::InstanceLock::DisplayName(c.driver, c.display, c.wayland_display, c.runtime);
    EXPECT_EQ(got, c.name) << (c.driver ? c.driver : "-") << " " << (c.display ? c.display : "-")
                           << " " << (c.wayland_display ? c.wayland_display : "-");
    EXPECT_EQ(got.find('/'), std::string::npos) << got;
  }
  EXPECT_NE(platform::InstanceLock::DisplayName(nullptr, ":1", nullptr, nullptr),
            platform::InstanceLock::DisplayName(nullptr, ":10", nullptr, nullptr));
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
};

enum class LogPlace { ReadOnlyFolder, ReadOnlyMount, FullDisk };

LogRun RunLogCase(LogPlace place, const std::string& old_log, mode_t old_mode, int lines) {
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
  return run;
}

// The log's text (after the byte-order mark) as UTF-8, for ASCII content.
std::string LogText(const std::string& bytes) {
  std::string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) text += bytes[i];
  return text;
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
    bool opened;
    std::string err;   // the whole of stderr
    std::string text;  // what Log.txt then says; "old" for the old log untouched
  } cases[] = {
      {"read-only folder, an old log we may write: emptied and written anew",
       LogPlace::ReadOnlyFolder, old_log, 0644, true,
       "zembrow: cannot replace Log.txt: Permission denied; emptied it for this run instead\n",
       "new"},
      {"read-only folder, an old read-only log: said to be old", LogPlace::ReadOnlyFolder, old_log,
       0444, false,
       "zembrow: cannot replace Log.txt: Permission denied; the Log.txt there is from an "
       "earlier run\n",
       "old"},
      {"read-only folder, no log: nothing to replace", LogPlace::ReadOnlyFolder, "", 0, false,
       "zembrow: cannot create Log.txt: Permission denied\n", ""},
      {"read-only mount, no log: nothing to replace", LogPlace::ReadOnlyMount, "", 0, false,
       "zembrow: cannot create Log.txt: Read-only file system\n", ""},
      {"read-only mount, an old log: said to be old", LogPlace::ReadOnlyMount, old_log, 0, false,
       "zembrow: cannot replace Log.txt: Read-only file system; the Log.txt there is from an "
       "earlier run\n",
       "old"},
      {"full disk: said once, whole lines only", LogPlace::FullDisk, "", 0, true,
       "zembrow: cannot write Log.txt: No space left on device; the log ends there\n", "new"},
  };
  std::string not_run;  // the cases this machine cannot make, each with its reason
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LogRun run = RunLogCase(c.place, c.old_log, c.old_mode, 100);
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

// A second copy's request for the running copy's window, on windows of the test's own:
// 5 is another program's, 6 ours by process id but of another class, 7 the game's.
class FakeWindows : public platform::WindowSystem {
 public:
  FakeWindows(bool iconic, bool manager_activates)
      : iconic_(iconic), manager_activates_(manager_activates) {}
  std::vector<unsigned long> Candidates() override { return {5, 6, 7}; }
  bool Matches(unsigned long window, long pid, const char* window_class) override {
    const long pids[] = {99, 42, 42};
    const char* classes[] = {"Zembrow", "Other", "Zembrow"};
    return pid == pids[window - 5] && std::strcmp(window_class, classes[window - 5]) == 0;
  }
  bool Iconic(unsigned long) override { return iconic_; }
  bool ManagerActivates() override { return manager_activates_; }
  void Map(unsigned long w) override { asked += "map " + std::to_string(w) + "; "; }
  void Activate(unsigned long w) override { asked += "activate " + std::to_string(w) + "; "; }
  void RaiseAndFocus(unsigned long w) override {
    asked += "raise and focus " + std::to_string(w) + "; ";
  }
  std::string asked;

 private:
  bool iconic_, manager_activates_;
};

TEST(BringForward, TheGamesWindowIsShownAndActivated) {
  struct Case {
    const char* name;
    bool iconic, manager_activates;
    long pid;
    bool found;
    const char* asked;
  } cases[] = {
      // Mapped too, for managers that do not un-minimise on activation.
      {"minimised, a manager that activates", true, true, 42, true, "map 7; activate 7; "},
      {"shown, a manager that activates", false, true, 42, true, "activate 7; "},
      {"minimised, no such manager", true, false, 42, true, "map 7; raise and focus 7; "},
      {"shown, no such manager", false, false, 42, true, "raise and focus 7; "},
      {"no window of that process", true, true, 43, false, ""},
      {"no process", true, true, 0, false, ""},
  };
  zt::Table t("requests");
  for (const Case& c : cases) {
    FakeWindows windows(c.iconic, c.manager_activates);
    const bool found = platform::BringForward(windows, c.pid, "Zembrow");
    t.Row(c.name, std::string(c.found ? "found: " : "none: ") + c.asked,
          std::string(found ? "found: " : "none: ") + windows.asked);
  }
  EXPECT_TRUE(t.Holds());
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
  ASSERT_EQ(mkdir(tmp_folder.c_str(), 0700), 0);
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

// What the window shows: the last frame uploaded to it.
const platform::Surface& Window() {
  const platform::Surface* last = nullptr;
  for (const auto& shot : platform::scripted::Shots())
    if (shot.uploaded) last = &shot.pixels;
  EXPECT_NE(last, nullptr);
  static const platform::Surface none{640, 480};
  return last != nullptr ? *last : none;
}

// Clears, and frames that are not sent again,
// never leave the window showing anything but what was presented.
TEST(Screens, TheWindowShowsWhatWasPresented) {
  zt::ScratchFolder folder;
  platform::scripted::Load(std::vector<platform::scripted::Step>(5));
  ASSERT_EQ(platform::Init(), 0);
  const platform::Color red = platform::MakeColor(255, 0, 0);
  const platform::Color blue = platform::MakeColor(0, 0, 255);
  platform::SetDrawTarget(platform::Screen::Back);
  platform::FillBox(0, 0, 640, 480, red);
  platform::PresentBack();
  EXPECT_EQ(Window().at(0, 0), 0xFF0000u);

  // Cleared, then a small box: black around it, not the red from before.
  platform::ClearTarget();
  platform::FillBox(10, 10, 20, 20, blue);
  platform::PresentBack();
  EXPECT_EQ(Window().at(15, 15), 0x0000FFu);
  EXPECT_EQ(Window().at(0, 0), 0u);
  EXPECT_EQ(Window().at(300, 300), 0u);

  // The back equals a front drawn into but never shown: presenting must still send it.
  platform::FillBox(0, 0, 640, 480, blue);
  platform::SetDrawTarget(platform::Screen::Front);
  platform::FillBox(0, 0, 640, 480, blue);
  platform::PresentBack();
  EXPECT_EQ(Window().at(0, 0), 0x0000FFu);
  platform::Shutdown();
}

}  // namespace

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
      {"99999999999", nullptr, 0, 0, 16},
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

// A second copy's hand-over to the running one, over the socket beside the lock.
class HandOverTest : public ::testing::Test {
 protected:
  // A raw client that sends bytes as they are (not through Send) and stays connected.
  int Connect(const std::string& bytes) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    return fd;
  }
  // The tokens one Serve passes on; the refusals it reports are added to `refusals`.
  std::vector<std::string> Serve() {
    std::vector<std::string> got;
    listener.Serve([&](const std::string& token) { got.push_back(token); },
                   [&](Refusal why) { refusals.push_back(why); });
    return got;
  }
  // Whether the peer's end of a connection is still open, unread by the listener.
  static bool Open(int fd) {
    char byte;
    return recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
  }
  using Refusal = platform::handover::Listener::Refusal;
  std::vector<Refusal> refusals;

  zt::ScratchFolder dir;
  std::string path = dir.path() + "/zembrow.wayland-x.sock";
  // The game's limits are a few milliseconds to serve and a tenth of a second for a line;
  // these leave room for a loaded machine, where the test may be descheduled between
  // two lines.
  static constexpr int kLineMs = 1000;
  platform::handover::Listener listener{{kLineMs, 1000}};
};

TEST_F(HandOverTest, TokensReachTheRunningCopyAsTheyCame) {
  using platform::handover::Send;
  EXPECT_FALSE(Send(path, "tok"));  // nobody listens yet
  ASSERT_TRUE(listener.Listen(path));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(Send(path, "weston-1234_abc:DEF/+="));
  EXPECT_TRUE(Send(path, ""));
  EXPECT_TRUE(Send(path, "two words"));  // not passed on, but still a second start
  EXPECT_EQ(Serve(), (std::vector<std::string>{"weston-1234_abc:DEF/+=", "", ""}));
  EXPECT_EQ(Serve(), std::vector<std::string>{});

  // Raw peers: whatever they send, no more than a plausible token gets through, and
  // garbage is not a second start: no call, and each kind of it said once.
  const int a = Connect("tok\x01\n");
  const int b = Connect(std::string(5000, 'x'));
  const int c = Connect("first\nsecond\n");
  const int d = Connect("bad token\n");
  EXPECT_EQ(Serve(), (std::vector<std::string>{"first"}));
  EXPECT_EQ(refusals, std::vector<Refusal>{Refusal::NotAToken});
  const int e = Connect("no end of line");
  shutdown(e, SHUT_WR);
  EXPECT_EQ(Serve(), std::vector<std::string>{});
  EXPECT_EQ(refusals, (std::vector<Refusal>{Refusal::NotAToken, Refusal::NotALine}));
  for (int fd : {a, b, c, d, e}) close(fd);

  listener.Close();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(Send(path, "tok"));
}

// A connection that sends nothing holds nothing up: the game is woken only by what can
// be read, takes the rest in later, and closes a connection whose line is late.
TEST_F(HandOverTest, SilentPeersAreNeverWaitedFor) {
  ASSERT_TRUE(listener.Listen(path));
  EXPECT_FALSE(platform::Readable(listener.fd()));
  const int silent = Connect("");
  const int slow = Connect("sl");
  EXPECT_TRUE(platform::Readable(listener.fd()));
  ASSERT_TRUE(platform::handover::Send(path, "after"));
  EXPECT_EQ(Serve(), std::vector<std::string>{"after"});
  // Both are still connected, not waited out, and nothing is left to wake the game.
  EXPECT_TRUE(Open(silent));
  EXPECT_TRUE(Open(slow));
  EXPECT_FALSE(platform::Readable(listener.fd()));
  EXPECT_EQ(Serve(), std::vector<std::string>{});
  // The rest of a line, while its time lasts, completes it.
  ASSERT_EQ(send(slow, "ow\n", 3, MSG_NOSIGNAL), 3);
  EXPECT_TRUE(platform::Readable(listener.fd()));
  EXPECT_EQ(Serve(), std::vector<std::string>{"slow"});
  EXPECT_EQ(refusals, std::vector<Refusal>{});
  // Past its line time the silent one is closed, and said once.
  std::this_thread::sleep_for(std::chrono::milliseconds(kLineMs + 100));
  const int late = Connect("");
  EXPECT_EQ(Serve(), std::vector<std::string>{});
  EXPECT_FALSE(Open(silent));
  EXPECT_TRUE(Open(late));
  EXPECT_EQ(refusals, std::vector<Refusal>{Refusal::TooSlow});
  for (int fd : {silent, slow, late}) close(fd);
}

// A flood is taken in a few connections per call, whatever waits; the oldest of too many
// silent ones make way for new ones.
TEST_F(HandOverTest, AFloodIsTakenInAFewAtATime) {
  ASSERT_TRUE(listener.Listen(path));
  std::vector<int> peers;
  for (int i = 0; i < 5; ++i) peers.push_back(Connect("t" + std::to_string(i) + "\n"));
  std::vector<std::string> all = Serve();
  EXPECT_GE(all.size(), 1u);
  EXPECT_LE(all.size(), 4u);
  for (int call = 0; call < 3; ++call)
    for (const std::string& token : Serve()) all.push_back(token);
  EXPECT_EQ(all, (std::vector<std::string>{"t0", "t1", "t2", "t3", "t4"}));
  for (int fd : peers) close(fd);
  peers.clear();

  // Silent ones: four taken in per call, the fifth left for the next wake-up.
  for (int i = 0; i < 5; ++i) peers.push_back(Connect(""));
  EXPECT_EQ(Serve(), std::vector<std::string>{});
  EXPECT_TRUE(platform::Readable(listener.fd()));
  EXPECT_EQ(Serve(), std::vector<std::string>{});
  EXPECT_FALSE(platform::Readable(listener.fd()));
  for (int batch = 0; batch < 3; ++batch) {
    for (int i = 0; i < 4; ++i) peers.push_back(Connect(""));
    EXPECT_EQ(Serve(), std::vector<std::string>{});
  }
  int open = 0;
  for (int fd : peers) open += Open(fd);
  EXPECT_EQ(open, 8);
  EXPECT_FALSE(Open(peers.front()));
  EXPECT_TRUE(Open(peers.back()));
  EXPECT_EQ(refusals, std::vector<Refusal>{Refusal::TooMany});
  for (int fd : peers) close(fd);
}

TEST_F(HandOverTest, ADeadOwnersSocketIsReplacedAndRefusesMeanwhile) {
  // A socket file whose owner was killed: it stays, nobody listens.
  const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(stale);
  EXPECT_FALSE(platform::handover::Send(path, "tok"));
  ASSERT_TRUE(listener.Listen(path));
  EXPECT_TRUE(platform::handover::Send(path, "tok"));
  EXPECT_EQ(Serve(), std::vector<std::string>{"tok"});
}

TEST_F(HandOverTest, ALongDisplayNameStillGivesASocketBothCopiesFind) {
  using platform::handover::SocketPath;
  EXPECT_EQ(SocketPath(dir.path(), "wayland-x"), path);
  // A Wayland socket deep in a long runtime path, as the lock names it: the plain name
  // would not fit a socket address, so a hash of it names the socket, the same each time
  // and another for another display.
  const std::string display = "wayland-" + std::string(90, 'r') + "_wayland-1";
  const std::string other = "wayland-" + std::string(90, 'r') + "_wayland-2";
  const std::string at = SocketPath(dir.path(), display);
  EXPECT_LT(at.size(), sizeof(sockaddr_un{}.sun_path));
  EXPECT_EQ(at, SocketPath(dir.path(), display));
  EXPECT_NE(at, SocketPath(dir.path(), other));
  EXPECT_EQ(at.rfind(dir.path() + "/zembrow.", 0), 0u) << at;
  ASSERT_TRUE(listener.Listen(at));
  EXPECT_TRUE(platform::handover::Send(SocketPath(dir.path(), display), "tok"));
  EXPECT_EQ(Serve(), std::vector<std::string>{"tok"});
}

TEST_F(HandOverTest, AnotherUsersPeerIsIgnored) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  ASSERT_TRUE(listener.Listen(path));
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);  // as if the folder let others in
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(3);
    if (send(fd, "evil\n", 5, MSG_NOSIGNAL) != 5) _exit(4);
    close(fd);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Serve(), std::vector<std::string>{});
}
