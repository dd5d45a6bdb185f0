// What the game does with the Wayland connection behind its window, when it has one: tell
// when the compositor went away, and bring the window forward with xdg-activation when a
// second copy is started on the same desktop (see handover.h).
#pragma once

#include <SDL.h>

#include <string>

namespace platform::wayland {

// Notes the window's Wayland connection; false (and nothing kept) on other drivers.
// Binds xdg-activation on a queue of its own, so SDL's own dispatch is never touched.
bool Attach(SDL_Window* window);
void Detach();
// True once the connection to the compositor broke (a read or write on it failed).
bool Lost();

// Starts listening for second copies on socket_path (removing what a dead owner left
// there); false when it cannot, and the game then plays on without it.
bool Listen(const std::string& socket_path);
// The listening socket, to sleep on; -1 when not listening.
int ListenFd();
// Serves second copies that have connected meanwhile, without waiting for new ones.
void Serve();
// Activates the window with a launcher's token (consumed), or asks for attention.
void Activate(const std::string& token);

}  // namespace platform::wayland
