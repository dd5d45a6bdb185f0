// Writing to stderr never waits. Where stderr is a pipe or a terminal, descriptor 2 becomes
// a write end of our own, opened anew through /proc with O_NONBLOCK, so that no write to
// it waits, ours or a library's (fontconfig's in the font search's child, libwayland's, a
// sanitizer's): O_NONBLOCK set on the descriptor as it came would change the open file
// description it shares with the shell or launcher that started the game, whose own writes
// would then fail with EAGAIN. A socket
// (a service manager's journal) is written with MSG_DONTWAIT. A regular file is written
// as it is: a write there waits for no reader, and a full disk fails at once. Where no
// write end of its own can be had (no /proc, a pipe of another user), a poll that does
// not wait asks first whether the pipe has room, and a line goes out in pieces that fit.
#include "platform/system/std_streams.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

// A sanitizer's reports go to descriptor 2 unless told otherwise: while libraries' words
// are held, they go to the player's stderr as before (null without a sanitizer).
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace platform::std_streams {

namespace {

enum class Way { kPlain, kOwnEnd, kSocket, kPolled };

// Set by Guard, before any other thread exists; read only afterwards.
Way way = Way::kPlain;

std::atomic<int> dropped{0};
// Where the player's stderr is written: 2, or while libraries' words are held its copy,
// made once and kept for the run (a line on its way there when the hold ends must never
// find the number closed or taken by another file).
std::atomic<int> player_fd{2};
int player_copy = -1;
int held_pipe = -1;  // the read end while held
std::atomic<bool> reason_ready{false};
char first_reason[160] = "";  // written once, by the first line dropped

void FillClosed() {
  // Each closed one is filled in turn, so the lowest free number is always the one wanted.
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int got = ::open("/dev/null", O_RDWR | O_NOCTTY);
    // Without /dev/null (a bare chroot) a descriptor of the root folder keeps the number
    // taken: it can be neither read nor written.
    if (got < 0) got = ::open("/", O_PATH | O_DIRECTORY);
    if (got >= 0 && got != fd) {
      ::dup2(got, fd);
      ::close(got);
    }
  }
}

void ChooseWay() {
  struct stat st {};
  if (::fstat(2, &st) != 0) {
    way = Way::kPolled;
    return;
  }
  if (S_ISSOCK(st.st_mode)) {
    way = Way::kSocket;
  } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
    // Where the open is refused (a FIFO without a reader: ENXIO; no /proc; a pipe of
    // another user) stderr is polled instead; the poll says at once when nobody reads it.
    const int fd = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat own {};
    const bool same = fd >= 0 && ::fstat(fd, &own) == 0 && own.st_dev == st.st_dev &&
                      own.st_ino == st.st_ino && own.st_rdev == st.st_rdev;
    if (same && ::dup2(fd, 2) == 2) {
      ::close(fd);
      way = Way::kOwnEnd;
      return;
    }
    if (fd >= 0) ::close(fd);
    way = Way::kPolled;
  } else {
    way = Way::kPlain;
  }
}

// Writes the bytes without waiting; 0, or the errno that kept (some of) them out.
int Put(const char* data, size_t size) {
  const int out = player_fd.load();
  size_t done = 0;
  while (done < size) {
    size_t piece = size - done;
    ssize_t n = 0;
    if (way == Way::kSocket) {
      n = ::send(out, data + done, piece, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else {
      if (way == Way::kPolled) {
        pollfd p{out, POLLOUT, 0};
        const int ready = ::poll(&p, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return errno;
        if (p.revents & POLLERR) return EPIPE;  // a pipe: its reader has gone
        if (!(p.revents & POLLOUT) || (p.revents & (POLLHUP | POLLNVAL))) return EAGAIN;
        // Room said for a pipe is room for PIPE_BUF bytes, written whole or not at all.
        if (piece > PIPE_BUF) piece = PIPE_BUF;
      }
      n = ::write(out, data + done, piece);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EAGAIN;
    done += static_cast<size_t>(n);
  }
  return 0;
}

const char* Reason(int error) {
  switch (error) {
    case EAGAIN:
      return "it is full: nobody reads it";
    case EPIPE:
      return "nobody reads it any more";
    default:
      return std::strerror(error);
  }
}

}  // namespace

void Guard() {
  static bool guarded = false;
  if (guarded) return;
  guarded = true;
  FillClosed();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ChooseWay();
}

bool Tell(std::string_view line) {
  std::string text = "zembrow: ";
  text.append(line);
  text += '\n';
  const int error = Put(text.data(), text.size());
  if (error == 0) return true;
  if (dropped.fetch_add(1) == 0) {
    std::snprintf(first_reason, sizeof first_reason, "%s", Reason(error));
    reason_ready.store(true, std::memory_order_release);
  }
  return false;
}

bool HoldLibraryWords() {
  if (held_pipe >= 0) return true;
  if (player_copy < 0) player_copy = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  int p[2];
  if (player_copy < 0 || ::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  player_fd.store(player_copy);
  if (::dup2(p[1], 2) != 2) {
    player_fd.store(2);
    ::close(p[0]);
    ::close(p[1]);
    return false;
  }
  ::close(p[1]);
  held_pipe = p[0];
  if (__sanitizer_set_report_fd != nullptr)
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(player_copy)));
  return true;
}

std::string ReleaseLibraryWords() {
  if (held_pipe < 0) return "";
  ::dup2(player_copy, 2);  // the pipe's last write end closes: what it holds can be read
  player_fd.store(2);
  if (__sanitizer_set_report_fd != nullptr) __sanitizer_set_report_fd(reinterpret_cast<void*>(2));
  std::string words;
  char buffer[4096];
  for (ssize_t n; (n = ::read(held_pipe, buffer, sizeof buffer)) > 0;)
    words.append(buffer, static_cast<size_t>(n));
  ::close(held_pipe);
  held_pipe = -1;
  return words;
}

int PlayerFd() {
  return player_fd.load();
}

int Dropped() {
  return dropped.load();
}

std::string FirstDropReason() {
  return reason_ready.load(std::memory_order_acquire) ? first_reason : "";
}

}  // namespace platform::std_streams
