// One copy per user and display: an flock on a file named after the display, released
// by the kernel however the holder ends (even SIGKILL), so a crashed copy never blocks
// the next start. The places are chosen from the user id and the file system alone,
// never from the environment, and the lock is taken in every one of them that is safe:
// copies started from a terminal, a menu or a shell with another XDG_RUNTIME_DIR, or
// before and after the user's runtime folder came or went, share at least one place.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The user's home folder as the password database names it (not $HOME); empty when it
// names none.
std::string PasswdHome(unsigned uid);

// Where lock folders are looked for, in this order. The defaults are the real places; the
// tests point them elsewhere.
struct LockPlaces {
  std::string runtime_root = "/run/user";         // <runtime_root>/<uid>, used as it is
  std::string (*home_of)(unsigned) = PasswdHome;  // the home of a user id
  std::string tmp = "/tmp";                       // <tmp>/<name>-<uid>, the last resort
  // Called with each folder chosen, just before the lock file in it is opened: where
  // another process could still change the folder. Nothing by default.
  void (*chosen)(const std::string& folder) = nullptr;
};

class InstanceLock {
 public:
  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock() { Release(); }

  enum class Result { Acquired, HeldElsewhere, Failed };
  // Locks <folder>/<name>.<display>.lock for each of displays (DisplayNames, the first the
  // one the window opens on) in every safe folder (see LockFolder) where that name holds a
  // regular file of ours or nothing: a link, a FIFO, a folder or another user's file there
  // is never opened through, read or written, and rules that name out in that folder
  // alone. Acquired when at least one lock is held and none is held elsewhere;
  // HeldElsewhere, holding nothing, when any is. Result::Failed leaves the reasons in
  // error (no safe place, or a failure of the lock itself).
  Result Acquire(const char* name, const std::vector<std::string>& displays, std::string& error,
                 const LockPlaces& places = {});
  Result Acquire(const char* name, const std::string& display, std::string& error,
                 const LockPlaces& places = {}) {
    return Acquire(name, std::vector<std::string>{display}, error, places);
  }
  void Release();

  // The first lock file held (-1 otherwise) and its path: the holder may keep facts for a
  // second copy in it (each file it holds says the same).
  int fd() const { return fds_.empty() ? -1 : fds_.front(); }
  const std::string& path() const { return path_; }
  // Where the holder listens for second copies: after Acquired, the first folder holding
  // the first display's lock; after HeldElsewhere, the folder of the lock found held.
  // Empty otherwise. display() names that lock's display.
  const std::string& folder() const { return folder_; }
  const std::string& display() const { return display_; }

  // The holder writes its process id into the file when it takes the lock; after
  // Result::HeldElsewhere this is the id read back, or 0 when the file holds none (the
  // holder may not have written it yet).
  long HolderPid() const { return holder_pid_; }

  // The first safe folder for the lock: <runtime_root>/<uid> when it is a private folder
  // of ours (not a link, ours, closed to others); else <home>/.cache/<name>-<host>, made
  // 0700 and checked likewise (the home may be shared by several machines); else
  // <tmp>/<name>-<uid> likewise. false with the reasons when none is safe.
  static bool LockFolder(const char* name, const LockPlaces& places, std::string& folder,
                         std::string& error);

  // The names, as file-name-safe words, of the desktop the window opens on, once the video
  // driver (driver: the one SDL runs on) is connected; the first is the display itself.
  // On Wayland "wayland-" and the compositor's socket's path (its folder resolved, so
  // links give one name). On X11 "x11-<n>" for X display n of this machine however it is
  // written (":0", ":0.1", "unix:0", "localhost:0", the socket path "/tmp/.X11-unix/X0")
  // and "x11-<host>-<n>" for another machine's; then, when WAYLAND_DISPLAY names a socket a
  // compositor listens on, that Wayland desktop's name too, so that a native copy and an
  // XWayland copy are one game (a stale socket or any other file there is no desktop).
  // "sdl-<driver>" for other drivers; nothing without a driver. display, wayland_display
  // and runtime_dir are what the driver connected with: DISPLAY, WAYLAND_DISPLAY (or the
  // socket's path) and XDG_RUNTIME_DIR (null when unset).
  static std::vector<std::string> DisplayNames(const char* driver, const char* display,
                                               const char* wayland_display,
                                               const char* runtime_dir);

 private:
  std::vector<int> fds_;
  std::string path_;
  std::string folder_;
  std::string display_;
  long holder_pid_ = 0;
};

}  // namespace platform
