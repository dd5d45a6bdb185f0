// The press latch: each press read once, a held input read as held.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/core/press_latch.h"

namespace {

// Event sequences against one latch: P press, U release, C focus lost, | the next turn,
// H a read while held, r a read while up. The expected text holds one digit per read.
TEST(PressLatch, EveryPressIsReadOnceAndHeldInputsReadAsHeld) {
  struct Case {
    const char* name;
    const char* events;
    const char* reads;
  } cases[] = {
      {"held across reads", "PH|H|HUr|r", "11100"},
      {"a tap between two reads", "PUr|r", "10"},
      {"press, release, press within one frame counts once", "PUPH|H|Ur", "110"},
      {"taps in two frames in a row are two presses", "PUr|PUr|r|r", "1010"},
      {"a tap, then a hold from the next frame", "PUr|PH|H|H", "1011"},
      {"held, released and pressed again between reads", "PH|UPH|H", "101"},
      {"a tap is kept for the reads of its turn only", "PU|r", "0"},
      {"a reader that starts afresh sees a press at once", "PH|U|||PH", "11"},
      {"focus lost before the read", "PUCr", "0"},
      {"a tap read by a second reader in the same turn", "PUrr", "10"},
  };
  for (const Case& c : cases) {
    platform::PressLatch latch;
    std::uint64_t turn = 0;
    std::string reads;
    for (const char* e = c.events; *e != '\0'; ++e) {
      switch (*e) {
        case 'P':
          latch.Press(turn);
          break;
        case 'U':
          latch.Release();
          break;
        case 'C':
          latch.Clear();
          break;
        case '|':
          ++turn;
          break;
        case 'H':
          reads += latch.Read(true, turn) ? '1' : '0';
          break;
        case 'r':
          reads += latch.Read(false, turn) ? '1' : '0';
          break;
      }
    }
    EXPECT_EQ(reads, c.reads) << c.name << ": " << c.events;
  }
}

}  // namespace
