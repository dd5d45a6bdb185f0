// Bringing the running copy's window forward when a second copy is started: found on the
// X display by its process id and class, un-minimised, raised and focused by the window
// manager.
#pragma once

namespace platform {

// Opens a short connection of its own to $DISPLAY, finds the top-level window whose
// _NET_WM_PID is pid and whose WM_CLASS class is window_class, and asks for it to be
// shown and activated. False when there is no display, no such window or pid is not
// positive; nothing is ever changed but that window's state.
bool BringForward(long pid, const char* window_class);

}  // namespace platform
