// The real backend: an SDL window showing the finished surface (see present.h), paced
// by a timer at the display's refresh rate.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <link.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/backend.h"
#include "platform/desktop/bring_forward.h"
#include "platform/desktop/keymap.h"
#include "platform/desktop/present.h"
#include "platform/desktop/scale.h"
#include "platform/desktop/wayland_connection.h"
#include "platform/desktop/x11_show.h"
#include "platform/system/fd_wait.h"
#include "platform/system/handover.h"
#include "platform/system/instance_lock.h"
#include "platform/system/log.h"
#include "platform/system/signals.h"

namespace platform::backend {

namespace {

// Lives from Open to Close.
struct Window {
  SDL_Window* window = nullptr;
  Uint32 id = 0;
  long long refresh_ns = 1000000000LL / 60;
  Display* x11 = nullptr;  // the X connection, to sleep on
  int x11_fd = -1;
  void* wayland = nullptr;  // the Wayland connection (wl_display), to sleep on
  bool native_wayland = false;
  double fitted_scale = 0;  // the compositor scale the window's size was chosen for
  timespec next_refresh{};
} win;

constexpr Uint8 kSdlButtons[3] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE};

// Held for the whole run; the kernel drops it when the process ends, however it ends.
InstanceLock instance_lock;

// Signals are taken from before main, so that every thread made after, SDL's included,
// blocks them and one thread of our own receives them (see signals.h).
[[maybe_unused]] const bool signals_taken = (signals::Start(), true);

// The class SDL gives our window on X (the program's name), which the menu entry's
// StartupWMClass also names.
constexpr char kWindowClass[] = "zembrow";

// SDL's own messages (a driver's complaint as the display goes away, say) go to the log
// beside ours, not to the player's terminal, where only our own lines belong.
void LogFromSdl(void*, int, SDL_LogPriority priority, const char* message) {
  static constexpr const char* kNames[] = {"",        "verbose", "debug",   "info",
                                           "warning", "error",   "critical"};
  const int p = static_cast<int>(priority);
  const char* name = p > 0 && p < 7 ? kNames[p] : "";
  log::Write(1, std::string("SDL ") + name + ": " + message);
}

std::string VersionText(int major, int minor, int patch) {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// The file a loaded library was read from, links resolved ("" when unknown).
std::string LibraryFile(void* handle) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
    return "";
  char path[PATH_MAX];
  return ::realpath(map->l_name, path) != nullptr ? path : map->l_name;
}

// Which SDL the game was built with and which it runs on, with the library's file; where
// that is SDL2's API over SDL3 (sdl2-compat), also the SDL3 underneath, whose version the
// SDL2 API does not tell (it gives sdl2-compat's own).
void LogSdlVersions() {
  SDL_version built, running;
  SDL_VERSION(&built);
  SDL_GetVersion(&running);
  std::string line = "SDL " + VersionText(built.major, built.minor, built.patch) +
                     " at build time, " + VersionText(running.major, running.minor, running.patch) +
                     " at run time";
  if (void* sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD)) {
    line += " (" + LibraryFile(sdl2) + ")";
    dlclose(sdl2);
  }
  if (void* sdl3 = dlopen("libSDL3.so.0", RTLD_LAZY | RTLD_NOLOAD)) {
    // SDL3's SDL_GetVersion returns major * 1000000 + minor * 1000 + patch.
    using GetVersion = int (*)();
    if (auto get = reinterpret_cast<GetVersion>(dlsym(sdl3, "SDL_GetVersion"))) {
      const int v = get();
      line += ", over SDL " + VersionText(v / 1000000, v / 1000 % 1000, v % 1000);
    }
    line += " (" + LibraryFile(sdl3) + ")";
    dlclose(sdl3);
  }
  log::Write(1, line);
}

// Where the running copy listens for a second one (beside the lock file).
std::string handover_path;

// Xlib calls this when the connection to the X server breaks (the server ended, the
// network went away). Such a handler must not return: the connection cannot be used
// again, and on return Xlib ends the process itself with only its own message. So this
// is the one place where the platform ends the process instead of handing the end back
// to main: the player's line on stderr and in the log, the lock given back, status 1.
// _exit, not exit: nothing that could still reach the dead connection runs. A broken
// Wayland connection ends the same way (see Pump).
[[noreturn]] void LostDisplay() {
  log::Say(kLostDisplay);
  if (wayland::ListenFd() >= 0) ::unlink(handover_path.c_str());
  instance_lock.Release();
  ::_exit(1);
}

int OnLostDisplay(Display*) {
  LostDisplay();
}

// An X error is about one request, not the connection: when the display goes away (an
// XWayland server ending with its compositor) requests about our own window fail first.
// Xlib's default handler would print the error and end the process with no word in the
// log; the end, if it comes, comes through OnLostDisplay. Noted in the log, a few times.
int OnXError(Display*, XErrorEvent* error) {
  static int noted = 0;
  if (noted < 5) {
    ++noted;
    log::Write(1, "X error " + std::to_string(error->error_code) + " on request " +
                      std::to_string(error->request_code) + "." +
                      std::to_string(error->minor_code));
  }
  return 0;
}

// Drivers that put a window in front of a person. SDL falls back to an invisible
// "offscreen" driver by itself when there is no display, which would let the game run
// on with nobody able to see it; a driver the user names explicitly is taken as asked.
bool VisibleDriver(const char* driver) {
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (asked != nullptr && asked[0] != '\0') return true;
  return driver != nullptr &&
         (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
}

// Letter keys go by what the current layout types on them; asked again whenever SDL
// reports that the layout changed.
void FollowLayout() {
  Layout layout{};
  for (int sc = 0; sc < kScanCodeCount; ++sc)
    layout[sc] = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(sc));
  UseLayout(layout);
}

// Declares w x h logical pixels as both the least and the greatest size of the window, on
// native Wayland: SDL 2.26 declares a fixed size only when libdecor draws the title bar,
// so where the compositor draws it (sway, KWin) the window could be tiled, stretched or
// maximised. Equal bounds make tiling compositors float it. The bounds are moved in an
// order that never has the least above the greatest, which SDL would refuse.
void HoldSize(int w, int h) {
  int max_w = 0, max_h = 0;
  SDL_GetWindowMaximumSize(win.window, &max_w, &max_h);
  if (max_w == 0 || (w >= max_w && h >= max_h)) {
    SDL_SetWindowMaximumSize(win.window, w, h);
    SDL_SetWindowMinimumSize(win.window, w, h);
  } else {
    SDL_SetWindowMinimumSize(win.window, w, h);
    SDL_SetWindowMaximumSize(win.window, w, h);
  }
}

// On native Wayland, the window's logical size for the compositor's scale s (device pixels
// per logical one, as SDL sized the drawable): 640 x 480 at a whole scale; at a
// fractional one, the size whose device pixels hold the picture at the whole scale k
// nearest its logical size (853 x 640 at 1.5, where k is 2), so that every game pixel is
// k x k device pixels, never resampled, with no border inside the window. Done again when
// the scale changes (the window moved to another output); a size forced on the window at
// the same scale is left alone (it is the compositor's, and asking again would not help).
void FitToScale() {
  if (!win.native_wayland) return;
  int w = 0, h = 0, device_w = 0, device_h = 0;
  SDL_GetWindowSize(win.window, &w, &h);
  SDL_GetWindowSizeInPixels(win.window, &device_w, &device_h);
  if (w <= 0 || h <= 0 || device_w <= 0 || device_h <= 0) return;
  const double s = static_cast<double>(device_w) / w;
  if (win.fitted_scale > 0 && std::fabs(s - win.fitted_scale) < 0.01) return;
  win.fitted_scale = s;
  const int k = scale::ForCompositorScale(s);
  int want_w = 0, want_h = 0;
  scale::LogicalSize(s, k, want_w, want_h);
  char line[160];
  std::snprintf(line, sizeof line,
                "compositor scale %.3f: window %dx%d logical pixels, each game pixel %dx%d", s,
                want_w, want_h, k, k);
  log::Write(1, line);
  if (want_w != w || want_h != h) SDL_SetWindowSize(win.window, want_w, want_h);
  HoldSize(want_w, want_h);
}

void Report(Event::Kind kind, int code = 0) {
  Deliver(Event{kind, code});
}

void Handle(const SDL_Event& e) {
  using Kind = Event::Kind;
  switch (e.type) {
    case SDL_QUIT:
      Report(Kind::Close);
      break;
    case SDL_KEYMAPCHANGED:
      FollowLayout();
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // Auto-repeat adds nothing to a key already held.
      if (e.key.windowID != win.id || e.key.repeat != 0) break;
      const int code = PcKeyCode(e.key.keysym.scancode);
      if (code != 0) Report(e.type == SDL_KEYDOWN ? Kind::KeyDown : Kind::KeyUp, code);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.windowID != win.id) break;
      for (int i = 0; i < 3; ++i) {
        if (e.button.button == kSdlButtons[i])
          Report(e.type == SDL_MOUSEBUTTONDOWN ? Kind::ButtonDown : Kind::ButtonUp, i);
      }
      break;
    case SDL_WINDOWEVENT:
      if (e.window.windowID != win.id) break;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          Report(Kind::Close);
          break;
        // Natively, where libdecor draws the title bar, it draws it again as active or
        // inactive, and what it draws shows only with the window's next frame: the
        // frame is sent again (a game at rest would leave the title bar out, as weston
        // did, until something else was drawn).
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          Report(Kind::FocusGained);
          if (win.native_wayland) Report(Kind::Repaint);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          Report(Kind::FocusLost);
          if (win.native_wayland) Report(Kind::Repaint);
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
          Report(Kind::Minimised);
          break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
          Report(Kind::Restored);
          Report(Kind::Repaint);
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          FitToScale();
          Report(Kind::Repaint);
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          Report(Kind::Repaint);
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
}

// The few calls of the Wayland client library that sleeping on its connection needs,
// from the copy SDL has loaded (none when SDL runs on X: then nothing here is used).
struct WaylandCalls {
  int (*prepare_read)(void*) = nullptr;
  int (*flush)(void*) = nullptr;
  int (*get_fd)(void*) = nullptr;
  void (*cancel_read)(void*) = nullptr;
} wl;

bool FindWaylandCalls() {
  void* lib = ::dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (lib == nullptr) return false;
  wl.prepare_read = reinterpret_cast<int (*)(void*)>(::dlsym(lib, "wl_display_prepare_read"));
  wl.flush = reinterpret_cast<int (*)(void*)>(::dlsym(lib, "wl_display_flush"));
  wl.get_fd = reinterpret_cast<int (*)(void*)>(::dlsym(lib, "wl_display_get_fd"));
  wl.cancel_read = reinterpret_cast<void (*)(void*)>(::dlsym(lib, "wl_display_cancel_read"));
  ::dlclose(lib);  // SDL keeps it loaded
  return wl.prepare_read && wl.flush && wl.get_fd && wl.cancel_read;
}

// On native Wayland: notes the connection, for Wait to sleep on.
void SetUpWaylandWindow(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return;
  if (FindWaylandCalls()) win.wayland = info.info.wl.display;
}

// On X11: notes the display connection (Wait sleeps on it), and refuses
// maximise. SDL marks a fixed-size window as not resizable, but a window manager may
// still offer to maximise it; Motif hints say plainly which functions and decorations we
// want: move, minimise and close; title, border, menu and the minimise button.
void SetUpX11Window(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  win.x11 = info.info.x11.display;
  win.x11_fd = ConnectionNumber(info.info.x11.display);
  struct {
    unsigned long flags, functions, decorations;
    long input_mode;
    unsigned long status;
  } hints = {1 | 2, 4 | 8 | 32, 2 | 8 | 16 | 32, 0, 0};
  Display* display = info.info.x11.display;
  const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(display, info.info.x11.window, motif, motif, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&hints), 5);
  XFlush(display);
}

// The scale an X11 desktop asks for (GDK_SCALE, else Xft.dpi), fitted to the primary
// display's usable area.
int X11Scale() {
  std::string dpi;
  if (Display* display = XOpenDisplay(nullptr)) {
    dpi = scale::XftDpi(XResourceManagerString(display));
    XCloseDisplay(display);
  }
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{};
  return scale::FromDesktop(std::getenv("GDK_SCALE"), dpi.c_str(), usable.w, usable.h);
}

void AddNs(timespec& t, long long ns) {
  ns += t.tv_nsec;
  t.tv_sec += static_cast<time_t>(ns / 1000000000LL);
  t.tv_nsec = static_cast<long>(ns % 1000000000LL);
}

long long DiffNs(const timespec& a, const timespec& b) {
  return (static_cast<long long>(a.tv_sec) - b.tv_sec) * 1000000000LL + (a.tv_nsec - b.tv_nsec);
}

}  // namespace

Claim ClaimInstance() {
  std::string error;
  const std::string display =
      InstanceLock::DisplayName(std::getenv("SDL_VIDEODRIVER"), std::getenv("DISPLAY"),
                                std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR"));
  const InstanceLock::Result claim = instance_lock.Acquire("zembrow", display, error);
  // Beside the lock, wherever it was found: in the lock's own private folder.
  handover_path.clear();
  if (!instance_lock.folder().empty())
    handover_path = handover::SocketPath(instance_lock.folder(), display);
  switch (claim) {
    case InstanceLock::Result::Acquired:
      signals::Begin(instance_lock.fd());
      return {};
    case InstanceLock::Result::HeldElsewhere: {
      signals::Refused();  // it ends with its refusal, whatever comes meanwhile
      // The player most likely wants to see the game: its window comes forward instead,
      // through the running copy itself on native Wayland, else through the X server.
      const char* token = std::getenv("XDG_ACTIVATION_TOKEN");
      if (handover_path.empty() || !handover::Send(handover_path, token ? token : ""))
        BringForward(instance_lock.HolderPid(), kWindowClass);
      return {kAnotherCopyRunning, ""};
    }
    case InstanceLock::Result::Failed:
      // Cannot tell whether another copy runs; better to play than to refuse.
      signals::Begin(-1);
      return {"", "one-copy check unavailable: " + error};
  }
  return {};
}

std::optional<std::string> Open(const WindowSettings& settings) {
  win = Window{};
  SDL_LogSetOutputFunction(LogFromSdl, nullptr);
  LogSdlVersions();
  // The plain window surface, not a software-emulated GL upload: far cheaper per frame.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // SDL2's API over SDL3 (sdl2-compat) would otherwise make a window as large on the screen
  // as on a display of scale 1, in fewer device pixels (SDL3 scales to the display by
  // default). A hint of normal priority does not hold under sdl2-compat, so ours overrides;
  // SDL2 knows no such hint and gives the window k times its device pixels at scale k, as
  // the scale code expects.
  SDL_SetHintWithPriority("SDL_VIDEO_WAYLAND_SCALE_TO_DISPLAY", "0", SDL_HINT_OVERRIDE);
  // Wayland needs XDG_RUNTIME_DIR; without it its client library only adds a second line
  // to the "no display" message. (SDL_VIDEODRIVER, when set, still wins over this.)
  if (std::getenv("XDG_RUNTIME_DIR") == nullptr) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  // SIGTERM, SIGINT and SIGHUP end the game as a window close does (Pump); SDL's own
  // handlers stay off so that one module owns all three.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (const std::string problem = signals::StartProblem(); !problem.empty()) log::Write(1, problem);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    log::Write(1, std::string("SDL: ") + SDL_GetError());
    return kNoDisplay;
  }
  XSetIOErrorHandler(OnLostDisplay);
  XSetErrorHandler(OnXError);
  if (!VisibleDriver(SDL_GetCurrentVideoDriver())) return kNoDisplay;
  // X11 sizes windows in device pixels: the window is k times the picture. Wayland sizes
  // them in logical pixels and gives the window k times as many device pixels by itself.
  const bool x11 = std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0;
  const int k = x11 && settings.windowed ? X11Scale() : 1;
  const Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI |
                       (settings.windowed ? 0 : SDL_WINDOW_FULLSCREEN);
  win.window = SDL_CreateWindow(settings.title, SDL_WINDOWPOS_CENTERED_DISPLAY(0),
                                SDL_WINDOWPOS_CENTERED_DISPLAY(0), 640 * k, 480 * k, flags);
  if (win.window == nullptr) return std::string("cannot open the window: ") + SDL_GetError();
  win.id = SDL_GetWindowID(win.window);
  FollowLayout();
  SetUpX11Window(win.window);
  SetUpWaylandWindow(win.window);
  win.native_wayland = std::strcmp(SDL_GetCurrentVideoDriver(), "wayland") == 0;
  // Sized before it shows (a compositor may keep the size it first saw) and before the
  // renderer starts: the GL driver takes the size of its first buffer then, and a frame
  // drawn into a buffer of the old size after a resize shows cut until the next frame.
  FitToScale();
  // The window surface is the cheaper path on X11; the other drivers (Wayland has no
  // plain window surface) show frames through a renderer.
  std::string how, why;
  if (!present::Start(win.window, x11 ? present::Path::kWindowSurface : present::Path::kRenderer,
                      how, why))
    return "cannot show the window: " + why;
  log::Write(1, "frames through the " + how);
  ShowWindow(win.window);  // false: a signal came first, and Pump closes the window
  int w = 0, h = 0;
  SDL_GetWindowSize(win.window, &w, &h);
  if (win.native_wayland) HoldSize(w, h);  // SDL can declare it only once shown
  if (wayland::Attach(win.window)) {
    if (!handover_path.empty() && !wayland::Listen(handover_path))
      log::Write(1,
                 "a second copy cannot bring this one forward: cannot listen at " + handover_path);
    // A launcher's token for this start brings the new window forward; it is used once.
    if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN")) {
      wayland::Activate(handover::PlausibleToken(token) ? token : "");
      ::unsetenv("XDG_ACTIVATION_TOKEN");
    }
  }
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(win.window);
  if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0)
    win.refresh_ns = 1000000000LL / mode.refresh_rate;
  clock_gettime(CLOCK_MONOTONIC, &win.next_refresh);
  log::Write(1, std::string("video driver ") + SDL_GetCurrentVideoDriver() + ", refresh " +
                    std::to_string(1000000000LL / win.refresh_ns) + " Hz");
  return std::nullopt;
}

void Close() {
  wayland::Detach();
  present::Stop();
  if (win.window != nullptr) SDL_DestroyWindow(win.window);
  win = Window{};
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
  signals::End();  // before the lock goes: the watchdog may still give it back
  instance_lock.Release();
}

namespace {

// Everything the window's world has to say, handed to the core.
void DeliverAll() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) Handle(e);
  // SDL reports a broken Wayland connection as a quit: it is a lost display instead.
  if (wayland::Lost()) LostDisplay();
  wayland::Serve();
  if (signals::EndAsked()) Report(Event::Kind::Close);
}

}  // namespace

void Pump() {
  DeliverAll();
}

void EndTurn() {}

void Wait(std::uint64_t until_ms, int extra_fd) {
  // Sleeps on the display connection itself. SDL_WaitEventTimeout would wake itself by
  // sending an X event to our window, and when the window manager closes the window in
  // that moment the request can reach a window already gone: Xlib's default handler then
  // ends the process with status 1 instead of our orderly 0. A signal ends the sleep too:
  // signals::WakeFd() turns readable.
  // What comes that the core is not told of (pointer motion, property changes, traffic
  // that can come with a click ahead of its press) is taken in and the sleep goes on: a
  // turn woken for nothing would end in the wait for the next refresh, and a press
  // arriving then would wait for that too.
  for (;;) {
    DeliverAll();
    const std::uint64_t now = NowMs();
    if (EventsWaiting() || now >= until_ms || signals::EndAsked() || Readable(extra_fd)) return;
    if (win.x11 != nullptr) {
      // Xlib may already hold events read off the connection: those end the sleep at once
      // (XPending also flushes what we sent).
      WaitOnFds({win.x11_fd, extra_fd, signals::WakeFd(), wayland::ListenFd()},
                PollTimeout(now, until_ms), [] { return XPending(win.x11) > 0; });
    } else if (win.wayland != nullptr) {
      // The same on Wayland: events already read off the connection wait in its queue,
      // and then it refuses to prepare a read (SDL dispatches them as the loop goes
      // round); what we sent goes out before the sleep.
      if (wl.prepare_read(win.wayland) != 0) continue;
      wl.flush(win.wayland);
      WaitOnFds({wl.get_fd(win.wayland), extra_fd, signals::WakeFd(), wayland::ListenFd()},
                PollTimeout(now, until_ms), nullptr);
      wl.cancel_read(win.wayland);  // SDL reads what came
    } else {
      // Without a connection to sleep on: short naps.
      const std::uint64_t nap = until_ms - now < 5 ? until_ms - now : 5;
      WaitOnFds({extra_fd, signals::WakeFd(), wayland::ListenFd()}, static_cast<int>(nap), nullptr);
    }
  }
}

bool NotifiedOfFiles() {
  return true;
}

bool Show(const Surface& pixels, bool upload) {
  if (win.window == nullptr) return false;
  if (!upload) return true;
  return present::Show(pixels);
}

void WaitForRefresh() {
  // Absolute deadlines one refresh apart; a late frame starts a new cadence instead of
  // rushing to catch up.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  AddNs(win.next_refresh, win.refresh_ns);
  if (DiffNs(win.next_refresh, now) <= 0) {
    win.next_refresh = now;
    AddNs(win.next_refresh, win.refresh_ns);
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &win.next_refresh, nullptr) == EINTR) {
  }
}

std::uint64_t NowMs() {
  return SDL_GetTicks64();
}

void HeldKeys(std::uint8_t (&keys)[256]) {
  std::memset(keys, 0, sizeof keys);
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  for (int sc = 0; sc < count; ++sc)
    if (state[sc] && PcKeyCode(sc) != 0) keys[PcKeyCode(sc)] = 1;
}

int HeldButtons() {
  const Uint32 state = SDL_GetMouseState(nullptr, nullptr);
  int bits = 0;
  for (int i = 0; i < 3; ++i)
    if (state & SDL_BUTTON(kSdlButtons[i])) bits |= 1 << i;
  return bits;
}

void Pointer(int& x, int& y) {
  // SDL gives whole window units: device pixels on X11, logical ones on Wayland (each
  // s device pixels at compositor scale s). They go back through the device rectangle and
  // k the last frame was drawn with.
  int wx = 0, wy = 0, w = 0, h = 0, device_w = 0, device_h = 0;
  SDL_GetMouseState(&wx, &wy);
  SDL_GetWindowSize(win.window, &w, &h);
  present::DeviceSize(device_w, device_h);
  if (device_w <= 0 || device_h <= 0) SDL_GetWindowSizeInPixels(win.window, &device_w, &device_h);
  scale::PointerToGame(wx + 0.5, wy + 0.5, w, h, device_w, device_h, x, y);
}

void SetCursorVisible(bool visible) {
  SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace platform::backend
