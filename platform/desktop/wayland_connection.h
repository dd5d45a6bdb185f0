// What the game does with the Wayland connection behind its window, when it has one: tell
// when the compositor went away, its part in a sleep, and bring the window forward
// with xdg-activation when a second copy is started on the same desktop (see handover.h).
// The client library is the one SDL loads (same soname): one copy in the process.
#pragma once

#include <SDL.h>

#include <string>

#include "platform/system/fd_wait.h"

namespace platform::wayland {

// Notes the window's Wayland connection; false (and nothing kept) on other drivers.
// Binds xdg-activation on a queue of its own, so SDL's own dispatch is never touched.
bool Attach(SDL_Window* window);
void Detach();
// Whether Attach found a Wayland connection (until Detach).
bool Attached();
// True once the connection to the compositor broke (a read or write on it failed).
bool Lost();

// The connection's part in a sleep (see backend::OfferSleep): false when events already
// read off the connection wait in its queue (SDL dispatches them as it pumps); else it
// prepares the read, sends what was asked, and adds the connection and the second copies'
// socket to `set`. After the wait, EndSleep reads what came (SDL dispatches it) or gives
// the prepared read back. Nothing, and true, when not attached.
bool OfferSleep(WakeSet& set);
void EndSleep(const WakeSet& set);

// Once attached: listens for second copies at socket_path (empty: nowhere to listen),
// and uses a launcher's token for this start (XDG_ACTIVATION_TOKEN, taken out of the
// environment: it is used once) to bring the new window forward.
void Welcome(const std::string& socket_path);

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
