// Tells when a file may have changed, without reading it: the kernel's change
// notification where it can be had and trusted, else a cheap stat check.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Tells when what a name in the working folder resolves to may have changed, without
// reading it: the file itself (written through any of its links), each link on the way
// and each folder on the way (moved, replaced, retargeted, or a file system mounted over
// one). Where notification cannot cover the name it polls, and goes back to notification
// once it can.
class FileWatch {
 public:
  enum class Way { Best, Poll };  // Poll: never ask the kernel (as when it cannot help)

  explicit FileWatch(std::string name);  // starts watching; never fails: falls back to polling
  FileWatch(std::string name, Way way);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  int fd() const {
    return polling_ ? -1 : events_;
  }  // readable when a change may have
     // come; -1 when polling
  // Drains notifications; true when the file may have changed since the last call (true on
  // the first call). Polling: a stat check (device, inode, size, mtime, ctime) when
  // NextCheckMs() is reached, and a full re-read asked for at most once a second; once a
  // second too, whether notification can be had again.
  bool Changed(std::uint64_t now_ms);
  std::uint64_t NextCheckMs() const;  // polling: when the next check is due; else UINT64_MAX
  const std::string& How() const { return how_; }  // one line for the log: how it is watched
  // True once after How() changed in Changed() (polling began or ended): for the log.
  bool HowChanged() { return std::exchange(how_changed_, false); }

  static constexpr std::uint64_t kCheckMs = 32;     // the stat check's period when polling
  static constexpr std::uint64_t kReReadMs = 1000;  // a full re-read at most this often

 private:
  // A folder watched for one name in it: a step of the way, a link, or the file.
  struct Watched {
    int wd;
    std::string name;
  };
  // What stat says of the file; compared between checks when polling, and its identity
  // (device, inode) checked when notified, for what notification does not tell (mounts).
  struct Seen {
    bool exists = false;
    std::uint64_t dev = 0, ino = 0, size = 0;
    std::int64_t mtime_ns = 0, ctime_ns = 0;
    bool operator==(const Seen&) const = default;
  };

  bool Notify(std::string& why);       // starts notification, or says why it cannot
  bool Arm(std::string& why);          // watches every step of the way and the file
  bool WatchTheWay(std::string& why);  // Arm's walk: adds the watches, or says why it cannot
  // Changed() by polling, and by notification; first: the first call, a change in any case.
  bool PolledChange(std::uint64_t now_ms, bool first);
  bool NotifiedChange(std::uint64_t now_ms, bool first);
  // Reads what inotify has to tell: whether the file may have changed; rearm set when the
  // way to it may have.
  bool DrainEvents(bool& rearm);
  void Poll(const std::string& why);
  std::vector<int> WayIds() const;  // the watches of the way and the file's, in order
  void Release();
  Seen Look() const;

  std::string name_;
  std::string how_;
  bool how_changed_ = false;
  bool asked_to_poll_ = false;
  int inotify_ = -1;
  int mounts_ = -1;       // /proc/self/mountinfo: tells when a mount comes or goes (in events_)
  int mounts_seen_ = -1;  // the same, polled by Changed() alone
  int events_ = -1;       // an epoll set of both
  std::vector<Watched> watched_;
  int file_wd_ = -1;  // the file itself, through whichever link it is written
  Seen identity_;     // the file when the watches were set
  bool first_ = true;
  // Polling.
  bool polling_ = false;
  Seen seen_;
  std::uint64_t next_check_ = 0;
  std::uint64_t next_reread_ = 0;
  std::uint64_t next_retry_ = 0;  // when to try notification again
};

}  // namespace platform
