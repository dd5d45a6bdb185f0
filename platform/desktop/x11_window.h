// What the game does with the X connection behind its window, when it has one: the
// error handlers, the window manager's hints, the desktop's scale, and the connection's
// part in a sleep.
#pragma once

#include "platform/system/fd_wait.h"

struct SDL_Window;

namespace platform::x11 {

// Xlib's handlers from now on: a broken connection calls on_lost_display, which must end
// the process; an error about one request is noted in the log, a few times.
void CatchErrors(void (*on_lost_display)());

// Notes the window's X connection, for Sleep, and asks the window manager through Motif
// hints not to offer maximising it. Nothing (and nothing kept) on other drivers.
void SetUpWindow(SDL_Window* window);
void Detach();
// Whether SetUpWindow found an X connection.
bool Attached();

// The X connection's part in a sleep (see backend::OfferSleep): false when Xlib already
// holds events it has read off the connection, which a poll would not see (XPending also
// sends what is still buffered); else the connection is added to `set`.
bool OfferSleep(WakeSet& set);

// The scale an X11 desktop asks for (GDK_SCALE, else Xft.dpi), fitted to the primary
// display's usable area. SDL's video must be started.
int DesktopScale();

}  // namespace platform::x11
