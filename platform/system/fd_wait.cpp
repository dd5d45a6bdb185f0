// Sleeping on file descriptors: see fd_wait.h.
#include "platform/system/fd_wait.h"

#include <poll.h>

#include <climits>

namespace platform {

int PollTimeout(std::uint64_t now_ms, std::uint64_t until_ms) {
  if (until_ms == UINT64_MAX) return -1;
  // Besides ending the sleep at once, this keeps the unsigned subtraction below from wrapping.
  if (until_ms <= now_ms) return 0;
  const std::uint64_t left = until_ms - now_ms;
  // 3000000000 ms left becomes 2147483647, so a very long sleep can end before its deadline.
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

bool Readable(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

int WakeSet::Add(int fd, bool real_time) {
  if (fd < 0 || count_ >= kMax) return -1;
  fds_[count_] = fd;
  real_time_[count_] = real_time;
  ready_[count_] = false;
  return count_++;
}

bool WakeSet::AnyReady() const {
  for (int i = 0; i < count_; ++i)
    if (ready_[i]) return true;
  return false;
}

void WakeSet::Wait(int timeout_ms, bool only_real_time) {
  pollfd polled[kMax];
  int place[kMax];
  nfds_t count = 0;
  for (int i = 0; i < count_; ++i) {
    if (only_real_time && !real_time_[i]) continue;
    // Skipped sources leave no gap in polled, so place leads back: if only source 2 is real-time,
    // polled[0] belongs to place 2.
    place[count] = i;
    polled[count++] = pollfd{fds_[i], POLLIN | POLLPRI, 0};
  }
  // EINTR ends the sleep as an event would: whoever sent the signal wants an answer.
  if (::poll(polled, count, timeout_ms) <= 0) return;
  // Marks are only added here; one set by Mark or an earlier Wait stays.
  for (nfds_t i = 0; i < count; ++i)
    if (polled[i].revents != 0) ready_[place[i]] = true;
}

}  // namespace platform
