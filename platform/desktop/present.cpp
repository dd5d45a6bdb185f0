#include "platform/desktop/present.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/desktop/scale.h"
#include "platform/desktop/wayland_buffers.h"
#include "platform/system/log.h"

namespace platform::present {

namespace {

struct State {
  SDL_Window* window = nullptr;
  bool buffers = false;              // native Wayland buffers (wayland_buffers.h)
  SDL_Renderer* renderer = nullptr;  // null, without buffers: the window surface path
  SDL_Texture* texture = nullptr;
  bool texture_filled = false;  // the texture holds the last frame shown
  int scale = 1;
  int device_w = 0, device_h = 0;  // the drawable as of the last frame shown
  int logged_w = 0, logged_h = 0;  // the device size last noted in the log
  // The window surface the last frame went into, as it was then: a new one (the window
  // resized, say) holds none of it, and the next frame is drawn into it whole.
  SDL_Surface* surface = nullptr;
  int surface_w = 0, surface_h = 0;
  Uint32 surface_format = 0;
  // One row of the frame in the window surface's format, where that is not the frame's
  // own.
  std::vector<std::uint8_t> row;
} state;

// Notes the scale in the log when the window's device size changes.
void Note(int w, int h) {
  if (w == state.logged_w && h == state.logged_h) return;
  state.logged_w = w;
  state.logged_h = h;
  log::Write(1, "window " + std::to_string(w) + "x" + std::to_string(h) +
                    " device pixels, each game pixel " + std::to_string(state.scale) + "x" +
                    std::to_string(state.scale));
}

// Only the changed rows are widened, straight from the frame (or through one converted row
// where the window surface's format is another), and only their device rows are sent; a
// new window surface gets the whole frame.
bool ShowOnSurface(const Surface& pixels, const RowBands& changed) {
  SDL_Surface* screen = SDL_GetWindowSurface(state.window);
  if (screen == nullptr) return false;
  const scale::Placement place = scale::Place(screen->w, screen->h);
  state.scale = place.k;
  Note(screen->w, screen->h);
  const int k = place.k;
  // The part of the picture inside the window (its middle when the window is too small,
  // as the renderer shows it).
  const scale::Visible inside = scale::Inside(place, screen->w, screen->h);
  const int from_x = inside.from_x, from_y = inside.from_y, w = inside.w, h = inside.h;
  const int to_x = inside.to_x, to_y = inside.to_y;
  if (w <= 0 || h <= 0) return true;
  const int bpp = screen->format->BytesPerPixel;
  const Uint32 format = screen->format->format;
  const bool fresh = screen != state.surface || screen->w != state.surface_w ||
                     screen->h != state.surface_h || format != state.surface_format;
  const RowBands& bands = fresh ? AllRows(pixels.height()) : changed;
  const bool direct = format == SDL_PIXELFORMAT_XRGB8888;
  if (!direct) state.row.resize(static_cast<size_t>(w) * bpp);
  if (SDL_LockSurface(screen) != 0) return false;
  auto* base = static_cast<std::uint8_t*>(screen->pixels) +
               static_cast<std::ptrdiff_t>(to_y) * screen->pitch +
               static_cast<std::ptrdiff_t>(to_x) * bpp;
  std::vector<SDL_Rect> rects;
  int rows_sent = 0;
  for (const RowBand& band : bands) {
    // The band's rows inside the window.
    const int first = std::max(band.first, from_y);
    const int end = std::min(band.first + band.count, from_y + h);
    for (int y = first; y < end; ++y) {
      const std::uint32_t* in =
          pixels.pixels().data() + static_cast<std::ptrdiff_t>(y) * pixels.width() + from_x;
      const std::uint8_t* row = reinterpret_cast<const std::uint8_t*>(in);
      if (!direct) {
        SDL_ConvertPixels(w, 1, SDL_PIXELFORMAT_XRGB8888, in, w * 4, format, state.row.data(),
                          w * bpp);
        row = state.row.data();
      }
      scale::WidenRow(row, w, bpp, k,
                      base + static_cast<std::ptrdiff_t>(y - from_y) * k * screen->pitch,
                      screen->pitch);
    }
    if (end > first) {
      rects.push_back(SDL_Rect{to_x, to_y + (first - from_y) * k, w * k, (end - first) * k});
      rows_sent += end - first;
    }
  }
  SDL_UnlockSurface(screen);
  state.surface = screen;
  state.surface_w = screen->w;
  state.surface_h = screen->h;
  state.surface_format = format;
  state.device_w = screen->w;
  state.device_h = screen->h;
  // The whole picture changed (or the window is new, or asked for all of it again): the
  // whole window goes, its margins too.
  if (fresh || rows_sent == h) return SDL_UpdateWindowSurface(state.window) == 0;
  if (rects.empty()) return true;
  return SDL_UpdateWindowSurfaceRects(state.window, rects.data(), static_cast<int>(rects.size())) ==
         0;
}

bool ShowThroughRenderer(const Surface& pixels, const RowBands& changed) {
  int out_w = 0, out_h = 0;
  if (SDL_GetRendererOutputSize(state.renderer, &out_w, &out_h) != 0) return false;
  const scale::Placement place = scale::Place(out_w, out_h);
  state.scale = place.k;
  Note(out_w, out_h);
  const int k = place.k;
  // The texture keeps the last frame: only the changed rows go into it.
  for (const RowBand& band : state.texture_filled ? changed : AllRows(pixels.height())) {
    const SDL_Rect rows{0, band.first, pixels.width(), band.count};
    const std::uint32_t* from =
        pixels.pixels().data() + static_cast<std::ptrdiff_t>(band.first) * pixels.width();
    if (SDL_UpdateTexture(state.texture, &rows, from, pixels.width() * 4) != 0) return false;
  }
  const SDL_Rect to{place.x, place.y, pixels.width() * k, pixels.height() * k};
  SDL_SetRenderDrawColor(state.renderer, 0, 0, 0, 255);
  SDL_RenderClear(state.renderer);
  if (SDL_RenderCopy(state.renderer, state.texture, nullptr, &to) != 0) return false;
  SDL_RenderPresent(state.renderer);
  state.texture_filled = true;
  state.device_w = out_w;
  state.device_h = out_h;
  return true;
}

}  // namespace

bool Start(SDL_Window* window, Path path, std::string& how, std::string& error) {
  Stop();
  state.window = window;
  if (path == Path::kWindowSurface && wayland_buffers::Start(window)) {
    state.buffers = true;
    how = "window's own buffers (shared memory)";
    return true;
  }
  if (path == Path::kWindowSurface && SDL_GetWindowSurface(window) != nullptr) {
    how = "window surface";
    return true;
  }
  // No vsync: the backend paces frames itself, and a frame shown twice costs nothing.
  if (path != Path::kSoftwareRenderer)
    state.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  if (state.renderer == nullptr)
    state.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (state.renderer == nullptr) {
    error = SDL_GetError();
    state = State{};
    return false;
  }
  state.texture = SDL_CreateTexture(state.renderer, SDL_PIXELFORMAT_XRGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, 640, 480);
  if (state.texture == nullptr) {
    error = SDL_GetError();
    Stop();
    return false;
  }
  SDL_SetTextureScaleMode(state.texture, SDL_ScaleModeNearest);
  SDL_SetTextureBlendMode(state.texture, SDL_BLENDMODE_NONE);
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(state.renderer, &info);
  how = std::string("renderer ") + (info.name != nullptr ? info.name : "?");
  return true;
}

void Stop() {
  if (state.buffers) wayland_buffers::Stop();
  if (state.texture != nullptr) SDL_DestroyTexture(state.texture);
  if (state.renderer != nullptr) SDL_DestroyRenderer(state.renderer);
  state = State{};
}

bool Show(const Surface& pixels, const RowBands& changed) {
  if (state.window == nullptr) return false;
  if (state.buffers) {
    const bool shown = wayland_buffers::Show(pixels, changed);
    state.scale = wayland_buffers::Scale();
    wayland_buffers::DeviceSize(state.device_w, state.device_h);
    Note(state.device_w, state.device_h);
    return shown;
  }
  return state.renderer != nullptr ? ShowThroughRenderer(pixels, changed)
                                   : ShowOnSurface(pixels, changed);
}

int Scale() {
  return state.scale;
}

void DeviceSize(int& w, int& h) {
  w = state.device_w;
  h = state.device_h;
}

}  // namespace platform::present
