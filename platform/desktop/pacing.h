// The match's pacing: one frame a refresh, on absolute deadlines of the monotonic clock
// (arithmetic only, so that a test can run it on a clock of its own).
#pragma once

#include <cstdint>

namespace platform::pacing {

// The deadline to sleep until after a frame, in nanoseconds: a refresh after the last
// deadline; when that has passed already (a late frame, or the first after a rest), a
// refresh from now, a new cadence: never a run of unpaced frames catching up.
std::int64_t NextDeadline(std::int64_t last_ns, std::int64_t now_ns, std::int64_t period_ns);

}  // namespace platform::pacing
