#include "platform/desktop/x11_show.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>

#include "platform/system/signals.h"

namespace platform {

namespace {

constexpr Uint64 kAskAgainMs = 250;

// Maps the window and waits for its MapNotify, which is left in the queue for SDL. Every
// wait is a poll on the connection (and on the signals' wake-up) of at most 250 ms.
bool MapAndWait(Display* display, Window window) {
  XMapRaised(display, window);
  XFlush(display);
  Uint64 ask_again = SDL_GetTicks64() + kAskAgainMs;
  for (;;) {
    // Reads what the server has sent, without blocking; takes only our MapNotify.
    XEvent event;
    if (XCheckTypedWindowEvent(display, window, MapNotify, &event)) {
      XPutBackEvent(display, &event);
      return true;
    }
    if (signals::EndAsked()) return false;
    const Uint64 now = SDL_GetTicks64();
    if (now >= ask_again) {
      // A request the window manager dropped while starting; once it runs, it maps us.
      XMapRaised(display, window);
      XFlush(display);
      ask_again = now + kAskAgainMs;
      continue;
    }
    pollfd wait[2] = {{ConnectionNumber(display), POLLIN, 0}, {signals::WakeFd(), POLLIN, 0}};
    ::poll(wait, wait[1].fd >= 0 ? 2 : 1, static_cast<int>(ask_again - now));
  }
}

}  // namespace

bool ShowWindow(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 &&
      !MapAndWait(info.info.x11.display, info.info.x11.window))
    return false;
  SDL_ShowWindow(window);
  return true;
}

}  // namespace platform
