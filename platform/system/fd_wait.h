// Sleeping on file descriptors: the set of what may end one sleep, gathered by the core
// (with the backend's display connection), waited on in one poll that tells which of them
// turned readable, so that nothing one of them said is lost to a second look.
#pragma once

#include <cstdint>

namespace platform {

// poll()'s timeout for a sleep from now_ms until until_ms (UINT64_MAX: no bound, -1).
int PollTimeout(std::uint64_t now_ms, std::uint64_t until_ms);

// Whether fd (-1: none) has something to read now.
bool Readable(int fd);

// What one sleep waits on: each source's descriptor, and after the wait whether it turned
// readable (or hung up, or failed: a source that went away has something to say too).
class WakeSet {
 public:
  static constexpr int kMax = 8;

  // Adds fd and returns its place; -1, and nothing added, for fd < 0 or a full set.
  // real_time: a source whose readiness follows the real clock whatever clock the backend
  // keeps (the font search's process, the signals).
  int Add(int fd, bool real_time = false);
  int size() const { return count_; }
  int fd(int place) const { return fds_[place]; }
  bool real_time(int place) const { return real_time_[place]; }
  // Whether the place (-1: none) turned readable in the last Wait or Mark.
  bool Ready(int place) const { return place >= 0 && place < count_ && ready_[place]; }
  bool AnyReady() const;
  void Mark(int place) { ready_[place] = true; }
  // How long the real-time sources may still take, in real ms: a backend with a clock of
  // its own waits this long for them before its clock moves (0: none is expected).
  int real_time_ms = 0;

  // Sleeps until one descriptor is readable, a signal arrives, or timeout_ms passes (-1:
  // no bound), and marks every readable one; only_real_time: waits on those alone.
  void Wait(int timeout_ms, bool only_real_time = false);

 private:
  int fds_[kMax] = {};
  bool real_time_[kMax] = {};
  bool ready_[kMax] = {};
  int count_ = 0;
};

}  // namespace platform
