#include "platform/desktop/wayland_start.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/system/std_streams.h"

namespace platform::wayland_start {

namespace {

// Lives from Watch to Done.
struct Watched {
  int sdl_fd = -1;    // the connection as handed to SDL (SDL's to close once taken)
  int watch_fd = -1;  // our own descriptor of it: still ours when SDL has closed its own
  int stop[2] = {-1, -1};
  pthread_t thread{};
  bool thread_made = false;
  bool ours = false;  // sdl_fd made here, and offered in WAYLAND_SOCKET
  std::string socket_path;
  void (*on_lost)() = nullptr;
} watched;

// The crash handlers in place while the watch lasts, and the ones they replaced.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT};
struct sigaction replaced[3];
volatile sig_atomic_t crash_watch_fd = -1;

bool AskedForWaylandFirst() {
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (asked == nullptr) return false;
  std::string first(asked, std::strcspn(asked, ","));
  for (char& c : first) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return first == "wayland";
}

// The socket libwayland would connect to: WAYLAND_DISPLAY (wayland-0 when unset) as a
// path, or in XDG_RUNTIME_DIR. Empty when it names none.
std::string SocketToConnect() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  const std::string display = name != nullptr && name[0] != '\0' ? name : "wayland-0";
  if (display[0] == '/') return display;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return {};
  return std::string(runtime) + "/" + display;
}

int Connect(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool Broken(int fd, int timeout_ms) {
  pollfd p = {fd, POLLRDHUP, 0};
  return ::poll(&p, 1, timeout_ms) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// On the watching thread: the compositor went away during the start.
void* WatchConnection(void*) {
  pollfd p[2] = {{watched.watch_fd, POLLRDHUP, 0}, {watched.stop[0], POLLIN, 0}};
  for (;;) {
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return nullptr;
    }
    if (p[1].revents != 0) return nullptr;
    if ((p[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) watched.on_lost();
  }
}

// A crash in the main thread while the watch lasts. SDL's clean-up of a start whose
// connection broke crashes; that is the compositor's end, not ours: the watching thread
// ends the game in order, and this thread waits for it (a last resort ends it here,
// async-signal-safely). Any other crash is left to what handled it before.
void OnCrash(int sig) {
  const int fd = crash_watch_fd;
  if (fd >= 0 && Broken(fd, 0)) {
    const timespec pause = {0, 50 * 1000 * 1000};
    for (int i = 0; i < 10; ++i) ::nanosleep(&pause, nullptr);
    static constexpr char kLine[] = "zembrow: lost the connection to the display\n";
    [[maybe_unused]] const ssize_t n = ::write(std_streams::PlayerFd(), kLine, sizeof kLine - 1);
    ::_exit(255);
  }
  for (size_t i = 0; i < 3; ++i)
    if (kCrashSignals[i] == sig) ::sigaction(sig, &replaced[i], nullptr);
  // Returning repeats the faulting instruction (or abort raises again), now handled as
  // before.
}

void CatchCrashes() {
  crash_watch_fd = watched.watch_fd;
  struct sigaction action {};
  action.sa_handler = OnCrash;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_NODEFER;
  for (size_t i = 0; i < 3; ++i) ::sigaction(kCrashSignals[i], &action, &replaced[i]);
}

void StopCatchingCrashes() {
  if (crash_watch_fd < 0) return;
  for (size_t i = 0; i < 3; ++i) ::sigaction(kCrashSignals[i], &replaced[i], nullptr);
  crash_watch_fd = -1;
}

}  // namespace

void Watch(void (*on_lost)()) {
  Done();
  watched.socket_path.clear();
  watched.on_lost = on_lost;
  if (!AskedForWaylandFirst()) return;
  // Handed over already (a compositor starting us with a connection made for us): that
  // one is watched. Else ours, made as libwayland would make it.
  if (const char* given = std::getenv("WAYLAND_SOCKET")) {
    char* end = nullptr;
    const long fd = std::strtol(given, &end, 10);
    if (end == given || *end != '\0' || fd < 0 || fd > 1 << 20) return;
    watched.sdl_fd = static_cast<int>(fd);
  } else {
    watched.socket_path = SocketToConnect();
    watched.sdl_fd = Connect(watched.socket_path);
    if (watched.sdl_fd < 0) {
      watched.socket_path.clear();
      return;  // SDL tries and says why it cannot
    }
    ::setenv("WAYLAND_SOCKET", std::to_string(watched.sdl_fd).c_str(), 1);
    watched.ours = true;
  }
  watched.watch_fd = ::fcntl(watched.sdl_fd, F_DUPFD_CLOEXEC, 3);
  if (watched.watch_fd < 0 || ::pipe2(watched.stop, O_CLOEXEC) != 0) {
    Done();
    return;
  }
  watched.thread_made = pthread_create(&watched.thread, nullptr, WatchConnection, nullptr) == 0;
  CatchCrashes();
}

const std::string& SocketPath() {
  return watched.socket_path;
}

void Started(bool on_wayland) {
  if (watched.watch_fd < 0) return;
  if (!on_wayland) Done();
}

bool Watching() {
  return watched.watch_fd >= 0;
}

bool Lost() {
  return watched.watch_fd >= 0 && Broken(watched.watch_fd, 0);
}

void Done() {
  StopCatchingCrashes();
  if (watched.thread_made) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(watched.stop[1], &byte, 1);
    pthread_join(watched.thread, nullptr);
  }
  // Not taken by SDL (it runs on another driver, or failed before connecting): ours to
  // close.
  if (watched.ours && std::getenv("WAYLAND_SOCKET") != nullptr) {
    ::unsetenv("WAYLAND_SOCKET");
    ::close(watched.sdl_fd);
  }
  for (int* fd : {&watched.watch_fd, &watched.stop[0], &watched.stop[1]})
    if (*fd >= 0) ::close(*fd);
  const std::string path = watched.socket_path;
  watched = Watched{};
  watched.socket_path = path;  // the connection's socket, for the lock's name
}

}  // namespace platform::wayland_start
