// Getting finished 640x480 frames into the SDL window, each game pixel as exactly k x k
// device pixels (nearest, never smoothed) and centred: through the window's own surface
// where the driver offers one (X11), through shared-memory buffers of the game's own on
// native Wayland (wayland_buffers.h), else through a streaming texture and an SDL renderer
// (which every video driver has; the software renderer where there is no GL).
#pragma once

#include <SDL.h>

#include <string>

#include "platform/draw/frame_rows.h"
#include "platform/draw/surface.h"

namespace platform::present {

enum class Path {
  kWindowSurface,    // the window's own pixels: its surface, or buffers natively on
                     // Wayland; else a renderer
  kRenderer,         // a renderer: GL where there is GL, else the software one
  kSoftwareRenderer  // the software renderer alone (to measure it)
};
// Starts showing frames in the window. False with SDL's reason in error when the path
// cannot work. how: one line for the log.
bool Start(SDL_Window* window, Path path, std::string& how, std::string& error);
void Stop();
// Shows the pixels (XRGB, 640x480), of which the rows changed differ from the last frame
// shown (all of them when the window lost its content). False when the window cannot show
// them now.
bool Show(const Surface& pixels, const RowBands& changed);
// Device pixels per game pixel as of the last Show (1 before it).
int Scale();
// The drawable's size in device pixels as of the last frame shown (0 x 0 before it): the
// picture lies in it as scale::Place says.
void DeviceSize(int& w, int& h);

}  // namespace platform::present
