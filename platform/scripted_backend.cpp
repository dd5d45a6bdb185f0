// The scripted backend: see scripted.h.
#include <cstdio>
#include <utility>

#include "platform/backend.h"
#include "platform/scripted.h"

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
  int shows = 0;
  int presents = 0;
  int step = 0;
  std::uint64_t clock_us = 0;
  bool open = false;
  bool closed = false;
  bool repaint = false;
} run;

const scripted::Step kNoInput{};

const scripted::Step& Current() {
  return run.step < static_cast<int>(run.script.size()) ? run.script[run.step] : kNoInput;
}

void Advance() {
  ++run.step;
  if (run.step >= static_cast<int>(run.script.size()) || Current().close) run.closed = true;
  if (Current().repaint) run.repaint = true;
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
  return 0;
}

void Close() {
  run.open = false;
}

void Pump(bool end_of_turn) {
  run.clock_us += kUsPerPump;
  if (end_of_turn && !run.closed) Advance();
}

void WaitForEvents() {
  run.clock_us += kUsPerWait;
  if (!run.closed) Advance();
}

bool Closed() {
  return run.closed;
}
bool Active() {
  return Current().active;
}

bool TakeRepaintRequest() {
  return std::exchange(run.repaint, false);
}

void Show(const Surface& pixels) {
  ++run.shows;
  if (run.options.keep == scripted::Keep::All) {
    run.shots.push_back(scripted::Shot{pixels, run.step, false});
  }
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

void ReadKeys(std::uint8_t (&keys)[256]) {
  for (auto& k : keys) k = 0;
  for (int code : Current().keys)
    if (code >= 0 && code < 256) keys[code] = 1;
}

int Buttons() {
  return Current().buttons;
}

void Pointer(int& x, int& y) {
  x = Current().x;
  y = Current().y;
}

void SetCursorVisible(bool) {}  // no pointer to show

}  // namespace backend
}  // namespace platform
