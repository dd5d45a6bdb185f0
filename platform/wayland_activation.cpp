/*
 * Keeps one link to the window's Wayland connection and runs both ends of a small socket
 * hand-over. In the owner, Attach fills the link and Listen then adds a socket to it; Serve
 * accepts waiting peers, ServeOne reads a line from each, and Activate turns it into a compositor
 * request or a flash. HandOver is the sender's end and uses none of that state, so it works
 * without Attach. Detach empties the link, after which Listen and Activate do nothing until Attach
 * succeeds again.
 */
#include "platform/wayland_activation.h"

#include <SDL_syswm.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/log.h"
#include "xdg-activation-v1-client-protocol.h"

namespace platform::wayland {

namespace {

constexpr size_t kMaxToken = 1024;
constexpr int kReadBudgetMs = 100;  // how long one second copy may hold up the game

// A null display means not attached. The window, display and surface are borrowed from SDL, so
// Detach destroys only the other objects.
struct Link {
  SDL_Window* window = nullptr;
  wl_display* display = nullptr;
  wl_surface* surface = nullptr;
  wl_event_queue* queue = nullptr;
  wl_display* wrapped = nullptr;  // the display, with our queue for what it creates
  wl_registry* registry = nullptr;
  xdg_activation_v1* activation = nullptr;
  int listen_fd = -1;
  std::string socket_path;
} link;

void OnGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0 && link.activation == nullptr)
    link.activation = static_cast<xdg_activation_v1*>(
        wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

// Does nothing, but the listener needs a function in this slot: libwayland calls it when a global
// goes away.
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating NUL: with a 108-byte sun_path, 107 characters is
  // the longest accepted.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

long long NowMs() {
  timespec t{};
  // The monotonic clock keeps a change of the system time from stretching or cutting the read
  // deadline.
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// One second copy: its line, read within the budget, then acted on.
void ServeOne(int fd) {
  ucred peer{};
  socklen_t len = sizeof peer;
  // The kernel supplies these credentials, so the peer cannot choose the uid it is checked by.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) return;
  std::string line;
  const long long deadline = NowMs() + kReadBudgetMs;
  for (;;) {
    char buffer[256];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      line.append(buffer, static_cast<size_t>(n));
      // Without a newline, reading stops past 1024 bytes; at 256 a read, the line holds at most
      // 1280. Such a line then fails PlausibleToken and counts as no token.
      if (line.find('\n') != std::string::npos || line.size() > kMaxToken) break;
      continue;
    }
    if (n == 0) break;  // the peer is done
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return;
    const long long left = deadline - NowMs();
    if (left <= 0) return;  // too slow: not a second copy of ours
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
  const std::string token = line.substr(0, line.find('\n'));
  Activate(PlausibleToken(token) ? token : std::string());
}

}  // namespace

bool Attach(SDL_Window* window) {
  Detach();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return false;
  link.window = window;
  link.display = info.info.wl.display;
  link.surface = info.info.wl.surface;
  link.queue = wl_display_create_queue(link.display);
  link.wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(link.display));
  if (link.queue != nullptr && link.wrapped != nullptr) {
    // The registry inherits the wrapper's queue at creation. Setting the queue on the registry
    // afterwards would leave a gap in which its events could land on SDL's queue.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(link.wrapped), link.queue);
    link.registry = wl_display_get_registry(link.wrapped);
    wl_registry_add_listener(link.registry, &kRegistryListener, nullptr);
    // Waits for the globals to be announced, so OnGlobal has bound the activation object, if
    // offered, before Attach returns.
    wl_display_roundtrip_queue(link.display, link.queue);
  }
  return true;
}

void Detach() {
  if (link.listen_fd >= 0) {
    ::close(link.listen_fd);
    ::unlink(link.socket_path.c_str());
  }
  // The proxies go before the queue they are attached to.
  if (link.activation != nullptr) xdg_activation_v1_destroy(link.activation);
  if (link.registry != nullptr) wl_registry_destroy(link.registry);
  if (link.wrapped != nullptr) wl_proxy_wrapper_destroy(link.wrapped);
  if (link.queue != nullptr) wl_event_queue_destroy(link.queue);
  link = Link{};
}

bool Lost() {
  return link.display != nullptr && wl_display_get_error(link.display) != 0;
}

bool Listen(const std::string& socket_path) {
  sockaddr_un address{};
  if (link.display == nullptr || !FillAddress(socket_path, address)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // We hold the one-copy lock, so whatever is left at this name is a dead owner's.
  ::unlink(socket_path.c_str());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return false;
  }
  link.listen_fd = fd;
  link.socket_path = socket_path;
  return true;
}

int ListenFd() {
  return link.listen_fd;
}

void Serve() {
  if (link.listen_fd < 0) return;
  // At most four peers a call, so slow ones hold the caller for about 400 ms; the rest stay in the
  // backlog for the next call.
  for (int served = 0; served < 4; ++served) {
    const int fd = ::accept4(link.listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ServeOne(fd);
    ::close(fd);
  }
}

void Activate(const std::string& token) {
  if (link.display == nullptr) return;
  if (!token.empty() && link.activation != nullptr) {
    xdg_activation_v1_activate(link.activation, token.c_str(), link.surface);
    // Requests are only buffered until a flush, so this sends the activation now.
    wl_display_flush(link.display);
    log::Write(1, "asked the compositor to activate the window");
    return;
  }
  log::Write(1, token.empty() ? "asked for attention (no activation token)"
                              : "asked for attention (the compositor offers no activation)");
  // No token from a launcher: the compositor may still mark the window as wanting
  // attention (SDL asks through xdg-activation too).
  SDL_FlashWindow(link.window, SDL_FLASH_UNTIL_FOCUSED);
}

bool HandOver(const std::string& socket_path, const std::string& token) {
  sockaddr_un address{};
  if (!FillAddress(socket_path, address)) return false;
  struct stat st {};
  // lstat does not follow links, so a symlink at this path is refused even if it leads to a
  // socket.
  if (::lstat(socket_path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid())
    return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool sent = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const std::string line = (PlausibleToken(token) ? token : std::string()) + "\n";
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a fatal SIGPIPE. True means
    // the line was queued, not that the owner has acted on it.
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

}  // namespace platform::wayland
