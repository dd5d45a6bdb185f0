#include "platform/desktop/wayland_decor_fonts.h"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::wayland_decor_fonts {

namespace {

// What the loading thread and Settle share: the thread may outlive a Settle that gave up
// on it, so it holds its own reference.
struct Loading {
  std::mutex guard;
  std::condition_variable ended;
  bool done = false;
};
std::shared_ptr<Loading> running;

bool LoadFontconfig() {
  return FcInit() == FcTrue;
}

bool Loaded(const char* library) {
  void* handle = ::dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);  // NOLOAD counted a reference of its own
  return true;
}

}  // namespace

bool Warm(const char* library, bool (*load)()) {
  if (!Settle(0)) return false;  // one loading at a time
  if (!Loaded(library != nullptr ? library : "libpangoft2-1.0.so.0")) return false;
  if (load == nullptr) load = LoadFontconfig;
  auto loading = std::make_shared<Loading>();
  try {
    // Detached at once: a thread still joinable when the process ends would end it.
    std::thread([loading, load] {
      load();
      const std::lock_guard<std::mutex> lock(loading->guard);
      loading->done = true;
      loading->ended.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return false;  // no thread to be had: pango loads the configuration itself, as before
  }
  running = std::move(loading);
  return true;
}

bool Settle(int limit_ms) {
  if (running == nullptr) return true;
  std::unique_lock<std::mutex> lock(running->guard);
  const bool done = running->ended.wait_for(lock, std::chrono::milliseconds(limit_ms),
                                            [&] { return running->done; });
  lock.unlock();
  if (done) running.reset();
  return done;
}

}  // namespace platform::wayland_decor_fonts
