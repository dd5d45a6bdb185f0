// The platform core shared by every backend: the window's state as its events tell it,
// the presses and turns, the two screens and what the window shows, the drawing calls,
// and the one sleep: whether and until when to rest (RestUntil), and every source a sleep
// waits for (Sleep). The title picture (title_picture.h) and the font (font_use.h) are
// kept apart; this file says when they are used.
#include <algorithm>
#include <array>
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
#include "platform/draw/frame_rows.h"
#include "platform/draw/image.h"
#include "platform/draw/surface.h"
#include "platform/draw/text.h"
#include "platform/platform.h"
#include "platform/system/fd_wait.h"
#include "platform/system/file_watch.h"
#include "platform/system/log.h"
#include "platform/system/signals.h"

namespace platform {

namespace {

constexpr std::uint64_t kFrontRefreshMs = 32;

// Settings made before Init.
struct Settings {
  std::string title = "Zembrow";
  bool windowed = true;
} settings;

// The keys and buttons held, or pressed and not read yet.
struct Held {
  std::array<std::uint8_t, kKeyCount> keys{};
  int buttons = 0;
  bool operator==(const Held&) const = default;
  bool Any() const {
    return buttons != 0 || std::any_of(keys.begin(), keys.end(), [](auto k) { return k != 0; });
  }
};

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
  // Made when it is first used (see Back): a game that stays at its title never needs it.
  std::optional<Surface> back;
  Screen target = Screen::Front;
  // What each screen holds, as a number: drawing that changes a screen gives it a new
  // one, and a copy gives the copy its source's. The window is known by the number of
  // what it was last sent, not by a copy of its pixels: it shows a screen exactly when
  // their numbers agree (none before the first show, and after a show that failed or was
  // skipped while minimised). The screens hold every frame the window can show.
  std::uint64_t content[2] = {0, 0};  // by Screen; both all black at first
  std::uint64_t last_content = 0;
  std::optional<std::uint64_t> window;
  // While the front is the draw target it is shown when this time comes, 32 ms after it
  // was last shown; and at once when it is drawn into before it was ever shown.
  std::uint64_t front_due_ms = 0;
  // The front was shown as the draw target: until then the due time counts from the open.
  bool front_shown_once = false;

  // What decides a rest (see RestUntil). news: since the last message processing the game
  // showed or presented a new frame, drew the title picture changing a screen (one with
  // half-transparent pixels builds up towards its own colour each time it is drawn over
  // itself: the turns go on until it changes nothing, so that what rests is the steady
  // picture), or a read found a key or button newly down. quiet_turns: message processings since
  // the last news. held: the input held (or pressed and not read yet) at the last message
  // processing.
  bool news = true;
  int quiet_turns = 0;
  Held held;
  std::uint8_t reported_keys[kKeyCount] = {};  // what the last read of each key said
  int reported_buttons = 0;                    // and of the buttons
  std::uint64_t key_presses = 0;               // every key press handled, counted
  bool font_wait_over = false;  // a key ended a wait for the font: text no longer waits

  // The title picture, read at most once a front period.
  TitlePicture picture{kFrontRefreshMs};
  // Its last draw, when it changed nothing: drawn again the same way into that screen
  // while the screen holds the same, it would change nothing either, and is not drawn.
  struct Steady {
    Screen screen;
    std::uint64_t content, reads;
    int x, y;
    bool transparent;
    bool operator==(const Steady&) const = default;
  };
  std::optional<Steady> picture_steady;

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
        ++session->key_presses;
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
  // A signal asks the game to end, as a close does.
  if (signals::EndAsked()) session->closed = true;
}

// The back, all black until it is drawn into.
Surface& Back() {
  if (!session->back.has_value()) session->back.emplace(kWidth, kHeight);
  return *session->back;
}

Surface& Target() {
  return session->target == Screen::Front ? session->front : Back();
}

std::uint64_t& Content(Screen screen) {
  return session->content[screen == Screen::Front ? 0 : 1];
}

// Whether the window is known to show exactly what the screen holds.
bool WindowShows(Screen screen) {
  return session->window == Content(screen);
}

// Sends a screen to the window: the rows that differ from what it shows (differing, when
// the caller knows them: the window shows the front and this is the rows where the screen
// differs from it), nothing when it shows exactly these pixels already, all of them when
// what it shows is not known or not held by a screen any more; resend: all of them (the
// window lost its content). Returns whether the window showed these pixels already.
bool ShowScreen(Screen screen, bool resend, const RowBands* differing = nullptr) {
  const Surface& pixels = screen == Screen::Front ? session->front : Back();
  const bool same = WindowShows(screen);
  if (session->minimised) {
    session->window.reset();
    return same;
  }
  const RowBands changed = resend || (!same && differing == nullptr) ? AllRows(pixels.height())
                           : same                                    ? RowBands{}
                                                                     : *differing;
  if (!backend::Show(pixels, changed)) {
    session->window.reset();
    return same;
  }
  session->window = Content(screen);
  return same;
}

// Shows the draw target; the front's next show is due a period on. A show that finds the
// window showing the front already sends nothing and holds nothing back: what is drawn
// next (a title picture whose file came just after the turn that woke for it) is shown
// as soon as it is there, and shows that send stay a period apart.
void ShowTarget(bool resend) {
  const bool same = ShowScreen(session->target, resend);
  if (session->target == Screen::Front) {
    if (!same || resend) session->front_due_ms = backend::NowMs() + kFrontRefreshMs;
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

// After drawing into the draw target; changed: it may have changed a pixel.
void MarkDrawn(bool changed = true) {
  if (changed) Content(session->target) = ++session->last_content;
  if (session->target == Screen::Front && !session->front_shown_once)
    session->front_due_ms = 0;  // the first show comes as soon as there is something
}

// --- The one sleep ---------------------------------------------------------------------

// What ended a sleep.
enum class Woke { Window, Picture, Font, Time };

// Sleeps until one of the sources below has something to say, or until until_ms
// (kForever: none of them is due to come on its own), and takes in what it said. Every
// source a sleep waits for is named here and nowhere else; one wait covers them all and
// tells each whether it spoke, so that nothing one of them said is lost to a second look.
Woke Sleep(std::uint64_t until_ms) {
  session->font.Start();  // the game has nothing else to do: a good time to look for it
  for (;;) {
    if (backend::EventsWaiting() || signals::EndAsked()) {
      ApplyEvents();
      return Woke::Window;
    }
    const std::uint64_t now = backend::NowMs();
    if (now >= until_ms) return Woke::Time;
    WakeSet set;
    // The title picture: its watch's descriptor, or when its next look or read is due.
    const TitlePicture::Wake picture = session->picture.WakeFor(until_ms);
    const int picture_place = set.Add(picture.fd);
    // The font search: its answer, or the end of the time it is given.
    const int font_left_ms = session->font.MsLeft();
    const int font_place = set.Add(session->font.fd(), true);
    if (font_place >= 0) set.real_time_ms = font_left_ms;
    const std::uint64_t font_until = font_place >= 0 ? now + font_left_ms : backend::kForever;
    // The signals: one asks the game to end.
    set.Add(signals::WakeFd(), true);
    // The window's world: the display connection, second copies knocking.
    if (!backend::OfferSleep(set)) {
      backend::Pump();  // it has something to say already
      if (!backend::EventsWaiting()) continue;
      ApplyEvents();
      return Woke::Window;
    }
    const bool ended = backend::Sleep(set, std::min({until_ms, picture.until_ms, font_until}));
    // Each source is asked what it has to say when it spoke or its time came.
    const std::uint64_t after = backend::NowMs();
    if (set.Ready(font_place) || (font_place >= 0 && after >= font_until)) {
      session->font.TakeIfDone();
      if (!session->font.Searching()) return Woke::Font;
    }
    if (set.Ready(picture_place) || after >= picture.until_ms) {
      if (session->picture.Look(after) || after >= picture.until_ms) return Woke::Picture;
    }
    if (ended) {
      ApplyEvents();
      return Woke::Window;
    }
    // Otherwise the window's world said nothing the core is told of (pointer motion,
    // traffic that comes with a click ahead of its press), or a signal came (the loop's
    // top takes it): a turn woken for nothing would end in the wait for the next refresh,
    // and a press arriving then would wait for that too.
  }
}

// Waits while the window is inactive, answering repaints; false once it is closed (or
// never opened).
bool WaitUntilActive() {
  if (session == nullptr) return false;
  while (!session->closed && !Active()) {
    Sleep(backend::kForever);
    if (ServeRepaint()) session->news = true;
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

// Each read reports a key down while it is held or pressed since (see press_latch.h); a
// key newly reported down is news.
bool ReadKey(int code, const std::uint8_t (&held)[kKeyCount]) {
  const bool down = session->keys[code].Read(held[code] != 0, session->turn);
  if (down && session->reported_keys[code] == 0) session->news = true;
  session->reported_keys[code] = down ? 1 : 0;
  return down;
}

// The keys and buttons held now, or pressed and not read yet.
Held HeldNow() {
  Held now;
  std::uint8_t held[kKeyCount];
  backend::HeldKeys(held);
  for (int code = 0; code < kKeyCount; ++code)
    now.keys[code] = held[code] != 0 || session->keys[code].Pending(session->turn) ? 1 : 0;
  now.buttons = backend::HeldButtons();
  for (int i = 0; i < 3; ++i)
    if (session->buttons[i].Pending(session->turn)) now.buttons |= 1 << i;
  return now;
}

// Whether this message processing rests, and until when (nullopt: it does not). Called
// once in each.
std::optional<std::uint64_t> RestUntil() {
  // A turn with news, or one in which what is held changed, is followed by another: the
  // game may not be done with it (neither the title loop nor a match has a timer of its
  // own, so a turn that changes nothing rests until something happens).
  const Held held = HeldNow();
  const bool input_changed = !(held == session->held);
  session->held = held;
  session->quiet_turns = session->news || input_changed ? 0 : session->quiet_turns + 1;
  session->news = false;
  // With input held the game acts on it every turn (X held re-arms play, Z held starts a
  // match), and what one turn does in one loop may show only in the other's next turn
  // (X re-arms play after the match loop ended; Z then starts a match): two quiet turns
  // in a row, and the held input changes nothing any more.
  if (session->quiet_turns < (held.Any() ? 2 : 1)) return std::nullopt;
  // The front holds something the window does not show yet: until it is due.
  if (session->target == Screen::Front && !WindowShows(Screen::Front))
    return std::max(backend::NowMs(), session->front_due_ms);
  return backend::kForever;
}

// Text waits for the font while the search for it runs, the window handled meanwhile
// (repaints served): until the search answers or its time is up, the window is closed,
// or a key is pressed (the player goes on: this text and all that follows go without the
// font until it comes, which the sleep takes in when it does).
void WaitForFont() {
  session->font.Start();
  if (session->font_wait_over) return;
  const std::uint64_t presses = session->key_presses;
  while (session->font.Searching() && !session->closed) {
    if (session->key_presses != presses) {
      session->font_wait_over = true;
      return;
    }
    Sleep(backend::kForever);
    if (ServeRepaint()) session->news = true;
  }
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
// something was drawn into it); sleeps while the window is inactive. When a turn had no
// news (see RestUntil: with a key or button held, two turns in a row, and nothing held
// changed), it also rests until a window event, input, a signal, a change of the title
// picture's file or the font search's answer comes, or until the front is due when it
// holds something the window does not show yet; a repaint asked for meanwhile is served
// before it returns.
int ProcessMessages() {
  if (!PumpAndWait(true)) return -1;
  session->font.TakeIfDone();
  if (!ServeRepaint() && FrontDue()) ShowTarget(false);
  if (const std::optional<std::uint64_t> until = RestUntil()) {
    while (Sleep(*until) == Woke::Font) {
      // The font taken into use draws nothing yet: the rest goes on.
    }
    if (!WaitUntilActive()) return -1;
    ServeRepaint();
  }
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
  return ReadKey(code, held) ? 1 : 0;
}

void ReadKeyStates(std::uint8_t (&keys)[kKeyCount]) {
  std::memset(keys, 0, sizeof keys);
  if (!PumpAndWait()) return;
  std::uint8_t held[kKeyCount];
  backend::HeldKeys(held);
  for (int code = 0; code < kKeyCount; ++code) {
    keys[code] = ReadKey(code, held) ? 1 : 0;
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
  if ((bits & ~session->reported_buttons) != 0) session->news = true;  // newly down
  session->reported_buttons = bits;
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
    session->news = true;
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

// Cheap: the face takes the size when a line not drawn lately is drawn (text.cpp).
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
  WaitForFont();
  session->font.ReadyToDraw();
  if (const Mask* mask = text::Render(utf8)) {
    Target().Stamp(x, y, *mask, color);
    MarkDrawn();
  }
  session->font.SayNewProblem();
}

// Reads, checks and decodes the file (image.h), draws it and keeps it: per-pixel alpha
// when it has an alpha channel, else with transparent on exactly black pixels are
// skipped. A draw that could change nothing (the same one as last time, which changed
// nothing in a screen that holds the same since) is left out. -1 when the file is missing, not a
// regular file, too large or cannot be decoded. The file is watched (title_picture.h): it is read
// again only when it may have changed since (at the latest a front period after the change), and
// bytes equal to those last decoded are not decoded again.
int DrawImageFile(int x, int y, const char* path, bool transparent) {
  if (!WaitUntilActive()) return -1;
  if (path == nullptr) return -1;
  TitlePicture& picture = session->picture;
  if (!picture.Watches(path))
    picture.Watch(path, backend::NotifiedOfFiles() ? FileWatch::Way::Best : FileWatch::Way::Poll);
  picture.Look(backend::NowMs());
  picture.LoadIfDue(backend::NowMs());
  if (!picture.Loaded()) return -1;
  const Session::Steady now{session->target, Content(session->target), picture.Reads(), x, y,
                            transparent};
  const bool changed =
      session->picture_steady != now && picture.DrawInto(Target(), x, y, transparent);
  if (changed) session->news = true;
  MarkDrawn(changed);
  if (!changed) session->picture_steady = now;
  return 0;
}

// A frame the window shows already lets the next ProcessMessages rest.
void PresentBack() {
  if (!WaitUntilActive()) return;
  // The back is copied to the front; where the window shows the front, only the rows
  // that differ are copied, and they are the rows to send.
  bool same = false;
  if (WindowShows(Screen::Front)) {
    const RowBands differing = ChangedRows(session->front, Back());
    CopyRows(Back(), differing, session->front);
    Content(Screen::Front) = Content(Screen::Back);
    if (differing.empty()) session->window = Content(Screen::Front);  // shown already
    same = ShowScreen(Screen::Front, false, &differing);
  } else {
    if (Content(Screen::Front) != Content(Screen::Back)) session->front.pixels() = Back().pixels();
    Content(Screen::Front) = Content(Screen::Back);
    same = ShowScreen(Screen::Front, false);
  }
  // A frame the window shows already is no news: the next message processing may sleep
  // until something happens, instead of drawing it again every refresh.
  if (!same) session->news = true;
  backend::WaitForRefresh();
}

}  // namespace platform
