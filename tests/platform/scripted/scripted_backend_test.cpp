// The scripted backend as the replays rely on it: what a step delivers, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/core/events.h"
#include "platform/scripted/scripted.h"

namespace {

using platform::backend::Event;

// The events delivered as each step comes, one letter each: D/U key down/up, B/b button
// down/up, L/G focus lost/gained.
std::string Delivered(std::vector<platform::scripted::Step> steps) {
  platform::scripted::Load(std::move(steps));
  std::string seen;
  auto take = [&] {
    Event e{Event::Kind::Close};
    while (platform::events::Next(e)) {
      switch (e.kind) {
        case Event::Kind::KeyDown:
          seen += 'D';
          break;
        case Event::Kind::KeyUp:
          seen += 'U';
          break;
        case Event::Kind::ButtonDown:
          seen += 'B';
          break;
        case Event::Kind::ButtonUp:
          seen += 'b';
          break;
        case Event::Kind::FocusLost:
          seen += 'L';
          break;
        case Event::Kind::FocusGained:
          seen += 'G';
          break;
        default:
          break;
      }
    }
    seen += '|';
  };
  EXPECT_EQ(platform::backend::Open({"Zembrow", true}), std::nullopt);
  take();
  while (platform::scripted::StepsTaken() + 1 < 4) {
    platform::backend::Pump();
    platform::backend::EndTurn();
    take();
  }
  platform::backend::Close();
  return seen;
}

TEST(ScriptedBackend, TapsComeBeforeTheFocusGoesAndNotWhileItIsAway) {
  using Step = platform::scripted::Step;
  // A tap in the step that takes the focus away reaches the window first; one in a step
  // that finds it away does not reach it at all.
  EXPECT_EQ(Delivered({Step{}, Step{.key_taps = {44}, .button_taps = 1, .active = false},
                       Step{.key_taps = {45}, .active = false}, Step{}}),
            "|DUBbL|L|G|");
}

}  // namespace
