// One copy per user and display: an flock on a file named after the display, released
// by the kernel however the holder ends (even SIGKILL), so a crashed copy never blocks
// the next start. The file's place is chosen from the user id and the file system alone,
// never from the environment, so copies started from a terminal, a menu or a shell with
// another XDG_RUNTIME_DIR all find the same lock.
#pragma once

#include <string>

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
};

class InstanceLock {
 public:
  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock() { Release(); }

  enum class Result { Acquired, HeldElsewhere, Failed };
  // Locks <folder>/<name>.<display>.lock (display: a DisplayName) in the first safe
  // folder (see LockFolder) where that name holds a regular file of ours or nothing: a
  // link, a FIFO, a folder or another user's file there is never opened through, read or
  // written, and passes the lock on to the next folder. Result::Failed leaves the reasons
  // in error (no safe place, or a failure of the lock itself).
  Result Acquire(const char* name, const std::string& display, std::string& error,
                 const LockPlaces& places = {});
  void Release();

  // The open lock file while it is held (-1 otherwise) and its path: the holder may keep
  // facts for a second copy in it.
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // The folder of the lock file, held here or by another copy (after HeldElsewhere):
  // where the holder listens for second copies. Empty otherwise.
  const std::string& folder() const { return folder_; }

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

  // The desktop the game will open its window on, as a file-name-safe word. When
  // WAYLAND_DISPLAY names a compositor's socket that exists, "wayland-" and the socket's
  // path (its folder resolved, so links give one name), whether the game talks Wayland or
  // X11 to it (through XWayland): one name per Wayland desktop. Else, on X11, "x11-<n>" for
  // X display n of this machine however it is written (":0", ":0.1", "unix:0",
  // "localhost:0", the socket path "/tmp/.X11-unix/X0") and "x11-<host>-<n>" for another
  // machine's; "sdl-<driver>" for other drivers; "none" without a display. The arguments
  // are the environment's SDL_VIDEODRIVER, DISPLAY, WAYLAND_DISPLAY and XDG_RUNTIME_DIR
  // (null when unset).
  static std::string DisplayName(const char* video_driver, const char* display,
                                 const char* wayland_display, const char* runtime_dir);

 private:
  int fd_ = -1;
  std::string path_;
  std::string folder_;
  long holder_pid_ = 0;
};

}  // namespace platform
