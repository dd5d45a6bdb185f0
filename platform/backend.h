// What a backend (SDL window, or the scripted one the tests use) provides to the
// platform core in platform.cpp. Exactly one backend is linked into a program.
#pragma once

#include <cstdint>

#include "platform/surface.h"

namespace platform::backend {

// The player's words for the two refusals every backend can give at start.
inline constexpr char kAnotherCopyRunning[] = "another copy of Zembrow is already running";
inline constexpr char kLostDisplay[] = "lost the connection to the display";
inline constexpr char kNoDisplay[] =
    "no display to open a window on (DISPLAY is not set or cannot be reached)";

struct WindowSettings {
  const char* title;
  bool windowed;
};

// Makes sure this is the only copy of the game running for this user, before anything
// else is touched. 0, or -1 after a one-line message on stderr.
int ClaimInstance();
// Opens the window. 0, or -1 after writing a one-line reason to stderr and the log.
int Open(const WindowSettings& settings);
void Close();

// Handles pending events without blocking. end_of_turn marks the pump of message
// processing, which ends a title turn or a match frame (the scripted backend moves to
// its next step there).
void Pump(bool end_of_turn);
// Blocks until at least one event arrives (or a short timeout passes) and handles it.
void WaitForEvents();
// Rests without spinning until an event arrives or NowMs() reaches until_ms, then handles
// what arrived. Returns at once when an event is already waiting.
void Rest(std::uint64_t until_ms);

bool Closed();  // sticky once the window has been closed
bool Active();  // focused and not minimised
// True once per repaint request (window exposed or restored).
bool TakeRepaintRequest();

// Shows the pixels in the window; the surface is 640x480. upload false: the window
// already shows exactly these pixels and nothing is sent. true when the window shows them
// afterwards (not while minimised).
bool Show(const Surface& pixels, bool upload);
// Waits until the display's next refresh.
void WaitForRefresh();
// Milliseconds on a monotonic clock.
std::uint64_t NowMs();

// Input reads. A key or button counts as down while it is held as of the last pump, and
// also in the first read after a press that began and ended in between (see
// press_latch.h); each read uses up the presses it reports.
// The key states (1/0) in the PC scan-code numbering; uses up every key's press.
void ReadKeys(std::uint8_t (&keys)[256]);
// One key's state (code 0..255); uses up only that key's press.
bool ReadKey(int code);
// Button bits (bit 0 left, 1 right, 2 middle) of presses delivered to the window.
int Buttons();
// True while a key or button is held or a press waits for its read: the caller must not
// sleep then.
bool AnyInputHeld();
void Pointer(int& x, int& y);
void SetCursorVisible(bool visible);

}  // namespace platform::backend
