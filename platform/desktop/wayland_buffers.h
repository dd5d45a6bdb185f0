// Frames into a native Wayland window through buffers of shared memory the game fills
// itself, attached to the surface SDL made: no GL. SDL 2 has no window surface on
// Wayland, and its renderer there loads EGL and a GL driver (tens of milliseconds of
// the start, and the window made again); the compositor takes plain memory from any
// client.
#pragma once

#include <SDL.h>

#include "platform/draw/frame_rows.h"
#include "platform/draw/surface.h"

namespace platform::wayland_buffers {

// Whether the window is a native Wayland one whose compositor takes shared memory; then
// frames can be shown through Show. Nothing is attached before the first Show, which
// must come after the window was shown (the compositor configured it).
bool Start(SDL_Window* window);
void Stop();
// Shows the 640x480 pixels as Place puts them into the window's device pixels; changed:
// the rows that differ from the last frame shown. False when no buffer could be had (the
// compositor holds every one for too long) or the window has no size yet.
bool Show(const Surface& pixels, const RowBands& changed);
// Device pixels per game pixel, and the window's device size, as of the last Show.
int Scale();
void DeviceSize(int& w, int& h);

}  // namespace platform::wayland_buffers
