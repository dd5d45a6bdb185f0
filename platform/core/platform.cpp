// The platform core shared by every backend: the window's state as its events tell it,
// the presses and turns, the two screens and what the window shows, the drawing calls,
// and the one decision of when to sleep. The title picture (title_picture.h) and the font
// (font_use.h) are kept apart; this file says when they are used.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/backend.h"
#include "platform/core/events.h"
#include "platform/core/font_use.h"
#include "platform/core/press_latch.h"
#include "platform/core/start_up.h"
#include "platform/core/title_picture.h"
#include "platform/draw/image.h"
#include "platform/draw/surface.h"
#include "platform/draw/text.h"
#include "platform/platform.h"
#include "platform/system/file_watch.h"
#include "platform/system/log.h"

namespace platform {

namespace {

constexpr std::uint64_t kFrontRefreshMs = 32;

// Settings made before Init.
struct Settings {
  std::string title = "Zembrow";
  bool windowed = true;
} settings;

// Lives from Init to Shutdown.
struct Session {
  // The window, as its events tell it: the backend reports each change once, so these
  // are the only record of them.
  bool closed = false;         // the player closed it: every call returns at once from now
  bool focused = true;         // input goes to it; assumed until told otherwise
  bool minimised = false;      // hidden: nothing shown reaches the screen
  bool repaint_asked = false;  // its content was lost and has not been sent again yet

  // Presses not read yet, and the turns (message-processing calls that end a title turn
  // or a match frame) that say how long a press waits for its read.
  PressLatch keys[kKeyCount];  // by PC code
  PressLatch buttons[3];       // left, right, middle: the bits of MouseButtons()
  std::uint64_t turn = 0;

  Surface front{kWidth, kHeight};
  Surface back{kWidth, kHeight};
  Screen target = Screen::Front;
  // What the window shows: the pixels last sent, while it is known to show them (none
  // before the first show, and after a show that failed or was skipped while minimised).
  std::optional<Surface> window;
  // While the front is the draw target it is shown when this time comes, 32 ms after it
  // was last shown; and at once when it is drawn into before it was ever shown.
  std::uint64_t front_due_ms = 0;
  // The front was shown as the draw target: until then the due time counts from the open.
  bool front_shown_once = false;
  // Whether the next message processing may rest: not when the game presented or showed
  // something, or read a key or button held, since the last one (calls that leave no
  // other trace).
  bool may_rest = false;
  // Whether a drawing since the last message processing changed a screen. Drawing the
  // same again changes nothing, except for a picture with half-transparent pixels, which
  // builds up towards its own colour each time it is drawn over itself: the turns go on
  // until it no longer changes anything, so that what rests is the steady picture.
  bool screen_changed = false;

  // The title picture, read at most once a front period.
  TitlePicture picture{kFrontRefreshMs};

  // The font, its search started at the first sleep or the first text drawn before it.
  FontUse font;
};
std::unique_ptr<Session> session;  // null while the platform is not running

bool Active() {
  return session->focused && !session->minimised;
}

void ForgetPresses() {
  for (PressLatch& k : session->keys) k.Clear();
  for (PressLatch& b : session->buttons) b.Clear();
}

// What the events the backend has handed over since they were last taken tell: the
// presses and releases, the focus, whether the window is shown, asked to repaint or closed.
void ApplyEvents() {
  using Kind = backend::Event::Kind;
  backend::Event e{Kind::Close};
  while (events::Next(e)) {
    const bool key = e.code > 0 && e.code < kKeyCount;
    const bool button = e.code >= 0 && e.code < 3;
    switch (e.kind) {
      case Kind::KeyDown:
        if (key) session->keys[e.code].Press(session->turn);
        break;
      case Kind::KeyUp:
        if (key) session->keys[e.code].Release();
        break;
      case Kind::ButtonDown:
        if (button) session->buttons[e.code].Press(session->turn);
        break;
      case Kind::ButtonUp:
        if (button) session->buttons[e.code].Release();
        break;
      case Kind::FocusLost:
        session->focused = false;
        ForgetPresses();  // the game never sees input meant for other windows
        break;
      case Kind::FocusGained:
        session->focused = true;
        break;
      case Kind::Minimised:
        session->minimised = true;
        break;
      case Kind::Restored:
        session->minimised = false;
        break;
      case Kind::Repaint:
        session->repaint_asked = true;
        break;
      case Kind::Close:
        session->closed = true;
        break;
    }
  }
}

Surface& Target() {
  return session->target == Screen::Front ? session->front : session->back;
}

// Whether the window is known to show exactly these pixels.
bool WindowShows(const Surface& pixels) {
  return session->window.has_value() && session->window->pixels() == pixels.pixels();
}

// Sends a screen to the window, or nothing when the window shows exactly its pixels
// already; resend: sent in any case (the window lost its content).
void ShowScreen(Screen screen, bool resend) {
  const Surface& pixels = screen == Screen::Front ? session->front : session->back;
  if (session->minimised) {
    session->window.reset();
    return;
  }
  const bool upload = resend || !WindowShows(pixels);
  if (!backend::Show(pixels, upload))
    session->window.reset();
  else if (upload)
    session->window = pixels;
}

// Shows the draw target; the front's next show is due a period on.
void ShowTarget(bool resend) {
  ShowScreen(session->target, resend);
  if (session->target == Screen::Front) {
    session->front_due_ms = backend::NowMs() + kFrontRefreshMs;
    session->front_shown_once = true;
  }
}

bool FrontDue() {
  return session->target == Screen::Front && backend::NowMs() >= session->front_due_ms;
}

// The one answer to a repaint: the draw target, sent again. True when one was served.
// Before the front was ever shown, its first show is the answer: it comes as soon as
// something is drawn, and when the front is due at the latest, instead of a black
// frame first that would hold the first picture back by a front period.
bool ServeRepaint() {
  if (!session->repaint_asked || session->minimised) return false;
  if (session->target == Screen::Front && !session->front_shown_once && !FrontDue()) return false;
  session->repaint_asked = false;
  ShowTarget(true);
  return true;
}

void MarkDrawn() {
  if (session->target == Screen::Front && !session->front_shown_once)
    session->front_due_ms = 0;  // the first show comes as soon as there is something
}

// The one sleep: until the window has something to say, a signal comes, the title
// picture may have changed, or until_ms (kForever: none of these is due to come on its
// own). Whatever arrived is taken in.
void Sleep(std::uint64_t until_ms) {
  session->font.Start();
  const TitlePicture::Wake wake = session->picture.WakeFor(until_ms);
  backend::Wait(wake.until_ms, wake.fd);
  ApplyEvents();
  session->picture.Look(backend::NowMs());
}

// Waits while the window is inactive, answering repaints; false once it is closed (or
// never opened).
bool WaitUntilActive() {
  if (session == nullptr) return false;
  while (!session->closed && !Active()) {
    Sleep(backend::kForever);
    if (ServeRepaint()) session->may_rest = false;
  }
  return !session->closed;
}

// Pending messages first, then the wait; false once the window is closed.
bool PumpAndWait(bool end_of_turn = false) {
  if (session == nullptr) return false;
  backend::Pump();
  if (end_of_turn) {
    ++session->turn;
    backend::EndTurn();
  }
  ApplyEvents();
  return WaitUntilActive();
}

// Each read reports a key down while it is held or pressed since (see press_latch.h).
bool ReadKey(int code, const std::uint8_t (&held)[kKeyCount]) {
  return session->keys[code].Read(held[code] != 0, session->turn);
}

bool AnyInputHeld() {
  std::uint8_t held[kKeyCount];
  backend::HeldKeys(held);
  for (int code = 0; code < kKeyCount; ++code)
    if (held[code] != 0 || session->keys[code].Pending(session->turn)) return true;
  if (backend::HeldButtons() != 0) return true;
  for (const PressLatch& b : session->buttons)
    if (b.Pending(session->turn)) return true;
  return false;
}

// When a turn that rests wakes up at the latest: when the front is due, if it holds
// something the window does not show yet; otherwise nothing needs a wake-up of its own.
std::uint64_t RestUntil() {
  if (session->target == Screen::Front && !WindowShows(session->front))
    return std::max(backend::NowMs(), session->front_due_ms);
  return backend::kForever;
}

}  // namespace

void SetWindowTitle(const char* title) {
  settings.title = title != nullptr ? title : "";
}
void ChangeWindowMode(bool windowed) {
  settings.windowed = windowed;
}

// The window is centred and not resizable. The line on stderr (and in the log, once it is
// open) is start_up's: no display, a copy already running, no memory.
int Init() {
  if (session != nullptr) return 0;
  events::Clear();
  if (!start_up::Claim() || !start_up::Open(settings.title.c_str(), settings.windowed)) {
    events::Clear();
    return -1;
  }
  session = std::make_unique<Session>();
  ApplyEvents();
  image::Init();
  session->front_due_ms = backend::NowMs() + kFrontRefreshMs;
  log::Write(0, "window open, 640x480");
  return 0;
}

void Shutdown() {
  if (session == nullptr) return;
  session->font.Cancel();  // the end does not wait for the font
  text::Shutdown();
  image::Quit();
  backend::Close();
  events::Clear();
  session.reset();
  log::CountDropped();
  log::Write(0, "Zembrow shut down");
  log::Close();
}

// Returns -1 from the call in which the window is closed and on every call after. Shows
// the front about every 32 ms while it is the draw target (the first time as soon as
// something was drawn into it); sleeps while the window is inactive. When nothing new
// was presented or shown since the previous call and no key or button is held, it also
// rests until a window event, input, a signal or a change of the title picture's file
// comes, or until the front is due when it holds something the window does not show yet;
// a repaint asked for meanwhile is served before it returns.
int ProcessMessages() {
  if (!PumpAndWait(true)) return -1;
  session->font.TakeIfFound();
  if (!ServeRepaint() && FrontDue()) ShowTarget(false);
  // A turn that changed no screen, with no key or button held, rests until
  // something happens or the front is due to be shown: neither the title loop nor a
  // match waiting for a click has a timer of its own.
  if (session->may_rest && !session->screen_changed && !AnyInputHeld()) {
    Sleep(RestUntil());
    if (!WaitUntilActive()) return -1;
    ServeRepaint();
  }
  session->may_rest = true;
  session->screen_changed = false;
  return 0;
}

// No press is lost: a key or button pressed and released again between two reads (a tap
// whose press and release arrive together) counts as held in the next read, once. The tap
// waits for reads until the next ProcessMessages call (one that handles it waits until
// the call after), so a loop that reads once per turn sees it and a tap that nothing read
// in its turn is dropped (press_latch.h). A key or button held across reads is simply
// held. KeyHeld uses up only this key's tap, ReadKeyStates every key's.
int KeyHeld(int code) {
  if (!PumpAndWait() || code < 0 || code >= kKeyCount) return 0;
  std::uint8_t held[kKeyCount];
  backend::HeldKeys(held);
  if (!ReadKey(code, held)) return 0;
  session->may_rest = false;
  return 1;
}

void ReadKeyStates(std::uint8_t (&keys)[kKeyCount]) {
  std::memset(keys, 0, sizeof keys);
  if (!PumpAndWait()) return;
  std::uint8_t held[kKeyCount];
  backend::HeldKeys(held);
  for (int code = 0; code < kKeyCount; ++code) {
    keys[code] = ReadKey(code, held) ? 1 : 0;
    if (keys[code] != 0) session->may_rest = false;
  }
}

// Buttons of presses delivered to the window. When a reported press has been released and
// pressed again before this read, this read reports the button up and the next one down.
int MouseButtons() {
  if (!WaitUntilActive()) return 0;
  const int held = backend::HeldButtons();
  int bits = 0;
  for (int i = 0; i < 3; ++i)
    if (session->buttons[i].Read((held & (1 << i)) != 0, session->turn)) bits |= 1 << i;
  if (bits != 0) session->may_rest = false;
  return bits;
}

// A press held inside and dragged outside reports negative or >= 640/480 positions.
void MousePosition(int& x, int& y) {
  x = y = 0;
  if (WaitUntilActive()) backend::Pointer(x, y);
}

void ShowCursor(bool visible) {
  if (session != nullptr) backend::SetCursorVisible(visible);
}

void SetDrawTarget(Screen screen) {
  if (!WaitUntilActive()) return;
  const Screen before = session->target;
  session->target = screen;
  if (before == Screen::Front && screen == Screen::Back) {
    ShowScreen(Screen::Front, false);
    session->may_rest = false;
  }
}

Color MakeColor(int r, int g, int b) {
  // Unmasked on purpose: a component of 256 carries into the next field.
  return (static_cast<Color>(r) << 16) + (static_cast<Color>(g) << 8) + static_cast<Color>(b);
}

void ClearTarget() {
  if (!WaitUntilActive()) return;
  Target().Clear();
  MarkDrawn();
}

void FillBox(int x1, int y1, int x2, int y2, Color color) {
  if (!WaitUntilActive()) return;
  Target().FillBox(x1, y1, x2, y2, color);
  MarkDrawn();
}

void DrawLine(int x1, int y1, int x2, int y2, Color color) {
  if (!WaitUntilActive()) return;
  Target().Line(x1, y1, x2, y2, color);
  MarkDrawn();
}

void FillCircle(int cx, int cy, int radius, Color color) {
  if (!WaitUntilActive()) return;
  Target().Disc(cx, cy, radius, color);
  MarkDrawn();
}

// The last few sizes used stay ready (text.cpp).
void SetFontSize(int size) {
  if (session != nullptr) session->font.SetSize(size);
}

// Weight 600 is the face's own semibold (or the nearest heavier weight) when it has one;
// otherwise the regular face is overstruck, each ink pixel also drawn on the pixels to its
// right (1 at small sizes, 3 at 100), so the ink reaches that far past the last cell.
// Every pixel is the colour or untouched, so drawing the same text twice changes nothing;
// the text is drawn as given, never interpreted as a format.
void DrawText(int x, int y, Color color, const char* utf8) {
  if (!WaitUntilActive()) return;
  session->font.ReadyToDraw();
  if (const Mask* mask = text::Render(utf8)) {
    Target().Stamp(x, y, *mask, color);
    MarkDrawn();
  }
}

// Reads, checks and decodes the file (image.h), draws it and keeps it: per-pixel alpha
// when it has an alpha channel, else with transparent on exactly black pixels are
// skipped. -1 when the file is missing, not a regular file, too large or cannot be
// decoded. The file is watched (title_picture.h): it is read again only when it may have
// changed since (at the latest a front period after the change), and bytes equal to those
// last decoded are not decoded again.
int DrawImageFile(int x, int y, const char* path, bool transparent) {
  if (!WaitUntilActive()) return -1;
  if (path == nullptr) return -1;
  TitlePicture& picture = session->picture;
  if (!picture.Watches(path))
    picture.Watch(path, backend::NotifiedOfFiles() ? FileWatch::Way::Best : FileWatch::Way::Poll);
  picture.Look(backend::NowMs());
  picture.LoadIfDue(backend::NowMs());
  if (!picture.Loaded()) return -1;
  if (picture.DrawInto(Target(), x, y, transparent)) session->screen_changed = true;
  MarkDrawn();
  return 0;
}

// A frame the window shows already lets the next ProcessMessages rest.
void PresentBack() {
  if (!WaitUntilActive()) return;
  session->front.pixels() = session->back.pixels();
  // A frame the window shows already lets the next message processing sleep until
  // something happens (unless input is held), instead of drawing it again every refresh.
  const bool same = WindowShows(session->front);
  ShowScreen(Screen::Front, false);
  if (!same) session->may_rest = false;
  backend::WaitForRefresh();
}

}  // namespace platform
