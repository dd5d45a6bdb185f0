// The platform core shared by every backend: the two screens and the draw target, the
// drawing calls, text, the title picture and the waits while the window is inactive.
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
  // The title picture is read every title turn; its buffers are kept to spare the
  // allocator, and a failure is logged when it starts or its reason changes.
  std::vector<std::uint8_t> file_bytes;
  Image picture;
  std::string last_image_failure;
};
std::unique_ptr<Session> session;  // null while the platform is not running

Surface& Target() {
  return session->target == Screen::Front ? session->front : session->back;
}

void ShowTarget() {
  backend::Show(Target());
  if (session->target == Screen::Front) session->front_shown_at = backend::NowMs();
}

void HandleRepaint() {
  if (backend::TakeRepaintRequest()) ShowTarget();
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
  const std::string font_problem = text::Init();
  if (!font_problem.empty()) {
    std::fprintf(stderr, "zembrow: %s\n", font_problem.c_str());
    log::Write(1, font_problem);
  }
  session->front_shown_at = backend::NowMs();
  log::Write(0, "window open, 640x480");
  return 0;
}

void Shutdown() {
  if (session == nullptr) return;
  text::Shutdown();
  backend::Close();
  session.reset();
  log::Write(0, "Zembrow shut down");
  log::Close();
}

int ProcessMessages() {
  if (!PumpAndWait(true)) return -1;
  if (backend::TakeRepaintRequest() ||
      (session->target == Screen::Front &&
       backend::NowMs() - session->front_shown_at >= kFrontRefreshMs))
    ShowTarget();
  return 0;
}

int KeyHeld(int code) {
  if (!PumpAndWait() || code < 0 || code >= kKeyCount) return 0;
  return backend::ReadKey(code) ? 1 : 0;
}

void ReadKeyStates(std::uint8_t (&keys)[kKeyCount]) {
  if (!PumpAndWait()) {
    std::memset(keys, 0, sizeof keys);
    return;
  }
  backend::ReadKeys(keys);
}

int MouseButtons() {
  return WaitUntilActive() ? backend::Buttons() : 0;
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
  if (before == Screen::Front && screen == Screen::Back) backend::Show(session->front);
}

Color MakeColor(int r, int g, int b) {
  // Unmasked on purpose: a component of 256 carries into the next field.
  return (static_cast<Color>(r) << 16) + (static_cast<Color>(g) << 8) + static_cast<Color>(b);
}

void ClearTarget() {
  if (WaitUntilActive()) Target().Clear();
}

void FillBox(int x1, int y1, int x2, int y2, Color color) {
  if (WaitUntilActive()) Target().FillBox(x1, y1, x2, y2, color);
}

void DrawLine(int x1, int y1, int x2, int y2, Color color) {
  if (WaitUntilActive()) Target().Line(x1, y1, x2, y2, color);
}

void FillCircle(int cx, int cy, int radius, Color color) {
  if (WaitUntilActive()) Target().Disc(cx, cy, radius, color);
}

void SetFontSize(int size) {
  text::SetSize(size);
}

void DrawText(int x, int y, Color color, const char* utf8) {
  if (!WaitUntilActive()) return;
  if (const Mask* mask = text::Render(utf8)) Target().Stamp(x, y, *mask, color);
}

int DrawImageFile(int x, int y, const char* path, bool transparent) {
  if (!WaitUntilActive()) return -1;
  std::string reason;
  if (!image::LoadFile(path, session->file_bytes, session->picture, reason)) {
    if (reason != session->last_image_failure) {
      log::Write(0, std::string("cannot load ") + path + ": " + reason);
      session->last_image_failure = reason;
    }
    return -1;
  }
  session->last_image_failure.clear();
  Target().Blit(x, y, session->picture, transparent);
  return 0;
}

void PresentBack() {
  if (!WaitUntilActive()) return;
  session->front.pixels() = session->back.pixels();
  backend::Show(session->front);
  backend::WaitForRefresh();
}

}  // namespace platform
