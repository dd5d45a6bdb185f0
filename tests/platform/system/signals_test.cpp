// How a signal ends a process in each phase of the game's life, each case in a child
// process of its own (the signals module takes over the process's signals for good).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/system/log.h"
#include "platform/system/signals.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
namespace signals = platform::signals;

// The phase a child is in when the signals come.
enum class Phase { Starting, Refused, Stuck, Ending };

struct Case {
  const char* name;
  Phase phase;
  int status;           // the child's exit status
  const char* last;     // the log's last line without its time and indent; "" for no log
  bool watchdog_named;  // the line before it names the signal and the watchdog's grace
};

// The log as UTF-8 lines, without times and indents.
std::vector<std::string> LogLines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {  // after the byte-order mark
    const char c = bytes[i];                          // ASCII only here
    if (c != '\n') {
      line += c;
      continue;
    }
    const size_t text = line.find_first_not_of("0123456789:\t");
    lines.push_back(text == std::string::npos ? "" : line.substr(text));
    line.clear();
  }
  return lines;
}

// hold: a pipe whose write end the test keeps; a grandchild holds the lock's descriptor
// until the test closes it, as a child forked at the wrong moment would.
[[noreturn]] void RunChild(Phase phase, const fs::path& log_path, int lock_fd,
                           const int (&hold)[2]) {
  signals::Start();
  ::close(hold[1]);
  switch (phase) {
    case Phase::Starting:
      ::kill(::getpid(), SIGTERM);
      for (;;) ::pause();  // ends by the signal, or the test's timeout
    case Phase::Refused:
      signals::Refused();
      for (int i = 0; i < 20; ++i) ::kill(::getpid(), i % 2 ? SIGTERM : SIGINT);
      ::usleep(signals::kGraceMs * 1000 * 3 / 2);  // lives past the watchdog's grace
      ::_exit(255);
    case Phase::Stuck:
      signals::Begin(lock_fd);
      platform::log::Open(log_path.c_str());
      platform::log::Write(0, "Zembrow 1.0.0 starting");
      if (::fork() == 0) {
        char byte;
        while (::read(hold[0], &byte, 1) > 0) {
        }
        ::_exit(0);
      }
      ::kill(::getpid(), SIGTERM);
      for (;;) ::pause();  // a main thread that never comes back
    case Phase::Ending: {
      signals::Begin(lock_fd);
      platform::log::Open(log_path.c_str());
      platform::log::Write(0, "Zembrow 1.0.0 starting");
      ::kill(::getpid(), SIGINT);
      pollfd woken{signals::WakeFd(), POLLIN, 0};
      if (::poll(&woken, 1, 5000) != 1 || !signals::EndAsked()) ::_exit(3);
      // The orderly end, with signals coming all through it.
      for (int i = 0; i < 20; ++i) ::kill(::getpid(), i % 2 ? SIGHUP : SIGTERM);
      signals::End();
      for (int i = 0; i < 20; ++i) ::kill(::getpid(), i % 2 ? SIGINT : SIGTERM);
      ::usleep(signals::kGraceMs * 1000 * 3 / 2);  // the watchdog would have fired
      platform::log::Write(0, "Zembrow shut down");
      platform::log::Close();
      ::_exit(0);
    }
  }
  ::_exit(4);
}

TEST(Signals, EachPhaseEndsAsItShould) {
  const Case cases[] = {
      {"before the game begins: at once, no log", Phase::Starting, 0, "", false},
      {"a refused copy: its own end", Phase::Refused, 255, "", false},
      {"a stuck main thread: the watchdog", Phase::Stuck, 0, signals::kShutDownByWatchdog, true},
      {"during the orderly end: in order", Phase::Ending, 0, "Zembrow shut down", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zt::ScratchFolder dir;
    const fs::path log_path = fs::path(dir.path()) / "Log.txt";
    const fs::path lock_path = fs::path(dir.path()) / "lock";
    const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock_fd, 0);
    ASSERT_EQ(::flock(lock_fd, LOCK_EX | LOCK_NB), 0);
    int hold[2];
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) RunChild(c.phase, log_path, lock_fd, hold);
    ::close(lock_fd);  // the child's copy holds the lock
    ::close(hold[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    const std::vector<std::string> lines = LogLines(log_path);
    if (*c.last == '\0') {
      EXPECT_FALSE(fs::exists(log_path));
    } else {
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines.back(), c.last);
      const std::string& before = lines[lines.size() - 2];
      if (c.watchdog_named)
        EXPECT_EQ(before, "SIGTERM: the orderly end did not come within 750 ms; ending now");
      else
        EXPECT_EQ(before, "SIGINT asked the game to end");
    }
    const int probe = ::open(lock_path.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0) << "the lock is still held";
    ::close(probe);
    ::close(hold[1]);  // the grandchild, if any, ends
  }
}

// Runs body in a child process of its own: its exit status, -1 when a signal ended it.
int InChild(int (*body)()) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

constexpr int kAsExpected = 7;  // a status neither the watchdog (0) nor a default end gives

// The lock handed to Begin by a child; the test keeps its own descriptor of it, so that
// it stays taken after the child's end unless the watchdog gave it back.
int child_lock = -1;

// A thread of some library that unblocks the three and catches one: the signal still asks
// for the end, through the receiving thread. On a loaded machine the main thread may come
// to End later than the watchdog's grace: the watchdog then ends the child, which it does
// only for a signal that asked for the end, and gives the lock back, which no other end of
// the child does.
TEST(Signals, OneCaughtOnAThreadThatUnblocksThemStillAsksForTheEnd) {
  zt::ScratchFolder folder;
  child_lock = ::open("lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(child_lock, 0);
  const int status = InChild([] {
    signals::Start();
    if (::flock(child_lock, LOCK_EX) != 0) return 4;
    signals::Begin(child_lock);
    static std::atomic<pid_t> tid{0};
    pthread_t thread;
    if (pthread_create(
            &thread, nullptr,
            [](void*) -> void* {
              sigset_t three;
              sigemptyset(&three);
              for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&three, sig);
              pthread_sigmask(SIG_UNBLOCK, &three, nullptr);
              tid = static_cast<pid_t>(::syscall(SYS_gettid));
              for (;;) ::pause();
            },
            nullptr) != 0)
      return 2;
    while (tid == 0) ::usleep(1000);
    ::syscall(SYS_tgkill, ::getpid(), tid.load(), SIGTERM);
    pollfd woken{signals::WakeFd(), POLLIN, 0};
    const bool asked = ::poll(&woken, 1, 20000) == 1 && signals::EndAsked();
    signals::End();
    return asked ? kAsExpected : 3;
  });
  const int again = ::open("lock", O_RDWR | O_CLOEXEC);
  const bool given_back = again >= 0 && ::flock(again, LOCK_EX | LOCK_NB) == 0;
  if (again >= 0) ::close(again);
  ::close(child_lock);
  if (status == 0)
    EXPECT_TRUE(given_back) << "status 0, but not by the watchdog";
  else
    EXPECT_EQ(status, kAsExpected);
}

// A child made by fork() starts with the signals as they were before the game took them.
TEST(Signals, AForkedChildGetsTheMaskOfBefore) {
  EXPECT_EQ(InChild([] {
              sigset_t none;
              sigemptyset(&none);
              pthread_sigmask(SIG_SETMASK, &none, nullptr);
              signals::Start();
              const pid_t child = ::fork();
              if (child == 0) {
                sigset_t now;
                pthread_sigmask(SIG_SETMASK, nullptr, &now);
                const bool blocked = sigismember(&now, SIGTERM) || sigismember(&now, SIGINT) ||
                                     sigismember(&now, SIGHUP);
                ::_exit(blocked ? 5 : kAsExpected);
              }
              int status = 0;
              if (child < 0 || ::waitpid(child, &status, 0) != child) return 2;
              return WIFEXITED(status) ? WEXITSTATUS(status) : 4;
            }),
            kAsExpected);
}

}  // namespace
