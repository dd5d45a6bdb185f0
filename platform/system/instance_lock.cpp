// The per-user, per-display lock file behind "one copy only".
#include "platform/system/instance_lock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

// A folder is private when it is a real folder (not a link), ours, and closed to others.
bool PrivateFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 0077) == 0;
}

// The decimal process id at the start of the lock file, or 0.
long ReadPid(int fd) {
  char text[24] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || (*end != '\n' && *end != '\0') || pid <= 0) return 0;
  return pid;
}

// Replaces the file's content with our process id and a newline.
void WritePid(int fd) {
  const std::string text = std::to_string(static_cast<long>(::getpid())) + "\n";
  if (::ftruncate(fd, 0) != 0) return;
  // Best effort: without it a second copy only cannot bring this one forward.
  [[maybe_unused]] const ssize_t n = ::pwrite(fd, text.data(), text.size(), 0);
}

// Makes the folder (0700) unless it exists, then checks that it is private.
bool MakePrivateFolder(const std::string& path, std::string& error) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot make " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!PrivateFolder(path)) {
    error = path + " is not a private folder of this user";
    return false;
  }
  return true;
}

// Letters, digits, '.', '-' and '_' stay; anything else becomes '_'.
std::string FileWord(std::string s) {
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
  if (s.size() > 100) s.resize(100);  // the lock file's name stays short
  return s;
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

bool AllDigits(const std::string& s) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Names that reach this machine's X server <n>: its socket (no host, "unix") or its TCP
// port 6000+n (localhost, the loopback addresses, the machine's own name). An SSH-
// forwarded display also sits on a localhost port, but at a number no local server uses.
bool LocalHost(const std::string& host) {
  return host.empty() || host == "unix" || host == "localhost" || host == "127.0.0.1" ||
         host == "::1" || host == "[::1]" || host == HostName();
}

std::string XName(const std::string& display) {
  // The socket itself, as newer Xlib accepts it: /tmp/.X11-unix/X<n>.
  const std::string sockets = "/tmp/.X11-unix/X";
  if (display.compare(0, sockets.size(), sockets) == 0) {
    std::string n = display.substr(sockets.size());
    n = n.substr(0, n.find_first_of(":."));
    if (AllDigits(n)) return "x11-" + std::to_string(std::stoul(n));
  }
  if (!display.empty() && display[0] == '/') return "x11-" + FileWord(display);
  // [protocol/][host]:number[.screen]; the screen does not change the server.
  std::string rest = display;
  std::string protocol;
  const size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    protocol = rest.substr(0, slash);
    rest = rest.substr(slash + 1);
  }
  const size_t colon = rest.rfind(':');
  if (colon == std::string::npos) return "x11-" + FileWord(display);
  const std::string host = rest.substr(0, colon);
  const std::string number = rest.substr(colon + 1, rest.find('.', colon) - colon - 1);
  if (!AllDigits(number)) return "x11-" + FileWord(display);
  const std::string n = std::to_string(std::stoul(number));
  const bool local_protocol = protocol.empty() || protocol == "unix" || protocol == "local" ||
                              protocol == "tcp" || protocol == "inet" || protocol == "inet6";
  if (local_protocol && LocalHost(host)) return "x11-" + n;
  return "x11-" + FileWord(protocol.empty() ? host : protocol + "-" + host) + "-" + n;
}

// The Wayland socket's full path, or empty when it cannot be known (a relative name
// without a runtime folder). Its folder is resolved, so links to one folder give one name.
std::string WaylandSocket(const char* wayland_display, const char* runtime_dir) {
  std::string socket =
      wayland_display != nullptr && wayland_display[0] != '\0' ? wayland_display : "wayland-0";
  if (socket[0] != '/') {
    if (runtime_dir == nullptr || runtime_dir[0] == '\0') return {};
    socket = std::string(runtime_dir) + "/" + socket;
  }
  const size_t slash = socket.rfind('/');
  const std::string folder = slash == 0 ? "/" : socket.substr(0, slash);
  if (char* real = ::realpath(folder.c_str(), nullptr)) {
    socket =
        std::string(real) + (std::strcmp(real, "/") == 0 ? "" : "/") + socket.substr(slash + 1);
    std::free(real);
  }
  return socket;
}

// Named by the socket's path (never its inode: a compositor makes a new socket at each
// start, and names by inode would leave a new lock file each time).
std::string WaylandName(const std::string& socket) {
  return "wayland-" + FileWord(socket.substr(1));
}

// Whether something listens on the socket at path: a stale socket left by a compositor
// that died, a plain file or nothing there does not. Never waits (a full backlog still
// counts as listening).
bool Listening(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool listening =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
      errno == EAGAIN || errno == EINPROGRESS;
  ::close(fd);
  return listening;
}

}  // namespace

std::string PasswdHome(unsigned uid) {
  const passwd* pw = ::getpwuid(static_cast<uid_t>(uid));
  return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
}

std::vector<std::string> InstanceLock::DisplayNames(const char* driver, const char* display,
                                                    const char* wayland_display,
                                                    const char* runtime_dir) {
  std::string in_use = driver != nullptr ? driver : "";
  for (char& c : in_use) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string socket = WaylandSocket(wayland_display, runtime_dir);
  if (in_use == "wayland") {
    const bool has_wayland = wayland_display != nullptr && wayland_display[0] != '\0';
    if (socket.empty()) return {"wayland-" + FileWord(has_wayland ? wayland_display : "wayland-0")};
    return {WaylandName(socket)};
  }
  if (in_use == "x11") {
    std::vector<std::string> names = {XName(display != nullptr ? display : "")};
    // A Wayland desktop is one desktop whether the game talks to the compositor or to
    // its XWayland server; only a compositor that answers makes one.
    if (wayland_display != nullptr && wayland_display[0] != '\0' && Listening(socket))
      names.push_back(WaylandName(socket));
    return names;
  }
  if (!in_use.empty()) return {"sdl-" + FileWord(in_use)};
  return {};
}

namespace {

constexpr int kPlaces = 3;  // the runtime folder, the home's cache, /tmp

// The place-th folder for the lock (see LockFolder) when it is safe, made where it is
// ours to make; else empty, with the reason in why.
std::string Place(int place, const char* name, const LockPlaces& places, std::string& why) {
  const uid_t uid = ::getuid();
  if (place == 0) {
    const std::string runtime = places.runtime_root + "/" + std::to_string(uid);
    if (PrivateFolder(runtime)) return runtime;
    why = runtime + " is not a private folder of this user";
    return {};
  }
  if (place == 1) {
    const std::string home = places.home_of(uid);
    struct stat st {};
    if (home.empty() || home[0] != '/') {
      why = "no home folder for this user";
      return {};
    }
    if (::stat(home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid ||
        (st.st_mode & 0002) != 0) {
      why = home + " is not a home folder of this user closed to others";
      return {};
    }
    // A home may be shared by several machines: the folder names this one.
    const std::string cache = home + "/.cache";
    if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) {
      why = "cannot make " + cache + ": " + std::strerror(errno);
      return {};
    }
    const std::string folder = cache + "/" + name + "-" + FileWord(HostName());
    return MakePrivateFolder(folder, why) ? folder : std::string();
  }
  const std::string tmp = places.tmp + "/" + name + "-" + std::to_string(uid);
  return MakePrivateFolder(tmp, why) ? tmp : std::string();
}

// Opens (making it if need be) the lock file <folder>/<file>, never through a link and
// never blocking on what is there (a FIFO, a device): -1, with the reason in why, unless
// the folder is still a private folder of ours and the file a regular file of ours. A
// thing planted at the name is left as it is, unread and unwritten.
int OpenLockFile(const std::string& folder, const std::string& file, std::string& why) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (dir < 0 || ::fstat(dir, &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0) {
    why = folder + " is not a private folder of this user";
    if (dir >= 0) ::close(dir);
    return -1;
  }
  const std::string path = folder + "/" + file;
  const int fd =
      ::openat(dir, file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  const int open_errno = errno;
  ::close(dir);
  if (fd < 0) {
    why = open_errno == ELOOP ? path + " is a link, not a lock file"
                              : "cannot open " + path + ": " + std::strerror(open_errno);
    return -1;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
    why = path + " is not a regular file of this user";
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool InstanceLock::LockFolder(const char* name, const LockPlaces& places, std::string& folder,
                              std::string& error) {
  error.clear();
  for (int place = 0; place < kPlaces; ++place) {
    std::string why;
    folder = Place(place, name, places, why);
    if (!folder.empty()) return true;
    error += (error.empty() ? "" : "; ") + why;
  }
  return false;
}

InstanceLock::Result InstanceLock::Acquire(const char* name,
                                           const std::vector<std::string>& displays,
                                           std::string& error, const LockPlaces& places) {
  Release();
  error.clear();
  holder_pid_ = 0;
  // Every copy takes its locks in one order (place by place, names sorted), so of two
  // copies starting at once that share a lock one always wins. Whatever stands at a
  // lock's name and is not a lock file of ours (a link, a FIFO, a folder, another user's
  // file) rules that name out in that place: every copy sees the same thing there, and
  // still meets the others in the places left.
  std::vector<std::string> sorted = displays;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::string first_folder, first_display;
  for (int place = 0; place < kPlaces; ++place) {
    std::string why;
    const std::string folder = Place(place, name, places, why);
    if (folder.empty()) {
      error += (error.empty() ? "" : "; ") + why;
      continue;
    }
    if (places.chosen != nullptr) places.chosen(folder);
    for (const std::string& display : sorted) {
      const std::string file = std::string(name) + "." + display + ".lock";
      const int fd = OpenLockFile(folder, file, why);
      if (fd < 0) {
        error += (error.empty() ? "" : "; ") + why;
        continue;
      }
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        error = busy ? "another copy is already running" : std::string(std::strerror(errno));
        if (busy) holder_pid_ = ReadPid(fd);
        ::close(fd);
        Release();
        if (busy) {
          folder_ = folder;
          display_ = display;
        }
        return busy ? Result::HeldElsewhere : Result::Failed;
      }
      WritePid(fd);
      fds_.push_back(fd);
      if (path_.empty()) {
        path_ = folder + "/" + file;
        first_folder = folder;
        first_display = display;
      }
      if (folder_.empty() && display == displays.front()) {
        folder_ = folder;
        display_ = display;
      }
    }
  }
  if (fds_.empty()) return Result::Failed;
  if (folder_.empty()) {  // the first display's lock has no place: listen beside another
    folder_ = first_folder;
    display_ = first_display;
  }
  error.clear();
  return Result::Acquired;
}

void InstanceLock::Release() {
  for (const int fd : fds_) ::close(fd);
  fds_.clear();
  path_.clear();
  folder_.clear();
  display_.clear();
}

}  // namespace platform
