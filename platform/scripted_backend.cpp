// The scripted backend: see scripted.h.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/backend.h"
#include "platform/press_latch.h"
#include "platform/scripted.h"

namespace platform {

namespace {

constexpr std::uint64_t kUsPerPump = 1000;
// The clock moves only by these constants and by Rest, so a run's times depend on its calls and
// script, not on the machine's speed.
constexpr std::uint64_t kUsPerWait = 10000;
constexpr std::uint64_t kUsPerRefresh = 16667;  // a 60 Hz display

// Reset by every Load.
struct Run {
  std::vector<scripted::Step> script;
  scripted::Options options;
  std::vector<scripted::Shot> shots;
  std::vector<scripted::RestRecord> rests;
  int shows = 0;
  int presents = 0;
  int step = 0;
  std::uint64_t clock_us = 0;
  bool open = false;
  bool closed = false;
  bool repaint = false;
  PressLatch keys[256];
  PressLatch buttons[3];
  bool input_pending = false;  // the step's input has not come yet
} run;

// Answers for steps outside the script: the one before step 0, and those past the end. Callers can
// then compare neighbours without a bounds check.
const scripted::Step kNoInput{};

const scripted::Step& StepAt(int i) {
  return i >= 0 && i < static_cast<int>(run.script.size()) ? run.script[i] : kNoInput;
}
const scripted::Step& Current() {
  return StepAt(run.step);
}

bool Holds(const scripted::Step& s, int code) {
  return std::find(s.keys.begin(), s.keys.end(), code) != s.keys.end();
}

// The events that lead from the previous step into the current one, as a window would
// deliver them: releases, then the taps, then the new presses. An inactive window gets
// none and forgets what was not read.
void DeliverEvents() {
  const scripted::Step& now = Current();
  const scripted::Step& before = StepAt(run.step - 1);
  const std::uint64_t turn = static_cast<std::uint64_t>(run.step);
  if (!now.active) {
    for (PressLatch& k : run.keys) k.Clear();
    for (PressLatch& b : run.buttons) b.Clear();
    return;
  }
  for (int code : before.keys)
    if (code >= 0 && code < 256 && !Holds(now, code)) run.keys[code].Release();
  // With buttons 0b011 before and 0b110 now, this releases button 0 and the last loop presses
  // button 2. Button 1 is held in both steps, so its latch is left alone.
  for (int i = 0; i < 3; ++i)
    if ((before.buttons & ~now.buttons) & (1 << i)) run.buttons[i].Release();
  for (int code : now.key_taps) {
    if (code < 0 || code >= 256) continue;
    run.keys[code].Press(turn);
    run.keys[code].Release();
  }
  for (int i = 0; i < 3; ++i) {
    if (!(now.button_taps & (1 << i))) continue;
    run.buttons[i].Press(turn);
    run.buttons[i].Release();
  }
  for (int code : now.keys)
    if (code >= 0 && code < 256 && !Holds(before, code)) run.keys[code].Press(turn);
  for (int i = 0; i < 3; ++i)
    if ((now.buttons & ~before.buttons) & (1 << i)) run.buttons[i].Press(turn);
}

// The input the game can see: the previous step's until the current one has come.
const scripted::Step& Seen() {
  return run.input_pending ? StepAt(run.step - 1) : Current();
}

// Lets the current step's input in at most once: the flag drops first, so Pump, WaitForEvents and
// Rest may each call this freely.
void Arrive() {
  if (!run.input_pending) return;
  run.input_pending = false;
  if (Current().close) run.closed = true;
  if (Current().repaint) run.repaint = true;
  DeliverEvents();
}

void Advance() {
  ++run.step;
  // The step count stops at the script's size. Closed is then set, which keeps Pump and
  // WaitForEvents from advancing again.
  if (run.step >= static_cast<int>(run.script.size())) {
    run.closed = true;
    return;
  }
  if (Current().on_start) Current().on_start();
  run.input_pending = true;
  // With a delay, Seen() keeps answering with the previous step until the next Pump, WaitForEvents
  // or Rest lets the input arrive.
  if (Current().arrive_ms == 0) Arrive();
}

// Whether the current step's input differs from the previous step's: an event.
bool InputChanged() {
  const scripted::Step& now = Current();
  const scripted::Step& before = StepAt(run.step - 1);
  // Taps count even when the previous step had the same ones, since each tap is a new press; held
  // keys, buttons and the pointer count only when they differ.
  return now.keys != before.keys || now.buttons != before.buttons || !now.key_taps.empty() ||
         now.button_taps != 0 || now.x != before.x || now.y != before.y ||
         now.active != before.active || now.close || now.repaint;
}

}  // namespace

namespace scripted {

void Load(std::vector<Step> script, Options options) {
  // A whole new Run also resets the latches, clock and counters, so nothing held or recorded
  // carries over from the last script.
  run = Run{};
  run.script = std::move(script);
  run.options = options;
}
const std::vector<Shot>& Shots() {
  return run.shots;
}
int ShowCount() {
  return run.shows;
}
int PresentCount() {
  return run.presents;
}
int StepsTaken() {
  return run.step;
}
const std::vector<RestRecord>& Rests() {
  return run.rests;
}
std::uint64_t ClockUs() {
  return run.clock_us;
}
bool WindowOpen() {
  return run.open;
}

}  // namespace scripted

namespace backend {

int ClaimInstance() {
  if (!run.options.another_copy_running) return 0;
  std::fprintf(stderr, "zembrow: %s\n", kAnotherCopyRunning);
  return -1;
}

int Open(const WindowSettings&) {
  if (run.options.no_display) {
    std::fprintf(stderr, "zembrow: %s\n", kNoDisplay);
    return -1;
  }
  run.open = true;
  run.closed = run.script.empty() || Current().close;
  // Step 0 is entered here and not through Advance, so its input comes at once whatever its
  // arrive_ms. It is compared with kNoInput, so what it holds counts as newly pressed if the
  // window is active.
  DeliverEvents();
  return 0;
}

void Close() {
  run.open = false;
}

void Pump(bool end_of_turn) {
  run.clock_us += kUsPerPump;
  // Late input must land before the step can change, or Advance would move past it undelivered. If
  // it closes the window, the script stays on this step.
  Arrive();
  if (end_of_turn && !run.closed) Advance();
}

void WaitForEvents() {
  run.clock_us += kUsPerWait;
  Arrive();
  if (!run.closed) Advance();
}

void Rest(std::uint64_t until_ms) {
  const std::uint64_t from = run.clock_us;
  // A deadline already past leaves the clock where it is; it never runs backwards.
  std::uint64_t to = std::max(from, until_ms * 1000);
  // Input cuts the rest short: from 5000 us with a deadline of 25 ms and arrive_ms 8, the rest
  // ends at 13000 us, not 25000. The delay counts from the start of this rest.
  if (InputChanged()) to = std::min(to, from + Current().arrive_ms * std::uint64_t{1000});
  run.clock_us = to;
  Arrive();
  if (run.options.keep == scripted::Keep::All)
    run.rests.push_back(scripted::RestRecord{run.step, from, to});
}

bool Closed() {
  return run.closed;
}
bool Active() {
  return Seen().active;
}

bool TakeRepaintRequest() {
  return std::exchange(run.repaint, false);
}

bool Show(const Surface& pixels, bool upload) {
  ++run.shows;
  if (run.options.keep == scripted::Keep::All)
    run.shots.push_back(scripted::Shot{pixels, run.step, false, upload, run.clock_us});
  return true;
}

void WaitForRefresh() {
  ++run.presents;
  // Moves to the next refresh strictly after now: 20000 us gives 33334, and a clock exactly on
  // 16667 also gives 33334, so each call takes time.
  run.clock_us = (run.clock_us / kUsPerRefresh + 1) * kUsPerRefresh;
  if (run.options.keep == scripted::Keep::All && !run.shots.empty())
    run.shots.back().presented = true;
}

std::uint64_t NowMs() {
  return run.clock_us / 1000;
}

bool ReadKey(int code) {
  // The step number is the same turn that DeliverEvents passed to Press, so the latch can relate a
  // press to the turn it is read in. The code indexes the array unchecked and must be 0 to 255.
  return run.keys[code].Read(Holds(Seen(), code), static_cast<std::uint64_t>(run.step));
}

void ReadKeys(std::uint8_t (&keys)[256]) {
  for (int code = 0; code < 256; ++code) keys[code] = ReadKey(code) ? 1 : 0;
}

int Buttons() {
  int bits = 0;
  for (int i = 0; i < 3; ++i)
    if (run.buttons[i].Read((Seen().buttons & (1 << i)) != 0, static_cast<std::uint64_t>(run.step)))
      bits |= 1 << i;
  return bits;
}

bool AnyInputHeld() {
  const auto turn = static_cast<std::uint64_t>(run.step);
  // A key tapped within a step is not in the held list, so the latches are asked as well.
  if (!Seen().keys.empty() || Seen().buttons != 0) return true;
  for (const PressLatch& k : run.keys)
    if (k.Pending(turn)) return true;
  for (const PressLatch& b : run.buttons)
    if (b.Pending(turn)) return true;
  return false;
}

void Pointer(int& x, int& y) {
  x = Seen().x;
  y = Seen().y;
}

void SetCursorVisible(bool) {}  // no pointer to show

}  // namespace backend
}  // namespace platform
