// The file watch: inotify on every folder on the way to the file (and on the way to each
// link's target) and on the file itself, with the mount table for mounts over any of them;
// or polling with stat where notification cannot be had or trusted.
#include "platform/system/file_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <utility>

namespace platform {

namespace {

// What happens to a name in a folder on the way that may change what the path resolves
// to, and to the folder itself. (What is written into a file in the folder is told by the
// file's own watch.)
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// What is done to the file itself, through whichever of its links.
constexpr std::uint32_t kFileEvents =
    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_DONT_FOLLOW;

// A link chain longer than this is a loop, as the kernel's own limit says.
constexpr int kMaxLinks = 40;

// File systems whose changes made elsewhere (another machine, a user-space server) never
// reach inotify: a network or FUSE folder is polled.
const char* UntrustedFileSystem(const char* folder) {
  struct statfs fs {};
  if (::statfs(folder, &fs) != 0) return nullptr;  // the folder's watch will say what is wrong
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:
      return "NFS";
    case 0x517B:
    case 0xFF534D42:
    case 0xFE534D42:
      return "SMB/CIFS";
    case 0x65735546:
      return "FUSE";
    case 0x01021997:
      return "9p";
    case 0x00C36400:
      return "Ceph";
    case 0x5346414F:
    case 0x6B414653:
      return "AFS";
    case 0x73757245:
      return "Coda";
    case 0x564C:
      return "NCP";
    case 0x19830326:
      return "OrangeFS";
    case 0x01161970:
      return "GFS2";
    case 0x7461636F:
      return "OCFS2";
    case 0x786F4256:
      return "VirtualBox shared folder";
    default:
      return nullptr;
  }
}

// The names of a path, in order ("a//b/./c" gives a, b, c).
std::deque<std::string> Names(const std::string& path) {
  std::deque<std::string> names;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    std::string name = path.substr(at, slash - at);
    if (!name.empty() && name != ".") names.push_back(std::move(name));
    at = slash + 1;
  }
  return names;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Where the link at path points, as written in it; empty, with why, when it cannot be read.
std::string ReadLink(const std::string& path, std::string& why) {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  if (n > 0 && n < static_cast<ssize_t>(sizeof buffer))
    return std::string(buffer, static_cast<size_t>(n));
  why = "cannot read the link " + path + ": " +
        (n < 0 ? std::strerror(errno) : "its target is too long");
  return {};
}

// Whether a failed lstat or watch only says that the name is not there (yet): its folder
// tells when it comes. Anything else (a name too long, no permission, an I/O error) means
// the watch cannot cover the way.
bool NotThere(int error) {
  return error == ENOENT || error == ENOTDIR;
}

std::uint64_t Ns(const timespec& t) {
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000ULL +
         static_cast<std::uint64_t>(t.tv_nsec);
}

}  // namespace

FileWatch::FileWatch(std::string name) : FileWatch(std::move(name), Way::Best) {}

FileWatch::FileWatch(std::string name, Way way) : name_(std::move(name)) {
  std::string why = "asked to poll";
  asked_to_poll_ = way == Way::Poll;
  if (asked_to_poll_ || !Notify(why)) Poll(why);
  how_changed_ = false;  // the first way is told by whoever made the watch
}

FileWatch::~FileWatch() {
  Release();
}

void FileWatch::Release() {
  for (int* fd : {&events_, &mounts_, &mounts_seen_, &inotify_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  watched_.clear();
  file_wd_ = -1;
}

bool FileWatch::Notify(std::string& why) {
  Release();
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0) {
    why = std::string("no inotify: ") + std::strerror(errno);
    return false;
  }
  mounts_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  mounts_seen_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (mounts_ < 0 || mounts_seen_ < 0) {
    why = std::string("cannot watch mounts: /proc/self/mountinfo: ") + std::strerror(errno);
    Release();
    return false;
  }
  events_ = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event notified{}, mounted{};
  notified.events = EPOLLIN;
  notified.data.fd = inotify_;
  mounted.events = EPOLLPRI;  // the mount table changed
  mounted.data.fd = mounts_;
  if (events_ < 0 || ::epoll_ctl(events_, EPOLL_CTL_ADD, inotify_, &notified) != 0 ||
      ::epoll_ctl(events_, EPOLL_CTL_ADD, mounts_, &mounted) != 0) {
    why = std::string("cannot wait on inotify: ") + std::strerror(errno);
    Release();
    return false;
  }
  if (!Arm(why)) {
    Release();
    return false;
  }
  how_ = "watching " + name_ + " with inotify (" + std::to_string(watched_.size()) +
         (watched_.size() == 1 ? " step" : " steps") + " on its way" +
         (file_wd_ >= 0 ? " and the file itself)" : ")");
  return true;
}

bool FileWatch::Arm(std::string& why) {
  // Watches no longer needed are dropped; inotify gives the same descriptor for a folder
  // or file watched again, so those still needed stay.
  std::vector<int> before;
  for (const Watched& w : watched_) before.push_back(w.wd);
  before.push_back(file_wd_);
  watched_.clear();
  file_wd_ = -1;
  const bool ok = WatchTheWay(why);
  for (const int old : before) {
    bool kept = old < 0 || old == file_wd_;
    for (const Watched& now : watched_) kept = kept || now.wd == old;
    if (!kept) ::inotify_rm_watch(inotify_, old);
  }
  identity_ = Look();
  return ok;
}

bool FileWatch::WatchTheWay(std::string& why) {
  // The path is walked name by name as the kernel resolves it, each link's target taking
  // the link's place, and every folder on the way is watched for the next name in it: a
  // name that is not there (yet) ends the walk, and its folder tells when it comes.
  std::deque<std::string> names = Names(name_);
  std::string folder = !name_.empty() && name_[0] == '/' ? "/" : ".";
  int links = 0;
  while (!names.empty()) {
    const std::string name = names.front();
    names.pop_front();
    if (name == "..") {
      folder = Join(folder, name);
      continue;
    }
    if (const char* fs = UntrustedFileSystem(folder.c_str())) {
      why = folder + " is on a " + fs + " file system";
      return false;
    }
    const int wd = ::inotify_add_watch(inotify_, folder.c_str(), kFolderEvents);
    if (wd < 0) {
      why = std::string("cannot watch ") + folder + ": " +
            (errno == ENOSPC ? "out of inotify watches" : std::strerror(errno));
      return false;
    }
    watched_.push_back({wd, name});
    const std::string path = Join(folder, name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (NotThere(errno)) return true;
      why = "cannot look at " + path + ": " + std::strerror(errno);
      return false;
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) {
        why = "more than " + std::to_string(kMaxLinks) + " links on the way (" +
              std::strerror(ELOOP) + ")";
        return false;
      }
      const std::string target = ReadLink(path, why);
      if (target.empty()) return false;
      const std::deque<std::string> more = Names(target);
      names.insert(names.begin(), more.begin(), more.end());
      if (target[0] == '/') folder = "/";
      continue;
    }
    if (names.empty()) {
      // The file itself, so that a write through any of its links is seen.
      file_wd_ = ::inotify_add_watch(inotify_, path.c_str(), kFileEvents);
      if (file_wd_ < 0 && !NotThere(errno)) {
        why = "cannot watch " + path + ": " +
              (errno == ENOSPC ? "out of inotify watches" : std::strerror(errno));
        return false;
      }
      return true;
    }
    if (!S_ISDIR(st.st_mode)) return true;  // the path cannot be resolved past a file
    folder = path;
  }
  return true;
}

void FileWatch::Poll(const std::string& why) {
  Release();
  polling_ = true;
  how_ = "polling " + name_ + " every " + std::to_string(kCheckMs) + " ms (" + why + ")";
  how_changed_ = true;
}

FileWatch::Seen FileWatch::Look() const {
  struct stat st {};
  Seen s;
  if (::stat(name_.c_str(), &st) != 0) return s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.mtime_ns = static_cast<std::int64_t>(Ns(st.st_mtim));
  s.ctime_ns = static_cast<std::int64_t>(Ns(st.st_ctim));
  return s;
}

bool FileWatch::Changed(std::uint64_t now_ms) {
  const bool first = std::exchange(first_, false);
  return polling_ ? PolledChange(now_ms, first) : NotifiedChange(now_ms, first);
}

bool FileWatch::PolledChange(std::uint64_t now_ms, bool first) {
  bool changed = first;
  // Whatever kept notification away may have gone (the path left the network folder,
  // watches were freed): tried again once a second.
  std::string why;
  if (!asked_to_poll_ && now_ms >= next_retry_) {
    next_retry_ = now_ms + kReReadMs;
    if (Notify(why)) {
      polling_ = false;
      how_ += ", again";
      how_changed_ = true;
      return true;
    }
  }
  if (now_ms < next_check_ && !changed) return false;
  next_check_ = now_ms + kCheckMs;
  const Seen seen = Look();
  if (!(seen == seen_)) changed = true;
  seen_ = seen;
  // What stat cannot see (the same size written within one tick of the file clock, a
  // network file system's cached times) is caught by reading again now and then.
  if (seen.exists && now_ms >= next_reread_) changed = true;
  if (changed) next_reread_ = now_ms + kReReadMs;
  return changed;
}

bool FileWatch::NotifiedChange(std::uint64_t now_ms, bool first) {
  bool changed = first;
  bool rearm = false;
  if (DrainEvents(rearm)) changed = true;
  // A mount over the file or a folder on the way tells nothing to inotify: the mount
  // table wakes the sleep, and the way is walked again. The shared descriptor's readiness
  // is taken by whoever polls the set first (the sleep, as it wakes): whether the table
  // changed is asked of a descriptor of the watch's own, which nobody else polls.
  epoll_event drained[2];
  ::epoll_wait(events_, drained, 2, 0);
  pollfd table{mounts_seen_, POLLPRI, 0};
  const bool mounted = ::poll(&table, 1, 0) > 0 && (table.revents & POLLPRI);
  const Seen now = Look();
  if (now.exists != identity_.exists || now.dev != identity_.dev || now.ino != identity_.ino)
    changed = rearm = true;
  const std::vector<int> way_before = WayIds();
  std::string why;
  if ((rearm || mounted) && !Arm(why)) {
    Poll(why);
    seen_ = Look();
    next_check_ = now_ms + kCheckMs;
    next_reread_ = now_ms + kReReadMs;
    next_retry_ = now_ms + kReReadMs;
    return true;
  }
  // The way now goes through other folders (one mounted over): whatever the name leads
  // to may be another file.
  if (mounted && WayIds() != way_before) changed = true;
  return changed;
}

std::vector<int> FileWatch::WayIds() const {
  std::vector<int> ids;
  for (const Watched& w : watched_) ids.push_back(w.wd);
  ids.push_back(file_wd_);
  return ids;
}

bool FileWatch::DrainEvents(bool& rearm) {
  bool changed = false;
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return changed;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {  // events were lost: anything may have happened
        changed = rearm = true;
        continue;
      }
      if (e->wd == file_wd_) {
        changed = true;
        if (e->mask & (IN_DELETE_SELF | IN_IGNORED)) rearm = true;
        continue;
      }
      for (const Watched& w : watched_) {
        // The folder itself moved, went away or was unmounted, or the next name in it
        // was made, removed, moved or retargeted: the way may go elsewhere now.
        if (w.wd == e->wd && (e->len == 0 || w.name == e->name)) changed = rearm = true;
      }
    }
  }
}

std::uint64_t FileWatch::NextCheckMs() const {
  if (!polling_) return UINT64_MAX;
  return first_ ? 0 : next_check_;
}

}  // namespace platform
