// Showing the window at start without waiting for ever on the window manager.
#pragma once

struct SDL_Window;

namespace platform {

// Shows a window made hidden. On X11 the window is mapped here first and the map awaited
// with a bound on every wait: a window manager that is itself starting may drop the
// request (the window would never show, and SDL's own show would wait for it for ever),
// so the request is made again every 250 ms until the X server reports the window
// mapped. SDL's show then finds it mapped and waits for nothing. false, with the window
// left hidden, when a signal asked the game to end before that.
bool ShowWindow(SDL_Window* window);

}  // namespace platform
