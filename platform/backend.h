// What a backend (SDL window, or the scripted one the tests use) provides to the
// platform core, and the little the core provides back. Exactly one backend is linked
// into a program. A backend only talks to its world: it hands over what happened and
// tells what is held; the core keeps the events until it takes them, the presses, the
// turns, what the window shows and when to sleep, and says the start-up refusals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/draw/frame_rows.h"
#include "platform/draw/surface.h"
#include "platform/system/fd_wait.h"

namespace platform::backend {

// The player's words for the two refusals every backend can give at start, and for the
// end of a game whose display went away (the desktop's own end: it does not return).
inline constexpr char kAnotherCopyRunning[] = "another copy of Zembrow is already running";
inline constexpr char kLostDisplay[] = "lost the connection to the display";
inline constexpr char kNoDisplay[] =
    "no display to open a window on (DISPLAY is not set or cannot be reached)";

// No bound for Sleep.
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

// --- Provided by the core, for the backends.

// Hands one event to the core, which takes the events in the order they were handed.
void Deliver(const Event& event);
// Whether events handed over are still waiting for the core to take them.
bool EventsWaiting();

// --- Provided by each backend.

// How the one-copy claim came out. The backend writes nothing itself: the core says the
// refusal or the warning to the player.
struct Claim {
  std::string refusal;  // the player's reason not to start (kAnotherCopyRunning); empty: go on
  std::string warning;  // something the player should know; play goes on
};
// Makes sure this is the only copy of the game running for this user on this display:
// the display is connected to first, without a window, and nothing else is touched (the
// log is not open yet). A display that cannot be reached is said by Open.
Claim ClaimInstance();
// Opens the window, and may hand over the events of its first moments. nullopt, or the
// player's one-line reason it cannot (kNoDisplay, say), which the core says; the backend
// logs only details of its own before. After a refusal too the core calls Close, which
// gives back whatever Open and ClaimInstance took.
std::optional<std::string> Open(const WindowSettings& settings);
// Closes the window and gives back what the backend holds (the one-copy lock).
void Close();

// Hands over what the window has to say, without blocking. Here and in Sleep the desktop
// may end the process instead, when the display is gone (kLostDisplay).
void Pump();
// The end of a title turn or a match frame, right after its Pump (the scripted backend
// moves to its next step there; the window has nothing to do).
void EndTurn();

// The backend's part in the core's one sleep. OfferSleep readies its world and adds what
// it waits on to `set` (the display connection, second copies knocking); false: something
// is there already, which Pump hands over. Sleep then waits on the set by the backend's
// clock until a descriptor turns readable (marked) or until_ms, and hands over what came;
// false: woken for nothing the core is told of (pointer motion), and the core sleeps on.
bool OfferSleep(WakeSet& set);
bool Sleep(WakeSet& set, std::uint64_t until_ms);

// Whether files may be watched through the kernel's change notification where it can be
// had (false: they are only polled, as a script may ask for).
bool NotifiedOfFiles();

// Shows the pixels in the window; the surface is 640x480. changed: the rows that differ
// from what the window shows (AllRows when it shows something else or nothing); none: it
// shows exactly these pixels already and nothing is sent. true when the window shows them
// afterwards.
bool Show(const Surface& pixels, const RowBands& changed);
// Waits until the display's next refresh.
void WaitForRefresh();
// Milliseconds on a monotonic clock.
std::uint64_t NowMs();

// What is held as of the last Pump, EndTurn or Sleep: the keys (1/0) by PC scan code, and
// the button bits (bit 0 left, 1 right, 2 middle); and the game pixel under the pointer
// (0..639 x 0..479 over the picture, beyond that outside it).
void HeldKeys(std::uint8_t (&keys)[256]);
int HeldButtons();
void Pointer(int& x, int& y);
void SetCursorVisible(bool visible);

}  // namespace platform::backend
