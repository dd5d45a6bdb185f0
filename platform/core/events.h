// The events the backend has handed over (backend::Deliver) and the core has not taken
// yet, in the order they came.
#pragma once

#include "platform/backend.h"

namespace platform::events {

// The next event handed over; false when none is left.
bool Next(backend::Event& event);
// Forgets every event waiting (a new window starts with none).
void Clear();

}  // namespace platform::events
