/*
 * Queues the backend's events in one process-wide deque until the core takes or clears them.
 */
#include "platform/core/events.h"

#include <deque>

namespace platform {

namespace {

std::deque<backend::Event> waiting;

}  // namespace

void backend::Deliver(const Event& event) {
  waiting.push_back(event);
}

bool backend::EventsWaiting() {
  return !waiting.empty();
}

// When nothing waits, event keeps its old contents.
bool events::Next(backend::Event& event) {
  if (waiting.empty()) return false;
  event = waiting.front();
  waiting.pop_front();
  return true;
}

void events::Clear() {
  waiting.clear();
}

}  // namespace platform
