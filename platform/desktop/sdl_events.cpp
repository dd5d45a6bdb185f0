/*
 * Drains SDL's event queue and passes on what matters to the core through backend::Deliver, and
 * answers separately what is held right now. DeliverEvents gives each event to Handle, which sorts
 * it by type; key, button and window events count only when they carry the watched window's id,
 * while a quit or a layout change is taken whatever the window. Key events and HeldKeys both
 * translate through PcKeyCode, so they agree on codes.
 */
#include "platform/desktop/sdl_events.h"

#include <cstring>

#include "platform/backend.h"
#include "platform/desktop/keymap.h"
#include "platform/desktop/wayland_size.h"

namespace platform::sdl {

namespace {

using Kind = backend::Event::Kind;

// The index is the button number the core gets, and its bit in HeldButtons: 0 left, 1 right, 2
// middle. SDL numbers the middle button before the right one.
constexpr Uint8 kSdlButtons[3] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE};

void Report(Kind kind, int code = 0) {
  backend::Deliver(backend::Event{kind, code});
}

void HandleKey(const SDL_KeyboardEvent& key, const Watched& window) {
  // Auto-repeat adds nothing to a key already held.
  if (key.windowID != window.id || key.repeat != 0) return;
  const int code = PcKeyCode(key.keysym.scancode);
  // Code 0 means the key has no PC code, and nothing is reported.
  if (code != 0) Report(key.type == SDL_KEYDOWN ? Kind::KeyDown : Kind::KeyUp, code);
}

void HandleButton(const SDL_MouseButtonEvent& button, const Watched& window) {
  if (button.windowID != window.id) return;
  // Buttons beyond these three match no entry and are dropped.
  for (int i = 0; i < 3; ++i) {
    if (button.button == kSdlButtons[i])
      Report(button.type == SDL_MOUSEBUTTONDOWN ? Kind::ButtonDown : Kind::ButtonUp, i);
  }
}

void HandleWindow(const SDL_WindowEvent& e, const Watched& window) {
  if (e.windowID != window.id) return;
  switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
      Report(Kind::Close);
      break;
    // Natively, where libdecor draws the title bar, it draws it again as active or
    // inactive, and what it draws shows only with the window's next frame: the frame is
    // sent again (a game at rest would leave the title bar out, as weston did, until
    // something else was drawn).
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      Report(Kind::FocusGained);
      if (window.native_wayland) Report(Kind::Repaint);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      Report(Kind::FocusLost);
      if (window.native_wayland) Report(Kind::Repaint);
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
      Report(Kind::Minimised);
      break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
      Report(Kind::Restored);
      Report(Kind::Repaint);
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      // Fitted before the repaint is reported, so the core hears of it only after the window has
      // been adjusted to its scale.
      if (window.native_wayland) wayland::FitToScale(window.window);
      Report(Kind::Repaint);
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      Report(Kind::Repaint);
      break;
    default:
      break;
  }
}

void Handle(const SDL_Event& e, const Watched& window) {
  switch (e.type) {
    case SDL_QUIT:
      Report(Kind::Close);
      break;
    case SDL_KEYMAPCHANGED:
      FollowLayout();
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      HandleKey(e.key, window);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      HandleButton(e.button, window);
      break;
    case SDL_WINDOWEVENT:
      HandleWindow(e.window, window);
      break;
    default:
      break;
  }
}

}  // namespace

void DeliverEvents(const Watched& window) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) Handle(e, window);
}

// Rebuilds the whole table each time, since SDL's event does not say which keys changed.
void FollowLayout() {
  Layout layout{};
  for (int sc = 0; sc < kScanCodeCount; ++sc)
    layout[sc] = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(sc));
  UseLayout(layout);
}

// Only ones are written after the clearing, so where two SDL keys share a PC code, one that is up
// cannot erase one that is down.
void HeldKeys(std::uint8_t (&keys)[256]) {
  std::memset(keys, 0, sizeof keys);
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  for (int sc = 0; sc < count; ++sc)
    if (state[sc] && PcKeyCode(sc) != 0) keys[PcKeyCode(sc)] = 1;
}

// Left and middle held together give 1 | 4 = 5.
int HeldButtons() {
  const Uint32 state = SDL_GetMouseState(nullptr, nullptr);
  int bits = 0;
  for (int i = 0; i < 3; ++i)
    if (state & SDL_BUTTON(kSdlButtons[i])) bits |= 1 << i;
  return bits;
}

}  // namespace platform::sdl
