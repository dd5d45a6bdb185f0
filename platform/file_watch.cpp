// The file watch: inotify on the folder that holds the name (and on the folder of each
// link target on the way to the file), or polling with stat where notification cannot be
// had or trusted.
#include "platform/file_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// What happens to a name in a folder that may change the file it names.
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF |
                                        IN_MOVE_SELF | IN_ONLYDIR;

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

void Split(const std::string& path, std::string& folder, std::string& base) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    folder = ".";
    base = path;
  } else {
    folder = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
}

// Where the link at path points, as a path from the working folder; empty when path is
// not a link.
std::string LinkTarget(const std::string& path) {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer)) return {};
  std::string target(buffer, static_cast<size_t>(n));
  if (target[0] == '/') return target;
  std::string folder, base;
  Split(path, folder, base);
  return folder + "/" + target;
}

std::uint64_t Ns(const timespec& t) {
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000ULL +
         static_cast<std::uint64_t>(t.tv_nsec);
}

}  // namespace

FileWatch::FileWatch(std::string name) : FileWatch(std::move(name), Way::Best) {}

FileWatch::FileWatch(std::string name, Way way) : name_(std::move(name)) {
  if (way == Way::Poll) {
    Poll("asked to poll");
    return;
  }
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    Poll(std::string("no inotify: ") + std::strerror(errno));
    return;
  }
  std::string why;
  if (!Arm(why)) {
    Poll(why);
    return;
  }
  how_ = "watching " + name_ + " with inotify";
  if (watched_.size() > 1) how_ += " and its link target " + watched_.back().name;
}

FileWatch::~FileWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileWatch::Arm(std::string& why) {
  // Watches no longer needed are dropped; inotify gives the same descriptor for a folder
  // watched again, so those still needed stay.
  std::vector<Watched> before = std::move(watched_);
  watched_.clear();
  std::string path = name_;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    std::string folder, base;
    Split(path, folder, base);
    if (const char* fs = UntrustedFileSystem(folder.c_str())) {
      why = folder + " is on a " + fs + " file system";
      return false;
    }
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), kFolderEvents);
    if (wd < 0) {
      // A link may point into a folder that does not exist (yet): nothing there can be
      // watched, so nothing would tell when it appears.
      why = std::string("cannot watch ") + folder + ": " +
            (errno == ENOSPC ? "out of inotify watches" : std::strerror(errno));
      return false;
    }
    watched_.push_back({wd, base});
    path = LinkTarget(path);
    if (path.empty()) break;
  }
  for (const Watched& old : before) {
    bool kept = false;
    for (const Watched& now : watched_) kept = kept || now.wd == old.wd;
    if (!kept) ::inotify_rm_watch(fd_, old.wd);
  }
  return true;
}

void FileWatch::Poll(const std::string& why) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  watched_.clear();
  polling_ = true;
  how_ = "polling " + name_ + " every " + std::to_string(kCheckMs) + " ms (" + why + ")";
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
  bool changed = first_;
  first_ = false;
  if (polling_) {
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
  alignas(inotify_event) char buffer[16 * 1024];
  bool rearm = false;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {  // events were lost: anything may have happened
        changed = rearm = true;
        continue;
      }
      for (const Watched& w : watched_) {
        if (w.wd != e->wd) continue;
        if (e->len == 0) {
          // The folder itself moved, went away or was unmounted.
          changed = rearm = true;
        } else if (w.name == e->name) {
          changed = true;
          // A link made, removed or retargeted changes which folders must be watched.
          if (e->mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) rearm = true;
        }
      }
    }
  }
  std::string why;
  if (rearm && !Arm(why)) {
    Poll(why);
    seen_ = Look();
    next_check_ = now_ms + kCheckMs;
    next_reread_ = now_ms + kReReadMs;
    return true;
  }
  return changed;
}

std::uint64_t FileWatch::NextCheckMs() const {
  if (!polling_) return UINT64_MAX;
  return first_ ? 0 : next_check_;
}

}  // namespace platform
