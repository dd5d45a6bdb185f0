// The request goes the way a taskbar's does: a _NET_ACTIVE_WINDOW client message to the
// root window, which the window manager answers by un-minimising, raising and focusing
// the window. The source indication is 2 ("pager or other tool acting for the user"),
// not 1 ("application"): starting the game again from a menu is the user's own explicit
// wish to see it, while a manager with focus-stealing prevention may refuse, or only
// flag, an application's request whose timestamp is older than the user's last action,
// and we have no timestamp of that action (a launcher's startup id does not reach us). A minimised
// window is also mapped, as ICCCM asks of a client leaving the iconic state, for managers that do
// not un-minimise on activation; a manager without _NET_ACTIVE_WINDOW gets a plain raise
// and focus.
#include "platform/desktop/bring_forward.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/system/log.h"

namespace platform {

namespace {

// A 32-bit property as unsigned longs (Xlib's format-32 storage); empty when absent.
std::vector<unsigned long> CardinalList(Display* display, Window window, Atom property, Atom type) {
  std::vector<unsigned long> values;
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actual_type,
                         &actual_format, &count, &after, &data) == Success &&
      data != nullptr && actual_type == type && actual_format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    values.assign(items, items + count);
  }
  if (data != nullptr) XFree(data);
  return values;
}

bool HasClass(Display* display, Window window, const char* window_class) {
  XClassHint hint{};
  if (XGetClassHint(display, window, &hint) == 0) return false;
  const bool match = hint.res_class != nullptr && std::strcmp(hint.res_class, window_class) == 0;
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return match;
}

bool Matches(Display* display, Window window, long pid, const char* window_class) {
  const Atom wm_pid = XInternAtom(display, "_NET_WM_PID", False);
  const auto pids = CardinalList(display, window, wm_pid, XA_CARDINAL);
  return pids.size() == 1 && static_cast<long>(pids[0]) == pid &&
         HasClass(display, window, window_class);
}

// The window manager's list of managed windows; without one, the root's children and
// their children (a reparenting manager puts each client inside a frame).
std::vector<Window> Candidates(Display* display, Window root) {
  const Atom client_list = XInternAtom(display, "_NET_CLIENT_LIST", False);
  const auto listed = CardinalList(display, root, client_list, XA_WINDOW);
  if (!listed.empty()) return {listed.begin(), listed.end()};
  std::vector<Window> out;
  Window root_return = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &root_return, &parent, &children, &count) == 0) return out;
  for (unsigned int i = 0; i < count; ++i) {
    out.push_back(children[i]);
    Window* inner = nullptr;
    unsigned int inner_count = 0;
    if (XQueryTree(display, children[i], &root_return, &parent, &inner, &inner_count) != 0) {
      out.insert(out.end(), inner, inner + inner_count);
      if (inner != nullptr) XFree(inner);
    }
  }
  if (children != nullptr) XFree(children);
  return out;
}

bool Iconic(Display* display, Window window) {
  const Atom wm_state = XInternAtom(display, "WM_STATE", False);
  const auto state = CardinalList(display, window, wm_state, wm_state);
  return !state.empty() && state[0] == IconicState;
}

bool ManagerSupports(Display* display, Window root, const char* name) {
  const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
  const Atom wanted = XInternAtom(display, name, False);
  for (unsigned long atom : CardinalList(display, root, supported, XA_ATOM))
    if (atom == wanted) return true;
  return false;
}

// Errors about a window that vanished meanwhile are no reason to end the program.
int IgnoreErrors(Display*, XErrorEvent*) {
  return 0;
}

// The window system of an open X display.
class XWindowSystem : public WindowSystem {
 public:
  explicit XWindowSystem(Display* display) : display_(display), root_(DefaultRootWindow(display)) {}
  std::vector<unsigned long> Candidates() override {
    const auto windows = platform::Candidates(display_, root_);
    return {windows.begin(), windows.end()};
  }
  bool Matches(unsigned long window, long pid, const char* window_class) override {
    return platform::Matches(display_, window, pid, window_class);
  }
  bool Iconic(unsigned long window) override { return platform::Iconic(display_, window); }
  bool ManagerActivates() override {
    return ManagerSupports(display_, root_, "_NET_ACTIVE_WINDOW");
  }
  void Map(unsigned long window) override { XMapWindow(display_, window); }
  void Activate(unsigned long window) override {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;            // source: a tool acting for the user
    event.xclient.data.l[1] = CurrentTime;  // no timestamp of the user's action
    event.xclient.data.l[2] = None;         // we have no active window of our own
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  }
  void RaiseAndFocus(unsigned long window) override {
    XMapRaised(display_, window);
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  }

 private:
  Display* display_;
  Window root_;
};

}  // namespace

bool BringForward(WindowSystem& system, long pid, const char* window_class) {
  if (pid <= 0 || window_class == nullptr) return false;
  for (unsigned long window : system.Candidates()) {
    if (!system.Matches(window, pid, window_class)) continue;
    if (system.Iconic(window)) system.Map(window);
    if (system.ManagerActivates()) {
      system.Activate(window);
    } else {
      system.RaiseAndFocus(window);
    }
    return true;
  }
  return false;
}

namespace {

// Asks the window manager to bring the game's window forward; waits only for the X server.
bool Ask(long pid, const char* window_class) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  auto* previous_handler = XSetErrorHandler(IgnoreErrors);
  XWindowSystem system(display);
  const bool found = BringForward(system, pid, window_class);
  XSync(display, False);
  XSetErrorHandler(previous_handler);
  XCloseDisplay(display);
  return found;
}

}  // namespace

bool BringForward(long pid, const char* window_class) {
  if (pid <= 0 || window_class == nullptr) return false;
  // Every step is a round trip to the X server, which a stopped or stuck server never
  // answers: the asking is left behind after a second, and the refused copy ends anyway
  // (its process ends, and the thread with it). The window manager is never waited for.
  struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool found = false;
  };
  auto outcome = std::make_shared<Outcome>();
  try {
    std::thread([outcome, pid, name = std::string(window_class)] {
      const bool found = Ask(pid, name.c_str());
      std::lock_guard<std::mutex> lock(outcome->mutex);
      outcome->found = found;
      outcome->finished = true;
      outcome->done.notify_all();
    }).detach();
  } catch (const std::system_error& error) {
    // Without a thread the asking could not be left behind: it is not done.
    log::Say(std::string("cannot bring the running copy forward: no thread for it (") +
             error.what() + ")");
    return false;
  }
  std::unique_lock<std::mutex> lock(outcome->mutex);
  outcome->done.wait_for(lock, std::chrono::seconds(1), [&] { return outcome->finished; });
  return outcome->found;
}

}  // namespace platform
