// Tells when a file may have changed, without reading it: the kernel's change
// notification where it can be had and trusted, else a cheap stat check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Tells when a file in the working folder may have changed, without reading it.
class FileWatch {
 public:
  enum class Way { Best, Poll };  // Poll: never ask the kernel (as when it cannot help)

  explicit FileWatch(std::string name);  // starts watching; never fails: falls back to polling
  FileWatch(std::string name, Way way);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  int fd() const { return fd_; }  // readable when a change may have come; -1 when polling
  // Drains notifications; true when the file may have changed since the last call (true on
  // the first call). Polling: a stat check (device, inode, size, mtime, ctime) when
  // NextCheckMs() is reached, and a full re-read asked for at most once a second.
  bool Changed(std::uint64_t now_ms);
  std::uint64_t NextCheckMs() const;  // polling: when the next check is due; else UINT64_MAX
  const std::string& How() const { return how_; }  // one line for the log: how it is watched

  static constexpr std::uint64_t kCheckMs = 32;     // the stat check's period when polling
  static constexpr std::uint64_t kReReadMs = 1000;  // a full re-read at most this often

 private:
  // A folder watched for one name in it: the name itself or a link's target.
  struct Watched {
    int wd;
    std::string name;
  };
  // What stat says of the file; compared between checks when polling.
  struct Seen {
    bool exists = false;
    std::uint64_t dev = 0, ino = 0, size = 0;
    std::int64_t mtime_ns = 0, ctime_ns = 0;
    bool operator==(const Seen&) const = default;
  };

  bool Arm(std::string& why);  // watches the name and every link target on its way
  void Poll(const std::string& why);
  Seen Look() const;

  std::string name_;
  std::string how_;
  int fd_ = -1;
  std::vector<Watched> watched_;
  bool first_ = true;
  // Polling.
  bool polling_ = false;
  Seen seen_;
  std::uint64_t next_check_ = 0;
  std::uint64_t next_reread_ = 0;
};

}  // namespace platform
