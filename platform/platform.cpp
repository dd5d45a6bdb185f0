// The platform core shared by every backend: the two screens and the draw target, the
// drawing calls, text, the title picture and the waits while the window is inactive.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/backend.h"
#include "platform/image.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "platform/surface.h"
#include "platform/text.h"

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
  Surface front{kWidth, kHeight};
  Surface back{kWidth, kHeight};
  Screen target = Screen::Front;
  std::uint64_t front_shown_at = 0;
  bool front_ever_shown = false;
  bool front_drawn = false;  // drawn into since Init: its first show is due at once
  // What the window shows, so that showing the same pixels again uploads nothing.
  Surface shown{kWidth, kHeight};
  bool shown_valid = false;
  bool front_is_shown = false;  // the front equals what is shown and was not drawn into since
  // A clear is done when the screen is next used, and not at all when a box covering the
  // whole screen comes first (as in every match frame).
  bool clear_owed[2] = {false, false};
  // Since the last message processing: something presented or shown outside it, or a key
  // or button read as held. Either keeps the next message processing from resting.
  bool busy = true;
  // The title picture is read every title turn; its buffers are kept to spare the
  // allocator, and a failure is logged when it starts or its reason changes. The bytes
  // of the last successful decode are kept too: the same bytes are not decoded again.
  std::vector<std::uint8_t> file_bytes;
  std::vector<std::uint8_t> decoded_bytes;
  Image picture;
  std::string last_image_failure;
  // The fonts load on a thread of their own; text waits for it only when drawn first.
  bool text_joined = false;
  int font_size = 0;  // 0: never set
};
std::unique_ptr<Session> session;  // null while the platform is not running

// A screen, with a clear still owed to it done now.
Surface& Pixels(Screen screen) {
  const int i = screen == Screen::Front ? 0 : 1;
  Surface& s = i == 0 ? session->front : session->back;
  if (session->clear_owed[i]) {
    s.Clear();
    session->clear_owed[i] = false;
  }
  return s;
}

Surface& Target() {
  return Pixels(session->target);
}

// Uploads the pixels unless the window shows exactly them already; a repaint forces it.
void Show(const Surface& pixels, bool repaint) {
  const bool same = !repaint && session->shown_valid && session->shown.pixels() == pixels.pixels();
  session->front_is_shown = false;
  if (!backend::Show(pixels, !same)) {
    session->shown_valid = false;
    return;
  }
  if (!same) session->shown.pixels() = pixels.pixels();
  session->shown_valid = true;
  session->front_is_shown = &pixels == &session->front;
}

void ShowTarget(bool repaint) {
  Show(Target(), repaint);
  if (session->target == Screen::Front) {
    session->front_shown_at = backend::NowMs();
    session->front_ever_shown = true;
  }
}

void HandleRepaint() {
  if (backend::TakeRepaintRequest()) {
    ShowTarget(true);
    session->busy = true;
  }
}

// While the front is the target it is shown about every 32 ms, and the first time as
// soon as something has been drawn into it.
bool FrontDue() {
  return session->target == Screen::Front &&
         ((!session->front_ever_shown && session->front_drawn) ||
          backend::NowMs() - session->front_shown_at >= kFrontRefreshMs);
}

void MarkDrawn() {
  if (session->target != Screen::Front) return;
  session->front_drawn = true;
  session->front_is_shown = false;
}

void JoinText() {
  if (session->text_joined) return;
  session->text_joined = true;
  const std::string font_problem = text::Join();
  if (!font_problem.empty()) {
    std::fprintf(stderr, "zembrow: %s\n", font_problem.c_str());
    log::Write(1, font_problem);
  }
}

// Waits while the window is inactive; false once it is closed (or never opened).
bool WaitUntilActive() {
  if (session == nullptr) return false;
  while (!backend::Closed() && !backend::Active()) {
    backend::WaitForEvents();
    HandleRepaint();
  }
  return !backend::Closed();
}

// Pending messages first, then the wait; false once the window is closed.
bool PumpAndWait(bool end_of_turn = false) {
  if (session == nullptr) return false;
  backend::Pump(end_of_turn);
  return WaitUntilActive();
}

void NoteHeld(const std::uint8_t (&keys)[kKeyCount]) {
  for (std::uint8_t k : keys)
    if (k != 0) {
      session->busy = true;
      return;
    }
}

}  // namespace

void SetWindowTitle(const char* title) {
  settings.title = title != nullptr ? title : "";
}
void ChangeWindowMode(bool windowed) {
  settings.windowed = windowed;
}

int Init() {
  if (session != nullptr) return 0;
  if (backend::ClaimInstance() != 0) return -1;
  log::Open("Log.txt");
  log::Write(0, "Zembrow " ZEMBROW_VERSION " starting");
  if (backend::Open({settings.title.c_str(), settings.windowed}) != 0) {
    backend::Close();  // gives back the one-copy lock and whatever Open had started
    log::Write(0, "start-up failed");
    log::Close();
    return -1;
  }
  session = std::make_unique<Session>();
  // Finding the font takes long: it goes on while the first title turns are drawn. Not
  // earlier: opening the window may fork (SDL's D-Bus start-up launches a helper), and a
  // child forked while another thread holds the allocator's lock can hang before its
  // exec, keeping the one-copy lock it shares with us.
  text::Start();
  image::Init();
  session->front_shown_at = backend::NowMs();
  log::Write(0, "window open, 640x480");
  return 0;
}

void Shutdown() {
  if (session == nullptr) return;
  JoinText();
  text::Shutdown();
  image::Quit();
  backend::Close();
  session.reset();
  log::Write(0, "Zembrow shut down");
  log::Close();
}

int ProcessMessages() {
  if (!PumpAndWait(true)) return -1;
  if (!session->text_joined && text::Ready()) JoinText();
  if (backend::TakeRepaintRequest())
    ShowTarget(true);
  else if (FrontDue())
    ShowTarget(false);
  // A turn that presented or showed nothing, with no key or button held, rests until an
  // event comes or the front is due again: the title loop has no timer of its own.
  if (!session->busy && !backend::AnyInputHeld()) {
    const std::uint64_t now = backend::NowMs();
    const std::uint64_t due = session->front_shown_at + kFrontRefreshMs;
    backend::Rest(session->target == Screen::Front && due > now ? due
                  : session->target == Screen::Front            ? now
                                                                : now + kFrontRefreshMs);
    if (!WaitUntilActive()) return -1;
    if (backend::TakeRepaintRequest()) ShowTarget(true);
  }
  session->busy = false;
  return 0;
}

int KeyHeld(int code) {
  if (!PumpAndWait() || code < 0 || code >= kKeyCount) return 0;
  const bool held = backend::ReadKey(code);
  if (held) session->busy = true;
  return held ? 1 : 0;
}

void ReadKeyStates(std::uint8_t (&keys)[kKeyCount]) {
  if (!PumpAndWait()) {
    std::memset(keys, 0, sizeof keys);
    return;
  }
  backend::ReadKeys(keys);
  NoteHeld(keys);
}

int MouseButtons() {
  if (!WaitUntilActive()) return 0;
  const int buttons = backend::Buttons();
  if (buttons != 0) session->busy = true;
  return buttons;
}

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
    Show(Pixels(Screen::Front), false);
    session->busy = true;
  }
}

Color MakeColor(int r, int g, int b) {
  // Unmasked on purpose: a component of 256 carries into the next field.
  return (static_cast<Color>(r) << 16) + (static_cast<Color>(g) << 8) + static_cast<Color>(b);
}

void ClearTarget() {
  if (!WaitUntilActive()) return;
  session->clear_owed[session->target == Screen::Front ? 0 : 1] = true;
  MarkDrawn();
}

void FillBox(int x1, int y1, int x2, int y2, Color color) {
  if (!WaitUntilActive()) return;
  if (std::min(x1, x2) <= 0 && std::min(y1, y2) <= 0 && std::max(x1, x2) >= kWidth &&
      std::max(y1, y2) >= kHeight)
    session->clear_owed[session->target == Screen::Front ? 0 : 1] = false;  // all covered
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

void SetFontSize(int size) {
  // Kept here until the text is drawn: the loading thread owns the text state till then.
  if (session != nullptr) session->font_size = size;
}

void DrawText(int x, int y, Color color, const char* utf8) {
  if (!WaitUntilActive()) return;
  JoinText();
  if (session->font_size != 0) text::SetSize(session->font_size);
  if (const Mask* mask = text::Render(utf8)) {
    Target().Stamp(x, y, *mask, color);
    MarkDrawn();
  }
}

int DrawImageFile(int x, int y, const char* path, bool transparent) {
  if (!WaitUntilActive()) return -1;
  std::string reason;
  if (!image::LoadFile(path, session->file_bytes, session->picture, reason,
                       &session->decoded_bytes)) {
    if (reason != session->last_image_failure) {
      log::Write(0, std::string("cannot load ") + path + ": " + reason);
      session->last_image_failure = reason;
    }
    return -1;
  }
  session->last_image_failure.clear();
  Target().Blit(x, y, session->picture, transparent);
  MarkDrawn();
  return 0;
}

void PresentBack() {
  if (!WaitUntilActive()) return;
  Surface& front = Pixels(Screen::Front);
  const Surface& back = Pixels(Screen::Back);
  if (session->front_is_shown && back.pixels() == front.pixels()) {
    backend::Show(front, false);  // the same frame again: nothing to copy or send
  } else {
    front.pixels() = back.pixels();
    Show(front, false);
  }
  session->busy = true;
  backend::WaitForRefresh();
}

}  // namespace platform
