// What the game does with the X connection behind its window, when it has one: the
// error handlers, the window manager's hints, the desktop's scale, and sleeping on the
// connection.
#pragma once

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

// Sleeps until the X connection, extra_fd (-1: none) or the signals' wake-up is readable,
// for at most timeout_ms (-1: no bound); not at all when Xlib already holds events it
// has read off the connection. What was sent to the server goes out first.
void Sleep(int extra_fd, int timeout_ms);

// The scale an X11 desktop asks for (GDK_SCALE, else Xft.dpi), fitted to the primary
// display's usable area. SDL's video must be started.
int DesktopScale();

}  // namespace platform::x11
