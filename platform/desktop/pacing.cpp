/*
 * Picks the next frame deadline from the caller's times alone, keeping no state.
 */
#include "platform/desktop/pacing.h"

namespace platform::pacing {

std::int64_t NextDeadline(std::int64_t last_ns, std::int64_t now_ns, std::int64_t period_ns) {
  const std::int64_t next = last_ns + period_ns;
  // With last 100 and period 16, now 110 gives 116, but now 116 gives 132.
  return next > now_ns ? next : now_ns + period_ns;
}

}  // namespace platform::pacing
