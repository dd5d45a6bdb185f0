#include "platform/desktop/claim.h"

#include <cstdlib>
#include <vector>

#include "platform/desktop/bring_forward.h"
#include "platform/system/handover.h"
#include "platform/system/instance_lock.h"
#include "platform/system/signals.h"
#include "platform/system/std_streams.h"

namespace platform::claim {

namespace {

// Held for the whole run; the kernel drops its locks when the process ends, however it ends.
InstanceLock instance_lock;

// The standard streams are made safe first, before anything opens a descriptor (the
// signals' wake pipe would take a closed 0 or 1). Signals are taken from before main, so
// that every thread made after, SDL's included, blocks them and one thread of our own
// receives them (see signals.h).
[[maybe_unused]] const bool signals_taken = (std_streams::Guard(), signals::Start(), true);

// Beside the lock file.
std::string handover_path;

}  // namespace

backend::Claim Take(const char* driver, const std::string& wayland_socket) {
  std::string error;
  const std::vector<std::string> displays = InstanceLock::DisplayNames(
      driver, std::getenv("DISPLAY"),
      wayland_socket.empty() ? std::getenv("WAYLAND_DISPLAY") : wayland_socket.c_str(),
      std::getenv("XDG_RUNTIME_DIR"));
  if (displays.empty()) {
    Skip();
    return {};
  }
  const InstanceLock::Result claim = instance_lock.Acquire("zembrow", displays, error);
  // Beside the lock, wherever it was found: in the lock's own private folder.
  handover_path.clear();
  if (!instance_lock.folder().empty())
    handover_path = handover::SocketPath(instance_lock.folder(), instance_lock.display());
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
      return {backend::kAnotherCopyRunning, ""};
    }
    case InstanceLock::Result::Failed:
      // Cannot tell whether another copy runs; better to play than to refuse.
      signals::Begin(-1);
      return {"", "one-copy check unavailable: " + error};
  }
  return {};
}

void Skip() {
  signals::Begin(-1);
}

const std::string& HandoverPath() {
  return handover_path;
}

void Release() {
  signals::End();  // before the lock goes: the watchdog may still give it back
  instance_lock.Release();
}

void ReleaseAtOnce() {
  instance_lock.Release();
}

}  // namespace platform::claim
