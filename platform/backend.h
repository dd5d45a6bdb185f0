// What a backend (SDL window, or the scripted one the tests use) provides to the
// platform core in platform.cpp. Exactly one backend is linked into a program. A backend
// only talks to its world: it reports what happened and what is held; the core keeps
// the presses, the turns, what the window shows and when to sleep.
#pragma once

#include <cstdint>

#include "platform/draw/surface.h"

namespace platform::backend {

// The player's words for the two refusals every backend can give at start.
inline constexpr char kAnotherCopyRunning[] = "another copy of Zembrow is already running";
inline constexpr char kLostDisplay[] = "lost the connection to the display";
inline constexpr char kNoDisplay[] =
    "no display to open a window on (DISPLAY is not set or cannot be reached)";

// No bound for Wait.
inline constexpr std::uint64_t kForever = UINT64_MAX;

struct WindowSettings {
  const char* title;
  bool windowed;
};

// Something that happened to the window, in the order it happened.
struct Event {
  enum class Kind {
    KeyDown,      // code: the PC scan code, 1..255
    KeyUp,        //
    ButtonDown,   // code: 0 left, 1 right, 2 middle (the bits of the button state)
    ButtonUp,     //
    FocusLost,    // input now goes to other windows
    FocusGained,  //
    Minimised,    // hidden: nothing shown reaches the screen
    Restored,     //
    Repaint,      // the window's content was lost and must be sent again
    Close,        // the player closed the window (or asked the game to end)
  };
  Kind kind;
  int code = 0;
};

// Makes sure this is the only copy of the game running for this user, before anything
// else is touched. 0, or -1 after a one-line message on stderr.
int ClaimInstance();
// Opens the window. 0, or -1 after writing a one-line reason to stderr and the log.
int Open(const WindowSettings& settings);
void Close();

// Takes in what the window has to say, without blocking. end_of_turn marks the pump of
// message processing, which ends a title turn or a match frame (the scripted backend
// moves to its next step there).
void Pump(bool end_of_turn);
// The next event taken in by Pump or Wait; false when none is left.
bool NextEvent(Event& event);
// Sleeps until the window has something to say (taken in before returning), a signal
// comes, extra_fd (-1: none) is readable, or NowMs() reaches until_ms (kForever: no
// bound). Returns at once when something is already waiting.
void Wait(std::uint64_t until_ms, int extra_fd);

// Whether files may be watched through the kernel's change notification where it can be
// had (false: they are only polled, as a script may ask for).
bool NotifiedOfFiles();

// Shows the pixels in the window; the surface is 640x480. upload false: the window
// already shows exactly these pixels and nothing is sent. true when the window shows them
// afterwards.
bool Show(const Surface& pixels, bool upload);
// Waits until the display's next refresh.
void WaitForRefresh();
// Milliseconds on a monotonic clock.
std::uint64_t NowMs();

// What is held as of the last Pump or Wait: the keys (1/0) by PC scan code, and the
// button bits (bit 0 left, 1 right, 2 middle).
void HeldKeys(std::uint8_t (&keys)[256]);
int HeldButtons();
void Pointer(int& x, int& y);
void SetCursorVisible(bool visible);

}  // namespace platform::backend
