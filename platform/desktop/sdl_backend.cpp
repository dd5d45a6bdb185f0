// The real backend: an SDL window showing the finished surface (see present.h), paced by
// a timer at the display's refresh rate. The parts talk to one world each (listed in
// docs/developing.md); here they are joined into backend.h.
#include <SDL.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>

#include "platform/backend.h"
#include "platform/desktop/claim.h"
#include "platform/desktop/pacing.h"
#include "platform/desktop/present.h"
#include "platform/desktop/scale.h"
#include "platform/desktop/sdl_events.h"
#include "platform/desktop/sdl_start.h"
#include "platform/desktop/wayland_connection.h"
#include "platform/desktop/wayland_decor_fonts.h"
#include "platform/desktop/wayland_decor_plugin.h"
#include "platform/desktop/wayland_size.h"
#include "platform/desktop/wayland_start.h"
#include "platform/desktop/x11_show.h"
#include "platform/desktop/x11_window.h"
#include "platform/system/fd_wait.h"
#include "platform/system/log.h"
#include "platform/system/std_streams.h"

namespace platform::backend {

namespace {

// Lives from Open to Close.
struct Window {
  sdl::Watched watched;
  long long refresh_ns = 1000000000LL / 60;
  std::int64_t next_refresh_ns = 0;  // the last frame's deadline, on the monotonic clock
} win;

// Why SDL's video could not start, from ClaimInstance to Open, which says it.
std::optional<std::string> video_refusal;

std::int64_t MonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Xlib calls its IO error handler when the connection to the X server breaks, and SDL
// reports a broken Wayland connection as a quit: either way the connection cannot be used
// again, so this is the one place where the platform ends the process instead of handing
// the end back to main: the player's line on stderr and in the log, the hand-over socket
// removed, the lock given back, status 1 (255, the log ending "start-up failed", before
// the window exists). _exit, not exit: nothing that could still reach the dead connection
// runs. Any thread may call it (the native start's watch does).
std::atomic<bool> window_made{false};
[[noreturn]] void EndOnLostDisplay() {
  // Once: the main thread and the native start's watch may both see the loss.
  static std::atomic<bool> ending{false};
  if (ending.exchange(true))
    for (;;) ::pause();
  log::Say(kLostDisplay);
  wayland_decor_plugin::RemoveNow();
  if (!window_made) log::Write(0, "start-up failed");
  if (wayland::ListenFd() >= 0) ::unlink(claim::HandoverPath().c_str());
  claim::ReleaseAtOnce();
  ::_exit(window_made ? 1 : 255);
}

// Everything the window's world has to say, handed to the core.
void DeliverAll() {
  sdl::DeliverEvents(win.watched);
  // SDL reports a broken Wayland connection as a quit: it is a lost display instead.
  if (wayland::Lost()) EndOnLostDisplay();
  wayland::Serve();
}

// A native start can fail inside libdecor, whose plugin then says so on stderr itself
// (libdecor 0.2 when the compositor goes away under its first requests): from the watch's
// start to the window shown, what libraries write there goes to the log, and the player's
// terminal has our own line alone.
void HoldLibraryWords() {
  if (wayland_start::Watching()) std_streams::HoldLibraryWords();
}
void LogLibraryWords() {
  sdl::NoteLibraryWords(std_streams::ReleaseLibraryWords());
}
// The start over (or given up): libdecor has its plugin, or none is wanted any more.
void EndStart() {
  wayland_start::Done();
  LogLibraryWords();
  wayland_decor_plugin::Forget();
}

// A start that fails because the compositor went away ends as a lost display does (SDL's
// own clean-up of such a start would crash).
std::string Refusal(std::string why) {
  if (wayland_start::Lost()) EndOnLostDisplay();
  LogLibraryWords();
  return why;
}

}  // namespace

Claim ClaimInstance() {
  // The lock is named after the display the video driver really connected to: the
  // driver is started first, without a window (and before the log, which a refused copy
  // leaves alone). A display lost from its first request on ends the start in order.
  x11::CatchErrors(EndOnLostDisplay);
  wayland_start::Watch(EndOnLostDisplay);
  HoldLibraryWords();
  if (wayland_start::Watching()) wayland_decor_plugin::PreferCairo();
  video_refusal = sdl::StartVideo();
  wayland_start::Started(!video_refusal && sdl::DriverIs("wayland"));
  // libdecor's title bar, where it draws one, needs fontconfig: read while the window is
  // made.
  if (!video_refusal && sdl::DriverIs("wayland")) wayland_decor_fonts::Warm();
  if (video_refusal) {
    claim::Skip();  // no display, nothing to claim: Open says so
    return {};
  }
  Claim claim = claim::Take(SDL_GetCurrentVideoDriver(), wayland_start::SocketPath());
  if (!claim.refusal.empty()) {
    EndStart();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
  }
  return claim;
}

std::optional<std::string> Open(const WindowSettings& settings) {
  win = Window{};
  wayland::ForgetScale();
  sdl::WriteHeldLog();
  if (video_refusal) {
    EndStart();
    return video_refusal;
  }
  // X11 sizes windows in device pixels: the window is k times the picture. Wayland sizes
  // them in logical pixels and gives the window k times as many device pixels by itself.
  const bool x11 = sdl::DriverIs("x11");
  const int k = x11 && settings.windowed ? x11::DesktopScale() : 1;
  std::string error;
  SDL_Window* window = sdl::MakeWindow(settings.title, settings.windowed, k, error);
  if (window == nullptr) return Refusal("cannot open the window: " + error);
  window_made = true;
  win.watched = {window, SDL_GetWindowID(window), sdl::DriverIs("wayland")};
  sdl::FollowLayout();
  x11::SetUpWindow(window);
  // Sized before it shows (a compositor may keep the size it first saw) and before the
  // renderer starts: the GL driver takes the size of its first buffer then, and a frame
  // drawn into a buffer of the old size after a resize shows cut until the next frame.
  if (win.watched.native_wayland) wayland::FitToScale(window);
  // The window's own pixels: its surface on X11, buffers of shared memory natively on
  // Wayland (no GL to load); other drivers show frames through a renderer.
  std::string how, why;
  if (!present::Start(window, present::Path::kWindowSurface, how, why))
    return Refusal("cannot show the window: " + why);
  log::Write(1, "frames through the " + how);
  ShowWindow(window);  // false: a signal came first, and Pump closes the window
  // The title bar is drawn: the fontconfig it waited for is done, or nearly; the font
  // search's child, forked later, finds no thread of ours inside fontconfig (nor an
  // environment changing under it).
  wayland_decor_fonts::Settle(500);
  EndStart();
  if (win.watched.native_wayland) wayland::HoldSize(window);  // SDL can declare it only once shown
  if (wayland::Attach(window)) wayland::Welcome(claim::HandoverPath());
  win.refresh_ns = sdl::RefreshNs(window);
  win.next_refresh_ns = MonotonicNs();
  log::Write(1, std::string("video driver ") + SDL_GetCurrentVideoDriver() + ", refresh " +
                    std::to_string(1000000000LL / win.refresh_ns) + " Hz");
  return std::nullopt;
}

void Close() {
  if (wayland_start::Lost()) EndOnLostDisplay();
  EndStart();
  wayland::Detach();
  x11::Detach();
  present::Stop();
  if (win.watched.window != nullptr) SDL_DestroyWindow(win.watched.window);
  win = Window{};
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
  claim::Release();
}

void Pump() {
  DeliverAll();
}

void EndTurn() {}

// The sleep is on the display connection itself. SDL_WaitEventTimeout would wake itself by
// sending an X event to our window, and when the window manager closes the window in that
// moment the request can reach a window already gone: Xlib's default handler then ends
// the process with status 1 instead of our orderly 0.
bool OfferSleep(WakeSet& set) {
  if (x11::Attached()) return x11::OfferSleep(set);
  return wayland::OfferSleep(set);
}

bool Sleep(WakeSet& set, std::uint64_t until_ms) {
  const std::uint64_t now = NowMs();
  // Without a connection to sleep on: short naps.
  if (!x11::Attached() && !wayland::Attached()) until_ms = std::min(until_ms, now + 5);
  set.Wait(PollTimeout(now, until_ms));
  wayland::EndSleep(set);
  DeliverAll();
  return EventsWaiting();
}

bool NotifiedOfFiles() {
  return true;
}

bool Show(const Surface& pixels, const RowBands& changed) {
  if (win.watched.window == nullptr) return false;
  if (changed.empty()) return true;
  return present::Show(pixels, changed);
}

void WaitForRefresh() {
  win.next_refresh_ns = pacing::NextDeadline(win.next_refresh_ns, MonotonicNs(), win.refresh_ns);
  const timespec deadline{static_cast<time_t>(win.next_refresh_ns / 1000000000LL),
                          static_cast<long>(win.next_refresh_ns % 1000000000LL)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

std::uint64_t NowMs() {
  return SDL_GetTicks64();
}

void HeldKeys(std::uint8_t (&keys)[256]) {
  sdl::HeldKeys(keys);
}

int HeldButtons() {
  return sdl::HeldButtons();
}

void Pointer(int& x, int& y) {
  // SDL gives whole window units: device pixels on X11, logical ones on Wayland (each
  // s device pixels at compositor scale s). They go back through the device rectangle and
  // k the last frame was drawn with.
  SDL_Window* window = win.watched.window;
  int wx = 0, wy = 0, w = 0, h = 0, device_w = 0, device_h = 0;
  SDL_GetMouseState(&wx, &wy);
  SDL_GetWindowSize(window, &w, &h);
  present::DeviceSize(device_w, device_h);
  if (device_w <= 0 || device_h <= 0) SDL_GetWindowSizeInPixels(window, &device_w, &device_h);
  scale::PointerToGame(wx + 0.5, wy + 0.5, w, h, device_w, device_h, x, y);
}

void SetCursorVisible(bool visible) {
  SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace platform::backend
