#include "platform/desktop/x11_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

#include "platform/desktop/scale.h"
#include "platform/system/fd_wait.h"
#include "platform/system/log.h"

namespace platform::x11 {

namespace {

// Lives while the window does.
Display* connection = nullptr;

// The backend's end for a broken connection, from CatchErrors.
void (*end_on_lost_display)() = nullptr;

// Xlib calls this when the connection to the X server breaks (the server ended, the
// network went away). Such a handler must not return: on return Xlib ends the process
// itself with only its own message.
int OnLostDisplay(Display*) {
  end_on_lost_display();
  return 0;  // not reached: the backend's end does not return
}

// An X error is about one request, not the connection: when the display goes away (an
// XWayland server ending with its compositor) requests about our own window fail first.
// Xlib's default handler would print the error and end the process with no word in the
// log; the end, if it comes, comes through OnLostDisplay. Noted in the log, a few times.
int OnXError(Display*, XErrorEvent* error) {
  static int noted = 0;
  if (noted < 5) {
    ++noted;
    log::Write(1, "X error " + std::to_string(error->error_code) + " on request " +
                      std::to_string(error->request_code) + "." +
                      std::to_string(error->minor_code));
  }
  return 0;
}

}  // namespace

void CatchErrors(void (*on_lost_display)()) {
  end_on_lost_display = on_lost_display;
  XSetIOErrorHandler(OnLostDisplay);
  XSetErrorHandler(OnXError);
}

// SDL marks a fixed-size window as not resizable, but a window manager may still offer
// to maximise it; Motif hints say plainly which functions and decorations we want: move,
// minimise and close; title, border, menu and the minimise button.
void SetUpWindow(SDL_Window* window) {
  connection = nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  connection = info.info.x11.display;
  struct {
    unsigned long flags, functions, decorations;
    long input_mode;
    unsigned long status;
  } hints = {1 | 2, 4 | 8 | 32, 2 | 8 | 16 | 32, 0, 0};
  const Atom motif = XInternAtom(connection, "_MOTIF_WM_HINTS", False);
  XChangeProperty(connection, info.info.x11.window, motif, motif, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&hints), 5);
  XFlush(connection);
}

void Detach() {
  connection = nullptr;
}

bool Attached() {
  return connection != nullptr;
}

bool OfferSleep(WakeSet& set) {
  if (connection == nullptr) return true;
  if (XPending(connection) > 0) return false;
  set.Add(ConnectionNumber(connection));
  return true;
}

int DesktopScale() {
  std::string dpi;
  if (Display* display = XOpenDisplay(nullptr)) {
    dpi = scale::XftDpi(XResourceManagerString(display));
    XCloseDisplay(display);
  }
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{};
  return scale::FromDesktop(std::getenv("GDK_SCALE"), dpi.c_str(), usable.w, usable.h);
}

}  // namespace platform::x11
