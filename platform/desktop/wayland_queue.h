// An event queue of the game's own on the connection behind SDL's native Wayland window,
// with the registry of the compositor's globals on it: what the game asks the compositor
// itself (activation, frame buffers) is answered there, never in SDL's dispatch.
#pragma once

#include <SDL.h>
#include <wayland-client.h>

namespace platform::wayland {

struct OwnQueue {
  SDL_Window* window = nullptr;
  wl_display* display = nullptr;
  wl_surface* surface = nullptr;  // SDL's surface of the window
  wl_event_queue* queue = nullptr;
  wl_display* wrapped = nullptr;  // the display, with this queue for what it creates
  wl_registry* registry = nullptr;
};

// Makes the queue on the window's connection and announces the compositor's globals to
// listener (data is its first argument) in one round trip on it. false when the window
// is not a native Wayland one; the queue is then left empty.
bool OpenOwnQueue(SDL_Window* window, const wl_registry_listener* listener, void* data,
                  OwnQueue& own);
// Gives back the registry and the queue (what was bound through them goes first).
void CloseOwnQueue(OwnQueue& own);

}  // namespace platform::wayland
