// Start-up, the title loop and shutdown.
#include "app/game.h"

#include <cstdint>

#include "match/match.h"
#include "platform/platform.h"

namespace {

// Taken once per title turn, before the match check; RunMatch does not refresh it, so X
// held together with Z re-arms play as soon as that match returns.
std::uint8_t KeyStates[platform::kKeyCount];

}  // namespace

int RunZembrow() {
  platform::SetWindowTitle("Zembrow");
  platform::ChangeWindowMode(true);
  if (platform::Init() != 0) return -1;
  PlayState = 1;

  // No turn clears or presents: before the first match the title is drawn into the front
  // screen, which the platform shows by itself; afterwards it goes to the back screen and
  // the last match frame stays in view.
  if (platform::ProcessMessages() == 0) {
    while (platform::KeyHeld(platform::kKeyEscape) == 0) {
      platform::ReadKeyStates(KeyStates);
      platform::DrawImageFile(0, 0, "title2.png", true);
      if (KeyStates[platform::kKeyZ]) RunMatch();
      if (KeyStates[platform::kKeyX]) PlayState = 1;
      if (platform::ProcessMessages() != 0) break;
    }
  }
  platform::Shutdown();
  return 0;
}
