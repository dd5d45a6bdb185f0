// The press latch: see press_latch.h.
#include "platform/core/press_latch.h"

namespace platform {

void PressLatch::Press(std::uint64_t turn) {
  if (reported_ && released_) repressed_ = true;
  pressed_ = true;
  good_until_ = turn;
}

void PressLatch::Release() {
  if (reported_) released_ = true;
}

bool PressLatch::Read(bool held, std::uint64_t turn) {
  const bool fresh = Pending(turn);
  bool down = false;
  const bool polling = turn <= read_in_ + 1;
  read_in_ = turn;
  if (reported_ && repressed_ && fresh && polling) {
    good_until_ = turn + 1;  // the release is reported now, the new press next time
  } else {
    down = held || fresh;
    pressed_ = false;
  }
  reported_ = down;
  // Down only through a press that is already over: its release is behind us.
  released_ = down && !held;
  repressed_ = false;
  return down;
}

void PressLatch::Clear() {
  pressed_ = released_ = repressed_ = false;
}

}  // namespace platform
