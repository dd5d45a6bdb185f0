#include "platform/desktop/present.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/desktop/scale.h"
#include "platform/system/log.h"

namespace platform::present {

namespace {

struct State {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;  // null: the window surface path
  SDL_Texture* texture = nullptr;
  int scale = 1;
  int device_w = 0, device_h = 0;  // the drawable as of the last frame shown
  int logged_w = 0, logged_h = 0;  // the device size last noted in the log
  // The surface path at a scale above 1: the frame in the window surface's format, then
  // widened row by row.
  std::vector<std::uint8_t> converted;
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

// Widens each pixel of src (w x h, bpp bytes a pixel) into k x k pixels at dst.
void Widen(const std::uint8_t* src, int w, int h, int bpp, int k, std::uint8_t* dst, int pitch) {
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = dst + static_cast<std::ptrdiff_t>(y) * k * pitch;
    const std::uint8_t* in = src + static_cast<std::ptrdiff_t>(y) * w * bpp;
    if (bpp == 4) {
      auto* out = reinterpret_cast<std::uint32_t*>(row);
      const auto* from = reinterpret_cast<const std::uint32_t*>(in);
      for (int x = 0; x < w; ++x)
        for (int i = 0; i < k; ++i) *out++ = from[x];
    } else {
      std::uint8_t* out = row;
      for (int x = 0; x < w; ++x)
        for (int i = 0; i < k; ++i, out += bpp) std::memcpy(out, in + x * bpp, bpp);
    }
    for (int i = 1; i < k; ++i)
      std::memcpy(row + static_cast<std::ptrdiff_t>(i) * pitch, row,
                  static_cast<size_t>(w) * k * bpp);
  }
}

bool ShowOnSurface(const Surface& pixels) {
  SDL_Surface* screen = SDL_GetWindowSurface(state.window);
  if (screen == nullptr) return false;
  const scale::Placement place = scale::Place(screen->w, screen->h);
  state.scale = place.k;
  Note(screen->w, screen->h);
  const int k = place.k;
  // The part of the picture inside the window (all of it, unless the window is too small
  // even at 1x: then its middle, as the renderer shows it).
  const int from_x = place.x < 0 ? (-place.x + k - 1) / k : 0;
  const int from_y = place.y < 0 ? (-place.y + k - 1) / k : 0;
  const int to_x = place.x + from_x * k, to_y = place.y + from_y * k;
  const int w = std::min(pixels.width() - from_x, (screen->w - to_x) / k);
  const int h = std::min(pixels.height() - from_y, (screen->h - to_y) / k);
  if (w <= 0 || h <= 0) return true;
  const int bpp = screen->format->BytesPerPixel;
  if (SDL_LockSurface(screen) != 0) return false;
  auto* base = static_cast<std::uint8_t*>(screen->pixels) +
               static_cast<std::ptrdiff_t>(to_y) * screen->pitch +
               static_cast<std::ptrdiff_t>(to_x) * bpp;
  const std::uint32_t* from =
      pixels.pixels().data() + static_cast<std::ptrdiff_t>(from_y) * pixels.width() + from_x;
  if (k == 1) {
    SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_XRGB8888, from, pixels.width() * 4,
                      screen->format->format, base, screen->pitch);
  } else {
    state.converted.resize(static_cast<size_t>(w) * h * bpp);
    SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_XRGB8888, from, pixels.width() * 4,
                      screen->format->format, state.converted.data(), w * bpp);
    Widen(state.converted.data(), w, h, bpp, k, base, screen->pitch);
  }
  SDL_UnlockSurface(screen);
  state.device_w = screen->w;
  state.device_h = screen->h;
  return SDL_UpdateWindowSurface(state.window) == 0;
}

bool ShowThroughRenderer(const Surface& pixels) {
  int out_w = 0, out_h = 0;
  if (SDL_GetRendererOutputSize(state.renderer, &out_w, &out_h) != 0) return false;
  const scale::Placement place = scale::Place(out_w, out_h);
  state.scale = place.k;
  Note(out_w, out_h);
  const int k = place.k;
  if (SDL_UpdateTexture(state.texture, nullptr, pixels.pixels().data(), pixels.width() * 4) != 0)
    return false;
  const SDL_Rect to{place.x, place.y, pixels.width() * k, pixels.height() * k};
  SDL_SetRenderDrawColor(state.renderer, 0, 0, 0, 255);
  SDL_RenderClear(state.renderer);
  if (SDL_RenderCopy(state.renderer, state.texture, nullptr, &to) != 0) return false;
  SDL_RenderPresent(state.renderer);
  state.device_w = out_w;
  state.device_h = out_h;
  return true;
}

}  // namespace

bool Start(SDL_Window* window, Path path, std::string& how, std::string& error) {
  Stop();
  state.window = window;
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
  if (state.texture != nullptr) SDL_DestroyTexture(state.texture);
  if (state.renderer != nullptr) SDL_DestroyRenderer(state.renderer);
  state = State{};
}

bool Show(const Surface& pixels) {
  if (state.window == nullptr) return false;
  return state.renderer != nullptr ? ShowThroughRenderer(pixels) : ShowOnSurface(pixels);
}

int Scale() {
  return state.scale;
}

void DeviceSize(int& w, int& h) {
  w = state.device_w;
  h = state.device_h;
}

}  // namespace platform::present
