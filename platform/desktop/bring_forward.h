// Bringing the running copy's window forward when a second copy is started: found on the
// X display by its process id and class, un-minimised, raised and focused by the window
// manager.
#pragma once

#include <vector>

namespace platform {

// Opens a short connection of its own to $DISPLAY, finds the top-level window whose
// _NET_WM_PID is pid and whose WM_CLASS class is window_class, and asks for it to be
// shown and activated. False when there is no display, no such window or pid is not
// positive; nothing is ever changed but that window's state.
bool BringForward(long pid, const char* window_class);

// What bringing forward asks of the window system, window ids being X ids. The real one
// talks to the X display; a test's records the requests.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // Top-level windows: the manager's list of managed windows, or the root's children and
  // theirs when there is none.
  virtual std::vector<unsigned long> Candidates() = 0;
  // _NET_WM_PID is pid and the WM_CLASS class is window_class.
  virtual bool Matches(unsigned long window, long pid, const char* window_class) = 0;
  virtual bool Iconic(unsigned long window) = 0;  // WM_STATE says minimised
  virtual bool ManagerActivates() = 0;            // the manager lists _NET_ACTIVE_WINDOW
  virtual void Map(unsigned long window) = 0;
  virtual void Activate(unsigned long window) = 0;  // a _NET_ACTIVE_WINDOW request
  virtual void RaiseAndFocus(unsigned long window) = 0;
};

// The decisions of BringForward on a window system of the caller's.
bool BringForward(WindowSystem& system, long pid, const char* window_class);

}  // namespace platform
