#include "platform/desktop/wayland_buffers.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/desktop/scale.h"
#include "platform/desktop/wayland_queue.h"

namespace platform::wayland_buffers {

namespace {

// Two buffers take turns; a third is made when the compositor still holds both.
constexpr int kMaxBuffers = 3;
// The longest a frame waits for the compositor to give a buffer back.
constexpr Uint64 kWaitMs = 500;
constexpr int kRows = 480;

struct Buffer {
  wl_buffer* buffer = nullptr;
  std::uint8_t* pixels = nullptr;  // mapped, shared with the compositor
  size_t bytes = 0;
  bool busy = false;  // attached: the compositor may still read it
  // The game rows it does not hold as the last frame had them (all, when new).
  std::vector<bool> stale;
};

// Lives from Start to Stop. The buffers and the shared-memory global live on a queue of
// our own, so that SDL's dispatching never runs their listeners.
struct State {
  wayland::OwnQueue own;
  wl_shm* shm = nullptr;
  int w = 0, h = 0;  // the buffers' size in device pixels
  int k = 1;
  bool shown = false;  // a buffer of this size was committed: the compositor shows a frame
  Buffer buffers[kMaxBuffers];
  int count = 0;
} state;

void OnRelease(void* data, wl_buffer*) {
  static_cast<Buffer*>(data)->busy = false;
}
const wl_buffer_listener kBufferListener = {OnRelease};

void OnGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  if (std::strcmp(interface, wl_shm_interface.name) == 0 && state.shm == nullptr)
    state.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

void DropBuffers() {
  for (Buffer& b : state.buffers) {
    if (b.buffer != nullptr) wl_buffer_destroy(b.buffer);
    if (b.pixels != nullptr) ::munmap(b.pixels, b.bytes);
    b = Buffer{};
  }
  state.count = 0;
  state.shown = false;
}

// One more buffer of the current size, all black; null when the memory cannot be had.
Buffer* Add() {
  if (state.count >= kMaxBuffers) return nullptr;
  const int stride = state.w * 4;
  const size_t bytes = static_cast<size_t>(stride) * state.h;
  if (bytes > INT_MAX) return nullptr;
  const int fd = ::memfd_create("zembrow-frame", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  void* p = MAP_FAILED;
  if (::ftruncate(fd, static_cast<off_t>(bytes)) == 0)
    p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    ::close(fd);
    return nullptr;
  }
  wl_shm_pool* pool = wl_shm_create_pool(state.shm, fd, static_cast<int32_t>(bytes));
  ::close(fd);  // the compositor has its own copy once the request is sent
  Buffer& b = state.buffers[state.count++];
  b.buffer = wl_shm_pool_create_buffer(pool, 0, state.w, state.h, stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  b.pixels = static_cast<std::uint8_t*>(p);
  b.bytes = bytes;
  // Opaque black, margins included (the unused byte set, as every row drawn has it).
  std::fill_n(reinterpret_cast<std::uint32_t*>(p), bytes / 4, 0xFF000000u);
  b.stale.assign(kRows, true);
  wl_buffer_add_listener(b.buffer, &kBufferListener, &b);
  return &b;
}

Buffer* Idle() {
  wl_display_dispatch_queue_pending(state.own.display, state.own.queue);
  for (int i = 0; i < state.count; ++i)
    if (!state.buffers[i].busy) return &state.buffers[i];
  return nullptr;
}

// A buffer the compositor does not hold: one given back, a new one, or one given back
// within kWaitMs; null when none comes or the connection fails.
Buffer* Free() {
  if (Buffer* b = Idle()) return b;
  if (Buffer* b = Add()) return b;
  const Uint64 until = SDL_GetTicks64() + kWaitMs;
  for (Uint64 now = SDL_GetTicks64(); now < until; now = SDL_GetTicks64()) {
    while (wl_display_prepare_read_queue(state.own.display, state.own.queue) != 0)
      wl_display_dispatch_queue_pending(state.own.display, state.own.queue);
    wl_display_flush(state.own.display);
    pollfd fd{wl_display_get_fd(state.own.display), POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(until - now)) > 0)
      wl_display_read_events(state.own.display);
    else
      wl_display_cancel_read(state.own.display);
    if (wl_display_get_error(state.own.display) != 0) return nullptr;
    if (Buffer* b = Idle()) return b;
  }
  return nullptr;
}

}  // namespace

bool Start(SDL_Window* window) {
  Stop();
  if (!wayland::OpenOwnQueue(window, &kRegistryListener, nullptr, state.own)) return false;
  if (state.shm == nullptr) {
    Stop();
    return false;
  }
  return true;
}

void Stop() {
  DropBuffers();
  if (state.shm != nullptr) wl_shm_destroy(state.shm);
  wayland::CloseOwnQueue(state.own);
  state = State{};
}

bool Show(const Surface& pixels, const RowBands& changed) {
  if (state.shm == nullptr) return false;
  int dw = 0, dh = 0;
  SDL_GetWindowSizeInPixels(state.own.window, &dw, &dh);
  if (dw <= 0 || dh <= 0) return false;
  if (dw != state.w || dh != state.h) {
    DropBuffers();  // the compositor lets go of them in its own time
    state.w = dw;
    state.h = dh;
  }
  const scale::Placement place = scale::Place(dw, dh);
  state.k = place.k;
  Buffer* b = Free();
  if (b == nullptr) return false;
  // What changed is stale in every buffer; this one is brought up to date.
  for (const RowBand& band : changed)
    for (int y = band.first; y < band.first + band.count; ++y)
      for (int i = 0; i < state.count; ++i) state.buffers[i].stale[y] = true;
  const scale::Visible v = scale::Inside(place, dw, dh);
  const int pitch = state.w * 4;
  for (int y = v.from_y; y < v.from_y + v.h; ++y) {
    if (!b->stale[y]) continue;
    const auto* row = reinterpret_cast<const std::uint8_t*>(
        pixels.pixels().data() + static_cast<std::ptrdiff_t>(y) * pixels.width() + v.from_x);
    // The unused byte set: a compositor may pass it on as alpha (weston's screenshots do).
    std::uint8_t* to = b->pixels +
                       static_cast<std::ptrdiff_t>(v.to_y + (y - v.from_y) * place.k) * pitch +
                       static_cast<std::ptrdiff_t>(v.to_x) * 4;
    scale::WidenRow(row, v.w, 4, place.k, to, pitch, 0xFF000000u);
  }
  b->stale.assign(kRows, false);
  wl_surface_attach(state.own.surface, b->buffer, 0, 0);
  // What differs from the frame the compositor shows: the changed rows, or all of it.
  if (!state.shown || wl_proxy_get_version(reinterpret_cast<wl_proxy*>(state.own.surface)) < 4) {
    wl_surface_damage(state.own.surface, 0, 0, INT32_MAX, INT32_MAX);
  } else {
    for (const RowBand& band : changed) {
      const int first = std::max(band.first, v.from_y);
      const int end = std::min(band.first + band.count, v.from_y + v.h);
      if (end > first)
        wl_surface_damage_buffer(state.own.surface, v.to_x, v.to_y + (first - v.from_y) * place.k,
                                 v.w * place.k, (end - first) * place.k);
    }
  }
  wl_surface_commit(state.own.surface);
  b->busy = true;
  state.shown = true;
  wl_display_flush(state.own.display);
  return true;
}

int Scale() {
  return state.k;
}

void DeviceSize(int& w, int& h) {
  w = state.w;
  h = state.h;
}

}  // namespace platform::wayland_buffers
