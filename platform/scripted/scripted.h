// The scripted backend: a window that exists only in memory, input read from a script
// one step per message-processing call, a fake clock and every shown frame captured.
// Linked into the tests instead of the SDL backend; nothing here waits for real.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/draw/frame_rows.h"
#include "platform/draw/surface.h"

namespace platform::scripted {

// The input in effect from one message-processing call to the next. Step 0 applies from
// Init to the first call; when the script runs out the window is closed.
struct Step {
  std::vector<int> keys = {};  // held keys, PC scan codes
  int buttons = 0;             // bit 0: left button
  // Pressed and released again as the step begins, before its reads (taps whose press
  // and release arrive together). In a step that takes the focus away they come just
  // before the focus goes; in a step that finds the window inactive they are ignored.
  std::vector<int> key_taps = {};
  int button_taps = 0;
  int x = 0;
  int y = 0;
  bool active = true;       // false: in the background or minimised
  bool close = false;       // the window is closed during this step
  bool repaint = false;     // the window asks to be repainted (in step 0: once it opens)
  bool show_fails = false;  // every show in this step fails: the window keeps what it had
  // When message processing rests at the start of this step, the step's input comes this
  // many ms into the rest and, if it differs from the previous step's (any key, button,
  // tap, pointer, focus, repaint or close), ends it then; else the rest runs to its end. Until
  // it has come (by the rest, or by the next pump) the previous step's input is seen.
  int arrive_ms = 0;
  // Called as the step begins, for a test that changes files while the game runs.
  std::function<void()> on_start = nullptr;
  // Called when the step's input comes (arrive_ms into a rest), for a test that changes
  // files while the game sleeps. The rest then ends only when the input differs or the
  // change woke what the game sleeps on (a file watch); a rest without an end of its own
  // that it does not end is endless (see RestRecord).
  std::function<void()> on_arrive = nullptr;
};

enum class Keep { All, None };  // None: count frames only, as long runs need

struct Options {
  Keep keep = Keep::All;
  bool another_copy_running = false;  // Init fails as for a second copy
  bool no_display = false;            // Init fails as without a display
  bool files_polled = false;          // file changes are not notified: files are polled
};

struct Shot {
  Surface pixels{640, 480};
  int step = 0;             // the step in effect when shown
  bool presented = false;   // shown by presenting the back screen (else a front refresh,
                            // a target switch or a repaint)
  bool uploaded = true;     // false: the window showed these pixels already
  bool failed = false;      // the show failed (Step::show_fails): the window did not get them
  std::uint64_t at_us = 0;  // the fake clock when shown
  RowBands rows;            // the rows sent to the window (none when not uploaded)
};

// One rest of message processing on the fake clock. A rest with no end of its own that
// nothing in its step ends (its input is there already, never comes, or changes nothing)
// is endless: the game would sleep until the player does something. It lasts a fake
// minute, until the script's next step, which is the next thing that happens. A sleep
// that a source of the real world ends first (the font search's answer) records none.
struct RestRecord {
  int step = 0;  // the step in effect
  std::uint64_t from_us = 0;
  std::uint64_t to_us = 0;
  bool endless = false;
};

// Replaces the script and clears every record; call before Init.
void Load(std::vector<Step> script, Options options = {});

const std::vector<Shot>& Shots();
int ShowCount();
int PresentCount();
int StepsTaken();  // message-processing calls so far
const std::vector<RestRecord>& Rests();
std::uint64_t ClockUs();
bool WindowOpen();

}  // namespace platform::scripted
