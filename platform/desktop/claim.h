// The one-copy claim: the lock that makes this the only copy for the user's display, and
// the hand-over socket beside it where a second copy asks this one to come forward.
#pragma once

#include <string>

#include "platform/backend.h"

namespace platform::claim {

// The class SDL gives our window on X (the program's name), which the menu entry's
// StartupWMClass also names, and by which a second copy finds the window.
inline constexpr char kWindowClass[] = "zembrow";

// Takes the lock for the display SDL's video is connected to (driver: SDL's driver;
// wayland_socket: the compositor's socket it connected to, empty when unknown). Held
// elsewhere: the running copy's window is brought forward (through the hand-over socket,
// else through the X server) and the claim is refused. The lock unavailable: play goes
// on, with a warning.
backend::Claim Take(const char* driver, const std::string& wayland_socket);
// No display was reached: nothing to claim, and the start goes on to say so.
void Skip();
// Where the running copy listens for a second one; empty when the lock has no folder.
const std::string& HandoverPath();
// Gives the lock back (and stops the signals' watchdog, which may give it back itself).
void Release();
// Gives the lock back at once, the watchdog left as it is: for an end that waits for
// nothing, as on a lost display.
void ReleaseAtOnce();

}  // namespace platform::claim
