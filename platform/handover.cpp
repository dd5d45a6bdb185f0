/*
 * Passes one short text line over a Unix stream socket from a newly started process to the one
 * already running. Send connects, writes the token and a newline, and closes without waiting for
 * an answer. On the other side Listen must have succeeded before Serve accepts connections, reads
 * one line from each through ReadLine and gives the token to the callback. Both ends apply
 * PlausibleToken, so an unusable token travels or arrives as an empty one.
 */
#include "platform/handover.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::handover {

namespace {

constexpr std::size_t kMaxToken = 1024;
constexpr int kReadBudgetMs = 100;  // how long one second copy may hold up the game

bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating NUL; a longer one is refused, since cutting it
  // would name another socket.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

long long NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// One connection's line; false when it is not a second copy of ours or it is too slow.
bool ReadLine(int fd, std::string& token) {
  ucred peer{};
  socklen_t len = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid())
    return false;
  std::string line;
  // One deadline covers the whole line, so a peer sending a byte at a time cannot renew its 100 ms
  // with each byte.
  const long long deadline = NowMs() + kReadBudgetMs;
  for (;;) {
    char buffer[256];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      line.append(buffer, static_cast<std::size_t>(n));
      if (line.find('\n') != std::string::npos || line.size() > kMaxToken) break;
      continue;
    }
    if (n == 0) break;  // the peer is done
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const long long left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
  token = line.substr(0, line.find('\n'));
  // An unusable token still counts as a start: the result stays true and the callback gets an
  // empty string.
  if (!PlausibleToken(token)) token.clear();
  return true;
}

}  // namespace

bool Listener::Listen(const std::string& path) {
  Close();
  sockaddr_un address{};
  if (!FillAddress(path, address)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  fd_ = fd;
  path_ = path;
  return true;
}

void Listener::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
  fd_ = -1;
  path_.clear();
}

void Listener::Serve(const std::function<void(const std::string&)>& started) {
  if (fd_ < 0) return;
  // At most four connections are taken per call, which bounds the wait to about 400 ms; others
  // stay queued for the next call.
  for (int served = 0; served < 4; ++served) {
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    std::string token;
    const bool ours = ReadLine(fd, token);
    ::close(fd);
    if (ours) started(token);
  }
}

bool Send(const std::string& path, const std::string& token) {
  sockaddr_un address{};
  if (!FillAddress(path, address)) return false;
  struct stat st {};
  // lstat does not follow a symbolic link, so a link at path fails the socket test.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid())
    return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool sent = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const std::string line = (PlausibleToken(token) ? token : std::string()) + "\n";
    // MSG_NOSIGNAL turns a vanished listener into an error instead of SIGPIPE; a partial write
    // counts as failure.
    sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
  }
  ::close(fd);
  return sent;
}

bool PlausibleToken(const std::string& token) {
  if (token.empty() || token.size() > kMaxToken) return false;
  for (char c : token)
    if (c <= ' ' || c > '~') return false;
  return true;
}

}  // namespace platform::handover
