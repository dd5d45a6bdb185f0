// SDL's events as the backend's events, and what SDL says is held.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace platform::sdl {

// The window the events are about.
struct Watched {
  SDL_Window* window = nullptr;
  Uint32 id = 0;
  bool native_wayland = false;  // focus changes redraw the title bar; the scale is fitted
};

// Hands everything SDL has taken in so far about the window to the core, as backend
// events (backend::Deliver), without blocking.
void DeliverEvents(const Watched& window);

// Letter keys go by what the current layout types on them: asked now, and again whenever
// SDL reports that the layout changed.
void FollowLayout();

// What SDL says is held: the keys (1/0) by PC scan code, the button bits.
void HeldKeys(std::uint8_t (&keys)[256]);
int HeldButtons();

}  // namespace platform::sdl
