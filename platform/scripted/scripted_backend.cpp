// The scripted backend: see scripted.h.

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/backend.h"
#include "platform/scripted/scripted.h"
#include "platform/system/fd_wait.h"

namespace platform {

namespace {

constexpr std::uint64_t kUsPerPump = 1000;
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
  bool input_pending = false;  // the step's input has not come yet
  int stray_wakes = 0;         // sleeps of this step ended by the real world at their start
} run;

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

void Send(backend::Event::Kind kind, int code = 0) {
  backend::Deliver(backend::Event{kind, code});
}

void CloseWindow() {
  run.closed = true;
  Send(backend::Event::Kind::Close);
}

void DeliverTaps(const scripted::Step& now) {
  using Kind = backend::Event::Kind;
  for (int code : now.key_taps) {
    if (code <= 0 || code >= 256) continue;
    Send(Kind::KeyDown, code);
    Send(Kind::KeyUp, code);
  }
  for (int i = 0; i < 3; ++i) {
    if (!(now.button_taps & (1 << i))) continue;
    Send(Kind::ButtonDown, i);
    Send(Kind::ButtonUp, i);
  }
}

// The events that lead from the previous step into the current one, as a window would
// deliver them: releases, then the taps, then the new presses. An inactive window gets
// none: it has lost the focus; a step that takes the focus away brings its taps first,
// as a click or key that reached the window just before another took the focus.
void DeliverEvents() {
  using Kind = backend::Event::Kind;
  const scripted::Step& now = Current();
  const scripted::Step& before = StepAt(run.step - 1);
  if (!now.active) {
    if (before.active) DeliverTaps(now);
    Send(Kind::FocusLost);
    return;
  }
  if (!before.active) Send(Kind::FocusGained);
  for (int code : before.keys)
    if (code > 0 && code < 256 && !Holds(now, code)) Send(Kind::KeyUp, code);
  for (int i = 0; i < 3; ++i)
    if ((before.buttons & ~now.buttons) & (1 << i)) Send(Kind::ButtonUp, i);
  DeliverTaps(now);
  for (int code : now.keys)
    if (code > 0 && code < 256 && !Holds(before, code)) Send(Kind::KeyDown, code);
  for (int i = 0; i < 3; ++i)
    if ((now.buttons & ~before.buttons) & (1 << i)) Send(Kind::ButtonDown, i);
}

// The input the game can see: the previous step's until the current one has come.
const scripted::Step& Seen() {
  return run.input_pending ? StepAt(run.step - 1) : Current();
}

void Arrive() {
  if (!run.input_pending) return;
  run.input_pending = false;
  if (Current().on_arrive) Current().on_arrive();
  DeliverEvents();
  if (Current().repaint) Send(backend::Event::Kind::Repaint);
  if (Current().close) CloseWindow();
}

void Advance() {
  ++run.step;
  run.stray_wakes = 0;
  if (run.step >= static_cast<int>(run.script.size())) {
    CloseWindow();
    return;
  }
  if (Current().on_start) Current().on_start();
  run.input_pending = true;
  if (Current().arrive_ms == 0) Arrive();
}

constexpr std::uint64_t kNoEnd = UINT64_MAX;
// How long a sleep without an end goes on when nothing ends it: until the script's next
// step, which comes this late. Long enough that anything the game should have done on
// its own meanwhile (a front due to be shown) shows as done a minute late.
constexpr std::uint64_t kUsUnwoken = 60'000'000;
constexpr int kStrayWakes = 8;

// Whether the current step's input differs from the previous step's: an event.
bool InputChanged() {
  const scripted::Step& now = Current();
  const scripted::Step& before = StepAt(run.step - 1);
  return now.keys != before.keys || now.buttons != before.buttons || !now.key_taps.empty() ||
         now.button_taps != 0 || now.x != before.x || now.y != before.y ||
         now.active != before.active || now.close || now.repaint;
}

}  // namespace

namespace scripted {

void Load(std::vector<Step> script, Options options) {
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

Claim ClaimInstance() {
  if (run.options.another_copy_running) return {kAnotherCopyRunning, ""};
  return {};
}

std::optional<std::string> Open(const WindowSettings&) {
  if (run.options.no_display) return kNoDisplay;
  run.open = true;
  if (run.script.empty()) {
    CloseWindow();
    return std::nullopt;
  }
  DeliverEvents();
  if (Current().repaint) Send(backend::Event::Kind::Repaint);  // as a window just mapped
  if (Current().close) CloseWindow();
  return std::nullopt;
}

void Close() {
  run.open = false;
}

void Pump() {
  run.clock_us += kUsPerPump;
  Arrive();
}

void EndTurn() {
  if (!run.closed) Advance();
}

bool OfferSleep(WakeSet&) {
  return true;  // a window in memory: nothing of its own to wait on
}

// Each sleep is one whole rest: what ends it (the step's input, or the script's next step
// after an endless rest) is the next thing that happens, so it always ends the sleep.
bool Sleep(WakeSet& set, std::uint64_t until_ms) {
  // Sources of the real world (the font search's process, the signals) keep real time,
  // which the script knows nothing of: they are waited for first, for as long as they may
  // still take (set.real_time_ms), while the fake clock stands still. One that speaks ends the
  // sleep there, with no time passed and no rest recorded, and the core asks it what it said.
  bool real_time = false;
  for (int i = 0; i < set.size(); ++i) real_time |= set.real_time(i);
  if (real_time) set.Wait(set.real_time_ms, true);
  if (set.AnyReady()) return false;
  auto woken = [&] {
    set.Wait(0);
    return set.AnyReady();
  };
  if (!Seen().active) {
    // In the background nothing happens until the script's next step: it is the next
    // thing the window hears.
    run.clock_us += kUsPerWait;
    Arrive();
    if (!run.closed) Advance();
    return true;
  }
  // A descriptor ready before anything of this step came (the mount table of the
  // machine changing under the title's watch, say) is of the real world too: the sleep
  // ends with no time passed and no rest recorded, and the core asks what it said. A few
  // of them a step at most, so that one that stays ready cannot hold the script.
  if (woken() && run.stray_wakes < kStrayWakes) {
    ++run.stray_wakes;
    return false;
  }
  const std::uint64_t from = run.clock_us;
  std::uint64_t to = until_ms == kForever ? kNoEnd : std::max(from, until_ms * 1000);
  if (woken()) {
    to = from;
  } else if (run.input_pending && (InputChanged() || Current().on_arrive)) {
    const std::uint64_t at = from + Current().arrive_ms * std::uint64_t{1000};
    if (at <= to) {
      run.clock_us = at;
      Arrive();
      if (InputChanged() || woken()) to = at;  // else what came woke nothing
    }
  } else if (InputChanged()) {
    to = std::min(to, from + Current().arrive_ms * std::uint64_t{1000});
  }
  // Nothing more comes in this step: a real sleep would last until the player does
  // something, so this one is recorded as endless and lasts until the next step.
  const bool endless = to == kNoEnd;
  if (endless) to = run.clock_us + kUsUnwoken;
  run.clock_us = std::max(run.clock_us, to);
  Arrive();
  if (run.options.keep == scripted::Keep::All)
    run.rests.push_back(scripted::RestRecord{run.step, from, run.clock_us, endless});
  return true;
}

bool NotifiedOfFiles() {
  return !run.options.files_polled;
}

bool Show(const Surface& pixels, const RowBands& changed) {
  ++run.shows;
  const bool fails = Current().show_fails;
  if (run.options.keep == scripted::Keep::All)
    run.shots.push_back(
        scripted::Shot{pixels, run.step, false, !changed.empty(), fails, run.clock_us, changed});
  return !fails;
}

void WaitForRefresh() {
  ++run.presents;
  run.clock_us = (run.clock_us / kUsPerRefresh + 1) * kUsPerRefresh;
  if (run.options.keep == scripted::Keep::All && !run.shots.empty())
    run.shots.back().presented = true;
}

std::uint64_t NowMs() {
  return run.clock_us / 1000;
}

void HeldKeys(std::uint8_t (&keys)[256]) {
  std::fill(std::begin(keys), std::end(keys), std::uint8_t{0});
  for (int code : Seen().keys)
    if (code > 0 && code < 256) keys[code] = 1;
}

int HeldButtons() {
  return Seen().buttons & 7;
}

void Pointer(int& x, int& y) {
  x = Seen().x;
  y = Seen().y;
}

void SetCursorVisible(bool) {}  // no pointer to show

}  // namespace backend
}  // namespace platform
