// The per-user lock file behind "one copy only".
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// A folder is private when it is a real folder (not a link), ours, and closed to others.
bool PrivateFolder(const std::string& path) {
  // lstat looks at a link itself, so a link to a private folder fails S_ISDIR; of the modes, 0700
  // passes and 0750 fails, since 0750 & 0077 leaves 0050.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 0077) == 0;
}

}  // namespace

bool InstanceLock::LockFolder(const char* name, std::string& folder, std::string& error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset, relative or non-private value is no error: the /tmp folder is used instead.
  if (runtime != nullptr && runtime[0] == '/' && PrivateFolder(runtime)) {
    folder = runtime;
    return true;
  }
  folder = "/tmp/" + std::string(name) + "-" + std::to_string(::getuid());
  // EEXIST passes because an earlier run may have made the folder; others can write to /tmp too,
  // so PrivateFolder below decides whether it is used.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot make " + folder + ": " + std::strerror(errno);
    return false;
  }
  if (!PrivateFolder(folder)) {
    error = folder + " is not a private folder of this user";
    return false;
  }
  return true;
}

InstanceLock::Result InstanceLock::Acquire(const char* name, std::string& error) {
  // A lock this object already holds is dropped first, so overwriting fd_ leaks no descriptor.
  Release();
  std::string folder;
  if (!LockFolder(name, folder, error)) return Result::Failed;
  const std::string path = folder + "/" + name + ".lock";
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return Result::Failed;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
    error = path + " is not a regular file of this user";
    Release();
    return Result::Failed;
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    // errno is read before Release, whose close may overwrite it.
    const bool busy = errno == EWOULDBLOCK;
    error = busy ? "another copy is already running" : std::string(std::strerror(errno));
    Release();
    return busy ? Result::HeldElsewhere : Result::Failed;
  }
  return Result::Acquired;
}

void InstanceLock::Release() {
  // Closing the descriptor gives up the flock; the -1 makes a second call, or the destructor after
  // it, do nothing.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
