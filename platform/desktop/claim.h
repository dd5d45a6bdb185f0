// The one-copy claim: the lock that makes this the only copy for the user's display, the
// hand-over socket beside it where a second copy asks this one to come forward, and the
// way out when the display is gone.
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
// The window exists: from now on a lost display ends the game with 1, not 255.
void WindowMade();
// Where the running copy listens for a second one; empty when the lock has no folder.
const std::string& HandoverPath();
// Gives the lock back (and stops the signals' watchdog, which may give it back itself).
void Release();

// Ends the process when the connection to the display broke: the player's line on
// stderr and in the log, the hand-over socket removed, the lock given back, status 1
// (255, the log ending "start-up failed", before the window exists). _exit, not exit:
// nothing that could still reach the dead connection runs. Any thread may call it.
[[noreturn]] void EndOnLostDisplay();

}  // namespace platform::claim
