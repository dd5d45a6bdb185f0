// Sleeping on file descriptors: see fd_wait.h.
#include "platform/system/fd_wait.h"

#include <poll.h>

#include <climits>

namespace platform {

int PollTimeout(std::uint64_t now_ms, std::uint64_t until_ms) {
  if (until_ms == UINT64_MAX) return -1;
  if (until_ms <= now_ms) return 0;
  const std::uint64_t left = until_ms - now_ms;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

bool Readable(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

bool WaitOnFds(std::initializer_list<int> fds, int timeout_ms,
               const std::function<bool()>& queued) {
  if (queued && queued()) return false;
  pollfd polled[8];
  nfds_t count = 0;
  for (int fd : fds)
    if (fd >= 0 && count < sizeof polled / sizeof polled[0])
      polled[count++] = pollfd{fd, POLLIN, 0};
  // EINTR ends the sleep as an event would: whoever sent the signal wants an answer.
  ::poll(polled, count, timeout_ms);
  return true;
}

}  // namespace platform
