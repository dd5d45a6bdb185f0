// The match's pacing on a clock of the test's own: one frame a refresh, and after a late
// frame (or a rest) a new cadence, never a burst of frames catching up.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/desktop/pacing.h"

namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kRefresh = 16'666'667;  // 60 Hz

TEST(Pacing, FramesComeARefreshApartAndALateOneStartsANewCadence) {
  std::int64_t clock = 0, deadline = 0;
  // A frame that takes `work` ns, then the sleep until its deadline; returns the sleep.
  auto frame = [&](std::int64_t work) {
    clock += work;
    deadline = platform::pacing::NextDeadline(deadline, clock, kRefresh);
    const std::int64_t slept = deadline - clock;
    clock = deadline;
    return slept;
  };
  for (int i = 0; i < 5; ++i) {
    const std::int64_t before = deadline;
    EXPECT_EQ(frame(2 * kMs), kRefresh - 2 * kMs) << "frame " << i;
    if (i > 0) {
      EXPECT_EQ(deadline - before, kRefresh);
    }
  }
  // Late frames: one a little over a refresh, and the first after a rest of a minute.
  for (const std::int64_t late : {kRefresh + 3 * kMs, 60'000 * kMs}) {
    SCOPED_TRACE(late);
    EXPECT_EQ(frame(late), kRefresh);  // a whole refresh from its end
    for (int i = 0; i < 5; ++i) EXPECT_EQ(frame(kMs), kRefresh - kMs) << "frame " << i;
  }
}

}  // namespace
