/*
 * Passes one newline-ended line over a Unix stream socket from a second process to the one that
 * listens. Send connects, writes and closes without waiting for an answer. On the other side
 * Listen binds the socket and puts it in an epoll set, and Serve, called when that set is
 * readable, drops late connections, takes in new ones and reads those that are ready. These steps
 * share pending_, kept in order of arrival, and every socket is non-blocking, so a silent peer
 * cannot stall the caller.
 */
#include "platform/system/handover.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace platform::handover {

namespace {

constexpr std::size_t kMaxToken = 1024;
constexpr int kPerServe = 4;      // connections taken in, and read, per Serve
constexpr std::size_t kKept = 8;  // connections kept waiting for their line

// The size test leaves room for the terminating null: with Linux's 108-byte sun_path, 107
// characters fit and 108 do not.
bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

long long NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Reads what has come on fd into line, up to a line or a little more than the longest
// token; false when the peer ended or failed, so that no line will come.
bool ReadSome(int fd, std::string& line) {
  // Going on at exactly kMaxToken lets the newline after a 1024-character token arrive. The last
  // pass may add 512 bytes, so line never exceeds 1536.
  while (line.find('\n') == std::string::npos && line.size() <= kMaxToken) {
    char buffer[512];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    // Zero means the peer closed. An empty queue or an interrupted call still counts as open, and
    // epoll reports the socket again when data comes.
    if (got <= 0) return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    line.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

bool PeerIsUs(int fd) {
  ucred peer{};
  socklen_t len = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::getuid();
}

}  // namespace

std::string SocketPath(const std::string& folder, const std::string& display) {
  std::string path = folder + "/zembrow." + display + ".sock";
  if (path.size() < sizeof(sockaddr_un{}.sun_path)) return path;
  // Only display is hashed, so a folder that is too long by itself still gives a path that
  // FillAddress turns down.
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a: stable across builds and runs
  for (const unsigned char c : display) hash = (hash ^ c) * 1099511628211ULL;
  char word[17];
  std::snprintf(word, sizeof word, "%016" PRIx64, hash);
  return folder + "/zembrow." + word + ".sock";
}

bool Listener::Listen(const std::string& path) {
  Close();
  sockaddr_un address{};
  if (!FillAddress(path, address)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  ::unlink(path.c_str());
  // bind fails on a name that exists, hence the unlink before it.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }
  const int events = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.fd = fd;
  // The mode is set before listen: until then connections are refused, so none gets in under the
  // wider mode bind may have given.
  if (events < 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 4) != 0 ||
      ::epoll_ctl(events, EPOLL_CTL_ADD, fd, &e) != 0) {
    if (events >= 0) ::close(events);
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  // The members are set only once everything has worked, so a negative fd_ means there is nothing
  // to close.
  fd_ = fd;
  events_fd_ = events;
  path_ = path;
  return true;
}

void Listener::Close() {
  if (fd_ < 0) return;
  while (!pending_.empty()) Drop(pending_.size() - 1);
  ::close(events_fd_);
  ::close(fd_);
  ::unlink(path_.c_str());
  fd_ = events_fd_ = -1;
  path_.clear();
  refusals_said_ = 0;
}

const char* Listener::Say(Refusal why) {
  switch (why) {
    case Refusal::NotALine:
      return "a connection to the hand-over socket ended without a line";
    case Refusal::NotAToken:
      return "a connection to the hand-over socket sent something that is not a token";
    case Refusal::TooSlow:
      return "a connection to the hand-over socket sent no line in time";
    case Refusal::TooMany:
      return "too many connections to the hand-over socket at once";
  }
  return "";
}

// Later entries move down one place and references into pending_ become invalid. The order stays,
// so index 0 remains the oldest.
void Listener::Drop(std::size_t index) {
  ::epoll_ctl(events_fd_, EPOLL_CTL_DEL, pending_[index].fd, nullptr);
  ::close(pending_[index].fd);
  pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(index));
}

void Listener::Refuse(Refusal why, const std::function<void(Refusal)>& refused) {
  const unsigned bit = 1u << static_cast<unsigned>(why);
  if ((refusals_said_ & bit) != 0) return;
  // Marked even when refused is empty. TooSlow, the third kind, has bit 1 << 2 = 4; Close clears
  // the mask.
  refusals_said_ |= bit;
  if (refused) refused(why);
}

void Listener::Serve(const std::function<void(const std::string&)>& started,
                     const std::function<void(Refusal)>& refused) {
  if (fd_ < 0) return;
  const long long start = NowMs();
  // Late connections go first, so they neither take up places nor push out a waiting one when new
  // ones come in.
  DropLate(start, refused);
  TakeNew(start, refused);
  ReadReady(start, started, refused);
}

void Listener::DropLate(long long now_ms, const std::function<void(Refusal)>& refused) {
  // Runs backwards because Drop shifts only the entries after i, which have been checked already.
  for (std::size_t i = pending_.size(); i-- > 0;) {
    if (now_ms < pending_[i].deadline_ms) continue;
    Drop(i);
    Refuse(Refusal::TooSlow, refused);
  }
}

void Listener::TakeNew(long long now_ms, const std::function<void(Refusal)>& refused) {
  // A few at a time: more wait in the backlog (and keep fd() readable, so they are taken
  // in at the next wake-up, after the game's own work).
  for (int taken = 0; taken < kPerServe; ++taken) {
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) break;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = fd;
    if (!PeerIsUs(fd) || ::epoll_ctl(events_fd_, EPOLL_CTL_ADD, fd, &e) != 0) {
      ::close(fd);  // another user's: not even a refusal worth a word
      continue;
    }
    if (pending_.size() == kKept) {
      Drop(0);  // the oldest has waited longest for its line
      Refuse(Refusal::TooMany, refused);
    }
    // With the default 100 ms, a connection taken in at 5000 is late from 5100 on, at the next
    // Serve.
    pending_.push_back({fd, now_ms + limits_.line_ms, {}});
  }
}

void Listener::ReadReady(long long start_ms, const std::function<void(const std::string&)>& started,
                         const std::function<void(Refusal)>& refused) {
  // A few at a time, within the serve budget counted from start_ms.
  epoll_event ready[kPerServe];
  const int n = ::epoll_wait(events_fd_, ready, kPerServe, 0);
  // The budget is checked before each read and includes the time spent in started. Connections
  // left unread stay readable in the epoll set, so the next call gets them.
  for (int r = 0; r < n && NowMs() - start_ms <= limits_.serve_budget_ms; ++r) {
    std::size_t i = 0;
    while (i < pending_.size() && pending_[i].fd != ready[r].data.fd) ++i;
    if (i == pending_.size()) continue;  // the listening socket itself
    Pending& p = pending_[i];
    const bool more = ReadSome(p.fd, p.line);
    const std::size_t end = p.line.find('\n');
    if (end == std::string::npos && more && p.line.size() <= kMaxToken) continue;
    if (end == std::string::npos) {
      // Refuse comes before Drop because p refers to the entry Drop erases. Over 1024 bytes
      // without a newline is NotAToken; a shorter line cut off by the peer is NotALine.
      Refuse(p.line.size() > kMaxToken ? Refusal::NotAToken : Refusal::NotALine, refused);
      Drop(i);
      continue;
    }
    // Copied out before Drop destroys the line; whatever follows the newline is ignored.
    const std::string token = p.line.substr(0, end);
    Drop(i);
    if (token.empty() || PlausibleToken(token))
      started(token);
    else
      Refuse(Refusal::NotAToken, refused);
  }
}

bool Send(const std::string& path, const std::string& token) {
  sockaddr_un address{};
  if (!FillAddress(path, address)) return false;
  struct stat st {};
  // lstat does not follow a link, so a link at path is turned down even if it leads to a socket of
  // ours.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid())
    return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool sent = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    // A token that does not qualify becomes a bare newline, so the listener still learns of the
    // start.
    const std::string line = (PlausibleToken(token) ? token : std::string()) + "\n";
    // True means the kernel took the whole line, not that the listener has read it. MSG_NOSIGNAL
    // turns a closed peer into an error instead of a SIGPIPE.
    sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
  }
  ::close(fd);
  return sent;
}

bool PlausibleToken(const std::string& token) {
  if (token.empty() || token.size() > kMaxToken) return false;
  // Accepts '!' to '~'. Bytes from 0x80 up fail whether char is signed or not, and a newline fails
  // too, so a token cannot split the line.
  for (char c : token)
    if (c <= ' ' || c > '~') return false;
  return true;
}

}  // namespace platform::handover
