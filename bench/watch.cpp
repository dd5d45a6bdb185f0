// Times what a person sees, from the X server's own picture of a window: polls the
// window's pixels as fast as the server answers and prints when they become what was
// asked for. Used by bench/xvfb_figures.sh.
//   zembrow_watch first NAME FRAME.rgb   prints "ready" once it watches, then waits for a
//                                        viewable window called NAME showing FRAME
//                                        (640x480 raw RGB), looking every millisecond;
//                                        prints its id and the wall-clock time of that
//                                        moment in ms
//   zembrow_watch key WINDOW KEY         presses KEY (a keysym name) through XTest and
//                                        prints the ms until the window's pixels change;
//                                        the key is released once they have
//   zembrow_watch click WINDOW X Y       moves the pointer to X,Y of the window, presses
//                                        the left button through XTest and prints the ms
//                                        until the window's pixels change; the button is
//                                        released once they have
//   zembrow_watch swap WINDOW NEW PATH   renames the file NEW over PATH and prints the ms
//                                        until the window's pixels change
//   zembrow_watch appear WINDOW FRAME.rgb
//                                        as first, but for FRAME anywhere inside the
//                                        window WINDOW (a nested compositor's output);
//                                        prints the time, then where the frame starts;
//                                        a frame showing already is waited out first
//   zembrow_watch pixel WINDOW X Y       prints the colour (RRGGBB) at X,Y of the window
//   zembrow_watch key-at WINDOW KEY X Y  as key, but watches only the pixel at X,Y, one
//                                        round trip a look (a look at a 1920x1440
//                                        window's every pixel takes milliseconds)
//   zembrow_watch click-at WINDOW X Y    as click, pressing at X,Y and watching only
//                                        that pixel
//   zembrow_watch run-at WINDOW X Y COMMAND [ARG...]
//                                        runs COMMAND and prints the ms from its start
//                                        until the pixel at X,Y changes (COMMAND must
//                                        end with status 0)
// (X and Y in the window's own device pixels.)
// Gives up after 15 s with status 1, naming what it waited for.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kW = 640, kH = 480;

double NowMs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

Window FindByName(Display* d, Window w, const char* name) {
  char* got = nullptr;
  if (XFetchName(d, w, &got) && got != nullptr) {
    const bool same = std::strcmp(got, name) == 0;
    XFree(got);
    XWindowAttributes a;
    if (same && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && found == 0; ++i) found = FindByName(d, children[i], name);
  if (children != nullptr) XFree(children);
  return found;
}

// The window's 640x480 pixels as 0xRRGGBB, or empty when they cannot be read. Through
// shared memory where the server offers it: a copy in the server's memory instead of
// 1.2 MB through the socket, so a change is seen sooner after it is made (the same for
// every program measured).
class Grabber {
 public:
  explicit Grabber(Display* d, int w = kW, int h = kH) : d_(d), w_(w), h_(h) {
    if (!XShmQueryExtension(d)) return;
    image_ = XShmCreateImage(d, DefaultVisual(d, DefaultScreen(d)),
                             DefaultDepth(d, DefaultScreen(d)), ZPixmap, nullptr, &info_, w, h);
    if (image_ == nullptr) return;
    info_.shmid =
        shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * h, IPC_CREAT | 0600);
    if (info_.shmid < 0) {
      Drop();
      return;
    }
    info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
    shmctl(info_.shmid, IPC_RMID, nullptr);  // gone once both sides have let go
    info_.readOnly = False;
    if (info_.shmaddr == reinterpret_cast<char*>(-1) || !XShmAttach(d, &info_)) {
      Drop();
      return;
    }
    XSync(d, False);
    attached_ = true;
  }
  ~Grabber() {
    if (attached_) XShmDetach(d_, &info_);
    Drop();
  }

  std::vector<std::uint32_t> Grab(Window w) {
    if (attached_ && XShmGetImage(d_, w, image_, 0, 0, AllPlanes)) return Pixels(image_);
    XImage* img = XGetImage(d_, w, 0, 0, w_, h_, AllPlanes, ZPixmap);
    if (img == nullptr) return {};
    std::vector<std::uint32_t> px = Pixels(img);
    XDestroyImage(img);
    return px;
  }

 private:
  std::vector<std::uint32_t> Pixels(XImage* img) const {
    std::vector<std::uint32_t> px(static_cast<size_t>(w_) * h_);
    const bool plain = img->bits_per_pixel == 32 && img->byte_order == LSBFirst &&
                       img->red_mask == 0xFF0000 && img->blue_mask == 0xFF;
    for (int y = 0; y < h_; ++y) {
      const char* row = img->data + static_cast<long>(y) * img->bytes_per_line;
      for (int x = 0; x < w_; ++x) {
        std::uint32_t p;
        if (plain)
          std::memcpy(&p, row + 4 * x, 4);
        else
          p = static_cast<std::uint32_t>(XGetPixel(img, x, y));
        px[static_cast<size_t>(y) * w_ + x] = p & 0xFFFFFF;
      }
    }
    return px;
  }
  void Drop() {
    if (image_ == nullptr) return;
    if (info_.shmaddr != nullptr && info_.shmaddr != reinterpret_cast<char*>(-1))
      shmdt(info_.shmaddr);
    image_->data = nullptr;
    XDestroyImage(image_);
    image_ = nullptr;
  }

  Display* d_;
  int w_, h_;
  XShmSegmentInfo info_{};
  XImage* image_ = nullptr;
  bool attached_ = false;
};

// Whether the 640x480 frame shows exactly somewhere in the w x h picture; where it starts.
bool Contains(const std::vector<std::uint32_t>& px, int w, int h,
              const std::vector<std::uint32_t>& frame, int& found_x, int& found_y) {
  for (int y = 0; y + kH <= h; ++y) {
    for (int x = 0; x + kW <= w; ++x) {
      const std::uint32_t* at = px.data() + static_cast<size_t>(y) * w + x;
      if (at[0] != frame[0] || std::memcmp(at, frame.data(), kW * 4) != 0) continue;
      int row = 1;
      while (row < kH &&
             std::memcmp(at + static_cast<size_t>(row) * w, frame.data() + row * kW, kW * 4) == 0)
        ++row;
      if (row == kH) {
        found_x = x;
        found_y = y;
        return true;
      }
    }
  }
  return false;
}

// The colour at x,y of the window as 0xRRGGBB: one round trip. False when it cannot be
// read.
bool Pixel(Display* d, Window w, int x, int y, std::uint32_t& colour) {
  XImage* img = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
  if (img == nullptr) return false;
  colour = static_cast<std::uint32_t>(XGetPixel(img, 0, 0)) & 0xFFFFFF;
  XDestroyImage(img);
  return true;
}

int IgnoreErrors(Display*, XErrorEvent*) {
  return 0;  // a window that goes away between the search and the grab is looked for again
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const int args = mode == "key-at"                                                             ? 6
                   : mode == "click" || mode == "swap" || mode == "pixel" || mode == "click-at" ? 5
                                                                                                : 4;
  if (mode == "run-at" ? argc < 6 : argc != args) {
    std::fprintf(stderr,
                 "usage: zembrow_watch first NAME FRAME.rgb | key WINDOW KEY | click WINDOW X Y"
                 " | swap WINDOW NEW PATH | pixel WINDOW X Y | key-at WINDOW KEY X Y"
                 " | click-at WINDOW X Y | run-at WINDOW X Y COMMAND [ARG...]\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "zembrow_watch: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(IgnoreErrors);
  Grabber grabber(d);
  std::string waited_for;  // said when it gives up
  const double give_up = NowMs(CLOCK_MONOTONIC) + 15000;
  // Looks until the window's pixels differ from before: the ms since `since`, or -1 once
  // it gives up.
  const auto ms_until_changed = [&](Window w, const std::vector<std::uint32_t>& before,
                                    double since) {
    while (NowMs(CLOCK_MONOTONIC) < give_up) {
      const std::vector<std::uint32_t> now = grabber.Grab(w);
      if (!now.empty() && now != before) return NowMs(CLOCK_MONOTONIC) - since;
    }
    return -1.0;
  };
  std::vector<std::uint32_t> want;
  if (mode == "first" || mode == "appear") {
    std::ifstream in(argv[3], std::ios::binary);
    const std::vector<unsigned char> rgb{std::istreambuf_iterator<char>(in), {}};
    if (rgb.size() != kW * kH * 3) {
      std::fprintf(stderr, "zembrow_watch: %s is not 640x480 raw RGB\n", argv[3]);
      return 2;
    }
    want.resize(kW * kH);
    for (int i = 0; i < kW * kH; ++i)
      want[i] = (rgb[3 * i] << 16) | (rgb[3 * i + 1] << 8) | rgb[3 * i + 2];
  }
  if (mode == "appear") {
    const Window w = std::strtoul(argv[2], nullptr, 0);
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.width < kW || a.height < kH) {
      std::fprintf(stderr, "zembrow_watch: no such window, or smaller than the frame\n");
      return 2;
    }
    Grabber host(d, a.width, a.height);
    // A window that shows the frame still (the last program's, on its way out) is waited
    // out first.
    for (int x = 0, y = 0;;) {
      const std::vector<std::uint32_t> px = host.Grab(w);
      if (!px.empty() && !Contains(px, a.width, a.height, want, x, y)) break;
      if (NowMs(CLOCK_MONOTONIC) >= give_up) {
        std::fprintf(stderr, "zembrow_watch: the frame shows already, and stays\n");
        return 1;
      }
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const timespec pause{0, 1000 * 1000};
    while (NowMs(CLOCK_MONOTONIC) < give_up) {
      const std::vector<std::uint32_t> px = host.Grab(w);
      int x = 0, y = 0;
      if (!px.empty() && Contains(px, a.width, a.height, want, x, y)) {
        std::printf("%.1f %d %d\n", NowMs(CLOCK_REALTIME), x, y);
        return 0;
      }
      nanosleep(&pause, nullptr);
    }
    waited_for = std::string("window ") + argv[2] + " to show " + argv[3];
  } else if (mode == "first") {
    // The caller starts the program once this is read, so that the watcher's own start
    // is not part of the time it measures.
    std::printf("ready\n");
    std::fflush(stdout);
    const timespec pause{0, 1000 * 1000};
    bool found = false;
    while (NowMs(CLOCK_MONOTONIC) < give_up) {
      const Window w = FindByName(d, DefaultRootWindow(d), argv[2]);
      found = found || w != 0;
      if (w != 0 && grabber.Grab(w) == want) {
        std::printf("%lu %.1f\n", w, NowMs(CLOCK_REALTIME));
        return 0;
      }
      nanosleep(&pause, nullptr);
    }
    waited_for = found ? std::string("the window called ") + argv[2] + " to show " + argv[3]
                       : std::string("a viewable window called ") + argv[2];
  } else if (mode == "swap") {
    const Window w = std::strtoul(argv[2], nullptr, 0);
    const std::vector<std::uint32_t> before = grabber.Grab(w);
    if (before.empty()) {
      std::fprintf(stderr, "zembrow_watch: no such window\n");
      return 2;
    }
    if (std::rename(argv[3], argv[4]) != 0) {
      std::perror("zembrow_watch: rename");
      return 2;
    }
    const double ms = ms_until_changed(w, before, NowMs(CLOCK_MONOTONIC));
    if (ms >= 0) {
      std::printf("%.1f\n", ms);
      return 0;
    }
    waited_for = std::string("window ") + argv[2] + " to change after " + argv[3] +
                 " was renamed over " + argv[4];
  } else if (mode == "run-at") {
    const Window w = std::strtoul(argv[2], nullptr, 0);
    const int x = std::atoi(argv[3]), y = std::atoi(argv[4]);
    std::uint32_t before = 0, now = 0;
    if (!Pixel(d, w, x, y, before)) {
      std::fprintf(stderr, "zembrow_watch: no such window or pixel\n");
      return 2;
    }
    const double since = NowMs(CLOCK_MONOTONIC);
    const pid_t child = ::fork();
    if (child == 0) {
      ::execvp(argv[5], argv + 5);
      std::perror("zembrow_watch: exec");
      ::_exit(127);
    }
    double ms = -1;
    int status = 0;
    bool ended = child < 0;
    const auto failed = [&] { return child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0; };
    while (NowMs(CLOCK_MONOTONIC) < give_up && !(ended && failed())) {
      if (Pixel(d, w, x, y, now) && now != before) {
        ms = NowMs(CLOCK_MONOTONIC) - since;
        break;
      }
      if (!ended) ended = ::waitpid(child, &status, WNOHANG) == child;
    }
    if (!ended) ::waitpid(child, &status, 0);
    if (failed()) {
      std::fprintf(stderr, "zembrow_watch: %s did not end with status 0\n", argv[5]);
      return 2;
    }
    if (ms >= 0) {
      std::printf("%.1f\n", ms);
      return 0;
    }
    waited_for = std::string("the pixel at ") + argv[3] + "," + argv[4] + " of window " + argv[2] +
                 " to change after " + argv[5];
  } else if (mode == "pixel") {
    const Window w = std::strtoul(argv[2], nullptr, 0);
    std::uint32_t p = 0;
    if (!Pixel(d, w, std::atoi(argv[3]), std::atoi(argv[4]), p)) {
      std::fprintf(stderr, "zembrow_watch: no such window or pixel\n");
      return 2;
    }
    std::printf("%06X\n", p);
    return 0;
  } else if (mode == "key" || mode == "click" || mode == "key-at" || mode == "click-at") {
    const Window w = std::strtoul(argv[2], nullptr, 0);
    const bool keyed = mode == "key" || mode == "key-at";
    const KeyCode key = keyed ? XKeysymToKeycode(d, XStringToKeysym(argv[3])) : 0;
    // The one pixel watched (-1: all of the window's first 640x480).
    const int at_x = mode == "key-at"     ? std::atoi(argv[4])
                     : mode == "click-at" ? std::atoi(argv[3])
                                          : -1;
    const int at_y = mode == "key-at"     ? std::atoi(argv[5])
                     : mode == "click-at" ? std::atoi(argv[4])
                                          : -1;
    // Press (true) or release (false) the key or the left button.
    const auto press = [&](bool down) {
      if (keyed)
        XTestFakeKeyEvent(d, key, down, CurrentTime);
      else
        XTestFakeButtonEvent(d, 1, down, CurrentTime);
      XFlush(d);
    };
    if (!keyed) {
      // The pointer gets there first, and the window has seen it arrive, before the
      // clock starts: only the press is timed.
      int x = 0, y = 0;
      Window child;
      XTranslateCoordinates(d, w, DefaultRootWindow(d), std::atoi(argv[3]), std::atoi(argv[4]), &x,
                            &y, &child);
      XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
      XSync(d, False);
      const timespec settle{0, 50 * 1000 * 1000};
      nanosleep(&settle, nullptr);
    }
    if (keyed && key == 0) {
      std::fprintf(stderr, "zembrow_watch: no such key\n");
      return 2;
    }
    double ms = -1;
    if (at_x >= 0) {
      std::uint32_t before = 0, now = 0;
      if (!Pixel(d, w, at_x, at_y, before)) {
        std::fprintf(stderr, "zembrow_watch: no such window or pixel\n");
        return 2;
      }
      press(true);
      const double since = NowMs(CLOCK_MONOTONIC);
      while (NowMs(CLOCK_MONOTONIC) < give_up) {
        if (Pixel(d, w, at_x, at_y, now) && now != before) {
          ms = NowMs(CLOCK_MONOTONIC) - since;
          break;
        }
      }
    } else {
      const std::vector<std::uint32_t> before = grabber.Grab(w);
      if (before.empty()) {
        std::fprintf(stderr, "zembrow_watch: no such window\n");
        return 2;
      }
      press(true);
      ms = ms_until_changed(w, before, NowMs(CLOCK_MONOTONIC));
    }
    press(false);  // released once the pixels have changed
    // Through to the server before this ends: a release still in flight when the
    // connection closes can be lost, and the next press then finds the button down.
    XSync(d, False);
    if (ms >= 0) {
      std::printf("%.1f\n", ms);
      return 0;
    }
    const std::string what = keyed ? std::string("the key ") + argv[3]
                                   : std::string("a click at ") + argv[3] + "," + argv[4];
    waited_for =
        std::string("window ") + argv[2] + " to change after " + what +
        (at_x >= 0 ? " (the pixel at " + std::to_string(at_x) + "," + std::to_string(at_y) + ")"
                   : std::string());
  }
  std::fprintf(stderr, "zembrow_watch: gave up after 15 s waiting for %s\n", waited_for.c_str());
  return 1;
}
