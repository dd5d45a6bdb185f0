// A native Wayland start that its compositor cannot crash or hang by going away. SDL's
// Wayland start-up, and libdecor under it, do not survive a connection that breaks
// before the window shows: SDL cleans up a failed start through proxies of the dead
// connection (SIGSEGV in libdecor_unref) or waits for the window's first configure by
// dispatching the dead connection in a loop (a core at 100 %). So the game makes the
// connection itself, hands it to SDL (WAYLAND_SOCKET), and watches it until the window
// shows: when the compositor goes away meanwhile, the game ends at once with its line,
// whatever SDL is doing.
#pragma once

#include <string>

namespace platform::wayland_start {

// Before SDL's video starts. When SDL is asked for Wayland first (SDL_VIDEODRIVER), the
// compositor's socket is connected to and the connection handed to SDL; the watch begins,
// and when the compositor goes away before Done, on_lost (which must end the process) is
// called on a thread of the watch's own. Nothing otherwise, or when the socket cannot be
// reached (SDL then fails by itself).
void Watch(void (*on_lost)());
// The path of the compositor's socket the watched connection goes to; empty without one.
const std::string& SocketPath();
// After SDL's video started: the connection is SDL's when SDL runs on Wayland; else it
// is closed and the watch ends.
void Started(bool on_wayland);
// The start is over (the window shown, or the start given up): the watch ends, and a
// lost compositor is the running game's to see.
void Done();
// Whether a watch runs (from Watch to Done, when there was a connection to watch).
bool Watching();
// Whether the watched connection broke (false without a watch).
bool Lost();

}  // namespace platform::wayland_start
