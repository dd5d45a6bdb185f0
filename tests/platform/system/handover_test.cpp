// A second copy's hand-over to the running one, over the socket beside the lock: what the
// running copy takes in, and from whom. A second copy hands its token only to a socket of
// its own user: one planted by another user at the place the running copy would listen
// must not receive it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/fd_wait.h"
#include "platform/system/handover.h"
#include "tests/support.h"

namespace {

TEST(HandOverSend, ASocketOfAnotherUserGetsNoToken) {
  // Only root can give a socket to another user; elsewhere the test is reported skipped.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the socket to another user";
  zt::ScratchFolder dir;
  const std::string path = dir.path() + "/zembrow.wayland-x.sock";
  platform::handover::Listener planted;
  ASSERT_TRUE(planted.Listen(path));
  // Ours, it is reached; another user's, it is not, though it would take the connection.
  EXPECT_TRUE(platform::handover::Send(path, "first"));
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(platform::handover::Send(path, "secret"));
  std::vector<std::string> got;
  planted.Serve([&](const std::string& token) { got.push_back(token); });
  EXPECT_EQ(got, std::vector<std::string>{"first"});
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

}  // namespace
