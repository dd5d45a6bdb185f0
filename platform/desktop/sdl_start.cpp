#include "platform/desktop/sdl_start.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/backend.h"
#include "platform/system/log.h"
#include "platform/system/signals.h"

namespace platform::sdl {

namespace {

// What the start has to say before the log is open (the log opens once the one-copy
// claim is won, after the video driver connected): held, then written by WriteHeldLog.
std::mutex held_guard;
bool holding = true;
std::vector<std::string> held;

void Note(const std::string& line) {
  {
    const std::lock_guard<std::mutex> lock(held_guard);
    if (holding) {
      held.push_back(line);
      return;
    }
  }
  log::Write(1, line);
}

// SDL's own messages (a driver's complaint as the display goes away, say) go to the log
// beside ours, not to the player's terminal, where only our own lines belong.
void LogFromSdl(void*, int, SDL_LogPriority priority, const char* message) {
  static constexpr const char* kNames[] = {"",        "verbose", "debug",   "info",
                                           "warning", "error",   "critical"};
  const int p = static_cast<int>(priority);
  const char* name = p > 0 && p < 7 ? kNames[p] : "";
  Note(std::string("SDL ") + name + ": " + message);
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
  Note(line);
}

void SetHints() {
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
  // Wayland needs XDG_RUNTIME_DIR as an absolute path; an unset, empty or relative one
  // only makes its client library write a complaint of its own to the player's terminal
  // (SDL3 under sdl2-compat tries Wayland even where no compositor is named).
  // (SDL_VIDEODRIVER, when set, still wins over this.)
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  // SIGTERM, SIGINT and SIGHUP end the game as a window close does; SDL's own handlers
  // stay off so that one module owns all three.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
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

}  // namespace

std::optional<std::string> StartVideo() {
  {
    const std::lock_guard<std::mutex> lock(held_guard);
    holding = true;
    held.clear();
  }
  SDL_LogSetOutputFunction(LogFromSdl, nullptr);
  LogSdlVersions();
  SetHints();
  if (const std::string problem = signals::StartProblem(); !problem.empty()) Note(problem);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    Note(std::string("SDL: ") + SDL_GetError());
    return backend::kNoDisplay;
  }
  if (!VisibleDriver(SDL_GetCurrentVideoDriver())) return backend::kNoDisplay;
  return std::nullopt;
}

void WriteHeldLog() {
  std::vector<std::string> lines;
  {
    const std::lock_guard<std::mutex> lock(held_guard);
    holding = false;
    lines.swap(held);
  }
  for (const std::string& line : lines) log::Write(1, line);
}

void NoteLibraryWords(const std::string& words) {
  size_t from = 0;
  while (from < words.size()) {
    size_t end = words.find('\n', from);
    if (end == std::string::npos) end = words.size();
    if (end > from) Note("stderr: " + words.substr(from, end - from));
    from = end + 1;
  }
}

bool DriverIs(const char* name) {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && std::strcmp(driver, name) == 0;
}

SDL_Window* MakeWindow(const char* title, bool windowed, int k, std::string& error) {
  const Uint32 flags =
      SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI | (windowed ? 0 : SDL_WINDOW_FULLSCREEN);
  SDL_Window* window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED_DISPLAY(0),
                                        SDL_WINDOWPOS_CENTERED_DISPLAY(0), 640 * k, 480 * k, flags);
  if (window == nullptr) error = SDL_GetError();
  return window;
}

long long RefreshNs(SDL_Window* window) {
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window);
  if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0)
    return 1000000000LL / mode.refresh_rate;
  return 1000000000LL / 60;
}

}  // namespace platform::sdl
