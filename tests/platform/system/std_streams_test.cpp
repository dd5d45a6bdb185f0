// The standard streams as a launcher may hand them over, each case in a child process of
// its own (the guard takes over descriptors 0-2 and SIGPIPE for good).
#include "platform/system/std_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/system/log.h"
#include "tests/support.h"

namespace {

namespace std_streams = platform::std_streams;

// Runs body in a child; its answer ("" when all held) comes back through a pipe. A child
// that does not end within 10 s is taken to be blocked (a write that waits for a reader
// that never comes) and ended.
std::string InChild(const std::function<std::string()>& body) {
  int answer[2];
  if (::pipe(answer) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    ::close(answer[0]);
    const std::string said = body();
    if (::write(answer[1], said.data(), said.size()) < 0) _exit(2);
    _exit(0);
  }
  ::close(answer[1]);
  std::string said;
  int status = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ::close(answer[0]);
      return "blocked: still running after 10 s";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  char buffer[512];
  for (ssize_t n; (n = ::read(answer[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<size_t>(n));
  ::close(answer[0]);
  if (WIFSIGNALED(status))
    return "ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  return said;
}

// Fills a pipe or socket until it takes no more, without changing how fd is opened.
void Fill(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const std::string block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  while (::write(fd, "x", 1) > 0) {
  }
  ::fcntl(fd, F_SETFL, flags);
}

struct Stderr {
  const char* what;
  std::function<void()> make;  // makes descriptor 2 so, in the child
  bool taken;                  // a line written to it gets there
  const char* reason;          // why not, as FirstDropReason says
};

const Stderr kStderrs[] = {
    {"a pipe with room",
     [] {
       int p[2];
       (void)::pipe(p);
       ::dup2(p[1], 2);
     },
     true, ""},
    {"closed", [] { ::close(2); }, true, ""},
    {"a pipe nobody reads, full",
     [] {
       int p[2];
       (void)::pipe(p);
       Fill(p[1]);
       ::dup2(p[1], 2);
     },
     false, "it is full: nobody reads it"},
    {"a pipe whose reader has gone",
     [] {
       int p[2];
       (void)::pipe(p);
       ::close(p[0]);
       ::dup2(p[1], 2);
     },
     false, "nobody reads it any more"},
    {"a socket nobody reads, full",
     [] {
       int s[2];
       (void)::socketpair(AF_UNIX, SOCK_STREAM, 0, s);
       Fill(s[1]);
       ::dup2(s[1], 2);
     },
     false, "it is full: nobody reads it"},
    {"a full disk (/dev/full)", [] { ::dup2(::open("/dev/full", O_WRONLY), 2); }, false,
     "No space left on device"},
};

// Whatever stderr is, a line neither waits nor ends the process; one it cannot take is
// dropped and counted with its reason; and the open file description descriptor 2 came
// with, which the launcher shares, is left as it was.
TEST(StdStreams, StderrNeverBlocksNorEndsTheProcess) {
  zt::Table table("Tell on stderr: taken, dropped, reason, description still blocking");
  for (const Stderr& s : kStderrs) {
    const std::string said = InChild([&] {
      s.make();
      const int launchers = ::dup(2);  // the open file description the launcher shares
      const int flags_before = ::fcntl(launchers, F_GETFL);
      std_streams::Guard();
      const bool first = std_streams::Tell("one line");
      const bool second = std_streams::Tell("and another");
      std::string out = first ? "taken" : "dropped";
      if (first != second) out += ", then otherwise";
      out += ", " + std::to_string(std_streams::Dropped()) + ", '" +
             std_streams::FirstDropReason() + "'";
      if (flags_before != -1 && ::fcntl(launchers, F_GETFL) != flags_before)
        out += ", its flags changed";
      return out;
    });
    table.Row(s.what, std::string(s.taken ? "taken, 0" : "dropped, 2") + ", '" + s.reason + "'",
              said);
  }
  EXPECT_TRUE(table.Holds());
}

// A line taken is written whole, once, in one piece.
TEST(StdStreams, ALineGoesOutWhole) {
  const std::string said = InChild([] {
    int p[2];
    (void)::pipe(p);
    ::dup2(p[1], 2);
    std_streams::Guard();
    std_streams::Tell("lost the connection to the display");
    char buffer[128] = {};
    const ssize_t n = ::read(p[0], buffer, sizeof buffer - 1);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  });
  EXPECT_EQ(said, "zembrow: lost the connection to the display\n");
}

// While libraries' words are held, what a library writes to descriptor 2 (as libdecor
// does when the compositor goes away) is kept from the player and given back at the end;
// our own lines still reach the player, and after the hold a library's do again.
TEST(StdStreams, LibrariesWordsAreHeldAndOurLinesStillGoOut) {
  const std::string said = InChild([] {
    int p[2];
    (void)::pipe(p);
    ::dup2(p[1], 2);
    std_streams::Guard();
    if (!std_streams::HoldLibraryWords()) return std::string("not held");
    const char complaint[] = "plugin-WARNING: Could not get required globals\n";
    (void)::write(2, complaint, sizeof complaint - 1);
    std_streams::Tell("lost the connection to the display");
    const int player = std_streams::PlayerFd();
    const std::string words = std_streams::ReleaseLibraryWords();
    (void)::write(2, "after\n", 6);
    char buffer[256] = {};
    const ssize_t n = ::read(p[0], buffer, sizeof buffer - 1);
    return "player: " + std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0) + "held: " + words +
           (player != 2 && std_streams::PlayerFd() == 2 ? "" : "fd wrong");
  });
  EXPECT_EQ(said,
            "player: zembrow: lost the connection to the display\nafter\n"
            "held: plugin-WARNING: Could not get required globals\n");
}

// Started with 0, 1 and 2 closed: they are filled, and nothing opened afterwards (a pipe,
// a file) takes their numbers, so it is never written to as stdout or stderr.
TEST(StdStreams, ClosedStandardStreamsAreNeverReused) {
  const std::string said = InChild([] {
    ::close(0);
    ::close(1);
    ::close(2);
    std_streams::Guard();
    std::string out;
    int p[2];
    if (::pipe(p) != 0 || p[0] < 3 || p[1] < 3) out += "a pipe took a standard stream's number; ";
    const int file = ::open("/proc/self/status", O_RDONLY);
    if (file < 3) out += "a file took a standard stream's number; ";
    for (int fd = 0; fd < 3; ++fd) {
      char target[64] = {};
      const std::string link = "/proc/self/fd/" + std::to_string(fd);
      if (::readlink(link.c_str(), target, sizeof target - 1) < 0 ||
          std::string(target) != "/dev/null")
        out += std::to_string(fd) + " is not /dev/null; ";
    }
    struct sigaction pipe_action {};
    ::sigaction(SIGPIPE, nullptr, &pipe_action);
    if (pipe_action.sa_handler != SIG_IGN) out += "SIGPIPE is not ignored; ";
    return out;
  });
  EXPECT_EQ(said, "");
}

// The player's lines reach the log whatever stderr does; the first one stderr cannot take
// is said once there, and the count before the end.
TEST(StdStreams, TheLogHasEveryLineAndSaysOnceThatStderrDrops) {
  zt::ScratchFolder folder;
  const std::string said = InChild([] {
    int p[2];
    (void)::pipe(p);
    Fill(p[1]);
    ::dup2(p[1], 2);
    std_streams::Guard();
    platform::log::Open("Log.txt");
    platform::log::Say("first");
    platform::log::Say("second");
    platform::log::CountDropped();
    platform::log::Write(0, "Zembrow shut down");
    platform::log::Close();
    return std::string();
  });
  ASSERT_EQ(said, "");
  const std::string bytes = zt::Slurp("Log.txt");
  EXPECT_EQ(bytes.size() % 2, 0u);
  std::string lines;
  const std::string text = zt::LogText(bytes);
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    lines += line.substr(line.find_first_not_of("0123456789:\t")) + "|";
    at = end + 1;
  }
  EXPECT_EQ(lines,
            "stderr cannot take a line (it is full: nobody reads it); the lines it cannot take "
            "are dropped from now on, and counted|first|second|stderr could not take 2 lines|"
            "Zembrow shut down|");
}

}  // namespace
