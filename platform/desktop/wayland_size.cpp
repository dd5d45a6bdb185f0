#include "platform/desktop/wayland_size.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>

#include "platform/desktop/scale.h"
#include "platform/system/log.h"

namespace platform::wayland {

namespace {

double fitted_scale = 0;  // the compositor scale the window's size was chosen for

// Declares w x h logical pixels as both the least and the greatest size of the window:
// SDL 2.26 declares a fixed size only when libdecor draws the title bar, so where the
// compositor draws it (sway, KWin) the window could be tiled, stretched or maximised.
// Equal bounds make tiling compositors float it. The bounds are moved in an order that
// never has the least above the greatest, which SDL would refuse.
void HoldSizeAt(SDL_Window* window, int w, int h) {
  int min_w = 0, min_h = 0, max_w = 0, max_h = 0;
  SDL_GetWindowMinimumSize(window, &min_w, &min_h);
  SDL_GetWindowMaximumSize(window, &max_w, &max_h);
  for (const scale::BoundMove& move : scale::MovesToHold(w, h, min_w, min_h, max_w, max_h)) {
    if (move.greatest)
      SDL_SetWindowMaximumSize(window, move.w, move.h);
    else
      SDL_SetWindowMinimumSize(window, move.w, move.h);
  }
}

}  // namespace

void FitToScale(SDL_Window* window) {
  int w = 0, h = 0, device_w = 0, device_h = 0;
  SDL_GetWindowSize(window, &w, &h);
  SDL_GetWindowSizeInPixels(window, &device_w, &device_h);
  if (w <= 0 || h <= 0 || device_w <= 0 || device_h <= 0) return;
  const double s = static_cast<double>(device_w) / w;
  if (fitted_scale > 0 && std::fabs(s - fitted_scale) < 0.01) return;
  fitted_scale = s;
  const int k = scale::ForCompositorScale(s);
  int want_w = 0, want_h = 0;
  scale::LogicalSize(s, k, want_w, want_h);
  char line[160];
  std::snprintf(line, sizeof line,
                "compositor scale %.3f: window %dx%d logical pixels, each game pixel %dx%d", s,
                want_w, want_h, k, k);
  log::Write(1, line);
  if (want_w != w || want_h != h) SDL_SetWindowSize(window, want_w, want_h);
  HoldSizeAt(window, want_w, want_h);
}

void HoldSize(SDL_Window* window) {
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  HoldSizeAt(window, w, h);
}

void ForgetScale() {
  fitted_scale = 0;
}

}  // namespace platform::wayland
