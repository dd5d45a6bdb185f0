// What showing a frame costs on each way of getting it into the window, side by side in
// one run: the window surface, the renderer SDL picks (GL where there is GL) and the
// software renderer. Per path: CPU per frame (this process, all threads, and the display
// servers named with --server-pid), CPU in an idle second (the window shows the same
// frame, the program pumps events every 32 ms as the title does at rest), and whether
// the X server holds exactly the frame afterwards. Medians of the rounds.
//   zembrow_present_bench [--scale K] [--frames N] [--rounds R] [--server-pid PID]...
// Runs on whatever SDL_VIDEODRIVER and display the environment gives (bench/
// present_figures.sh starts Xvfb, and weston nested on it for native Wayland).
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/perf/stats.h"
#include "platform/desktop/present.h"
#include "platform/draw/surface.h"

namespace {

// Nanoseconds on a CPU for every thread of the process: the scheduler's own count.
double CpuNs(const std::string& pid) {
  double total = 0;
  const std::string tasks = "/proc/" + pid + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return 0;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
    double ns = 0;
    if (in >> ns) total += ns;
  }
  closedir(dir);
  return total;
}

struct Cpu {
  std::vector<std::string> servers;
  double client = 0, server = 0;
  void Start() {
    client = CpuNs("self");
    server = 0;
    for (const auto& s : servers) server += CpuNs(s);
  }
  // (client ns, server ns) since Start.
  std::pair<double, double> Since() const {
    double s = 0;
    for (const auto& p : servers) s += CpuNs(p);
    return {CpuNs("self") - client, s - server};
  }
};

// The X server's copy of the window, compared pixel by pixel (x11 only).
const char* ExactOnX(SDL_Window* window, const platform::Surface& frame, int k) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return "n/a";
  Display* d = info.info.x11.display;
  XSync(d, False);
  XImage* image = XGetImage(d, info.info.x11.window, 0, 0, 640 * k, 480 * k, AllPlanes, ZPixmap);
  if (image == nullptr) return "no readback";
  bool same = true;
  for (int y = 0; y < 480 * k && same; ++y)
    for (int x = 0; x < 640 * k; ++x)
      if ((XGetPixel(image, x, y) & 0xFFFFFF) != (frame.at(x / k, y / k) & 0xFFFFFF)) {
        same = false;
        break;
      }
  XDestroyImage(image);
  return same ? "exact" : "DIFFERS";
}

struct Figures {
  std::string name, how, exact;
  double frame_client_us = 0, frame_server_us = 0, idle_client_ms = 0, idle_server_ms = 0;
};

// shared: the window to measure in, kept afterwards; null: one made for this path alone.
bool Measure(const char* name, platform::present::Path path, int k, int frames, int rounds,
             Cpu& cpu, const platform::Surface (&pictures)[2], Figures& out, SDL_Window* shared) {
  SDL_Window* window =
      shared != nullptr ? shared
                        : SDL_CreateWindow("bench", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                           640 * k, 480 * k, SDL_WINDOW_ALLOW_HIGHDPI);
  if (window == nullptr) return false;
  std::string how, error;
  const bool surface = path == platform::present::Path::kWindowSurface;
  // The window's own pixels (its surface, or its buffers on Wayland); where that falls
  // back to a renderer, this path is not there.
  if (!platform::present::Start(window, path, how, error) ||
      (surface && how.rfind("renderer", 0) == 0)) {
    std::printf("%-18s unavailable: %s\n", name,
                error.empty() ? "no window surface" : error.c_str());
    platform::present::Stop();
    if (shared == nullptr) SDL_DestroyWindow(window);
    return false;
  }
  out.name = name;
  out.how = how;
  for (int i = 0; i < 60; ++i) {  // the window mapped and everything warm
    SDL_PumpEvents();
    platform::present::Show(pictures[i % 2], platform::AllRows(480));
    SDL_Delay(5);
  }
  std::vector<double> fc, fs, ic, is;
  for (int r = 0; r < rounds; ++r) {
    cpu.Start();
    for (int i = 0; i < frames; ++i)
      platform::present::Show(pictures[i % 2], platform::AllRows(480));
    SDL_PumpEvents();
    auto [c, s] = cpu.Since();
    fc.push_back(c / frames / 1000);
    fs.push_back(s / frames / 1000);
    platform::present::Show(pictures[0], platform::AllRows(480));
    SDL_Delay(100);
    cpu.Start();
    const std::uint64_t end = SDL_GetTicks64() + 1000;
    while (SDL_GetTicks64() < end) {
      SDL_PumpEvents();
      ::poll(nullptr, 0, 32);
    }
    auto [ic_ns, is_ns] = cpu.Since();
    ic.push_back(ic_ns / 1e6);
    is.push_back(is_ns / 1e6);
  }
  out.exact = ExactOnX(window, pictures[0], platform::present::Scale());
  out.frame_client_us = bench::Median(fc);
  out.frame_server_us = bench::Median(fs);
  out.idle_client_ms = bench::Median(ic);
  out.idle_server_ms = bench::Median(is);
  platform::present::Stop();
  if (shared == nullptr) SDL_DestroyWindow(window);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int k = 1, frames = 300, rounds = 5;
  Cpu cpu;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--scale")
      k = std::atoi(argv[i + 1]);
    else if (a == "--frames")
      frames = std::atoi(argv[i + 1]);
    else if (a == "--rounds")
      rounds = std::atoi(argv[i + 1]);
    else if (a == "--server-pid")
      cpu.servers.push_back(argv[i + 1]);
  }
  if (k < 1 || frames < 1 || rounds < 1) return 2;
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return 1;
  }
  // Two full-colour frames, alternated so that every show uploads a changed picture.
  platform::Surface pictures[2] = {{640, 480}, {640, 480}};
  for (int p = 0; p < 2; ++p)
    for (std::size_t i = 0; i < pictures[p].pixels().size(); ++i)
      pictures[p].pixels()[i] = static_cast<std::uint32_t>((i + p) * 2654435761u) & 0xFFFFFF;
  std::printf("driver %s, game pixel %dx%d, %d frames x %d rounds, medians\n",
              SDL_GetCurrentVideoDriver(), k, k, frames, rounds);
  std::printf("%-18s %-26s %12s %12s %14s %14s  %s\n", "path", "how", "frame us", "server us",
              "idle ms/s", "server ms/s", "X copy");
  using platform::present::Path;
  const std::pair<const char*, Path> paths[] = {{"window surface", Path::kWindowSurface},
                                                {"renderer", Path::kRenderer},
                                                {"software renderer", Path::kSoftwareRenderer}};
  // SDL 2.26 with libdecor crashes in the event pump after a shown Wayland window is
  // destroyed and another made: there every path is measured in one window.
  SDL_Window* shared =
      std::strcmp(SDL_GetCurrentVideoDriver(), "wayland") == 0
          ? SDL_CreateWindow("bench", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640 * k,
                             480 * k, SDL_WINDOW_ALLOW_HIGHDPI)
          : nullptr;
  for (const auto& [name, path] : paths) {
    Figures f;
    if (!Measure(name, path, k, frames, rounds, cpu, pictures, f, shared)) continue;
    std::printf("%-18s %-26s %12.1f %12.1f %14.2f %14.2f  %s\n", f.name.c_str(), f.how.c_str(),
                f.frame_client_us, f.frame_server_us, f.idle_client_ms, f.idle_server_ms,
                f.exact.c_str());
  }
  if (shared != nullptr) SDL_DestroyWindow(shared);
  SDL_Quit();
  return 0;
}
