// What the game does with the Wayland connection behind its window, when it has one: tell
// when the compositor went away, and bring the window forward for a second copy started
// on the same desktop (xdg-activation).
//
// The hand-over: the copy that owns the window listens on a socket beside its one-copy
// lock, in the lock's private folder. A second copy connects and writes its activation
// token (XDG_ACTIVATION_TOKEN, given to it by the launcher), or nothing, and a newline.
// The owner takes only connections from its own user, reads at most a short line within
// a short time, and passes a token on to the compositor untouched (it never reads more
// into it than that it is printable); without a token it asks for attention instead.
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

// For a second copy: hands token (may be empty) to the copy listening on socket_path.
// False when no copy listens there or it is not of this user.
bool HandOver(const std::string& socket_path, const std::string& token);

// Whether token is something to pass on: printable, no blanks, not too long.
bool PlausibleToken(const std::string& token);

}  // namespace platform::wayland
