// One copy per user: an flock on a per-user file, released by the kernel however the
// holder ends (even SIGKILL), so a crashed copy never blocks the next start.
#pragma once

#include <string>

namespace platform {

class InstanceLock {
 public:
  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock() { Release(); }

  enum class Result { Acquired, HeldElsewhere, Failed };
  // Result::Failed leaves a reason in error (for instance an unsafe lock folder).
  Result Acquire(const char* name, std::string& error);
  void Release();

  // $XDG_RUNTIME_DIR when it is a private folder of ours, else /tmp/<name>-<uid>/ made
  // 0700 and checked to be ours.
  static bool LockFolder(const char* name, std::string& folder, std::string& error);

 private:
  int fd_ = -1;
};

}  // namespace platform
