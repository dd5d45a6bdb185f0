// The bare reference for the frame figures (bench/frame_figures.sh): the least an SDL2
// program can do to answer a press. A window of 640k x 480k device pixels (k from
// GDK_SCALE, as the game reads it on X11) through the plain window surface, asleep in
// SDL_WaitEvent. A button press draws one disc of radius 30 game pixels where the pointer
// is, as k x k blocks, into the window surface and sends the window surface whole with
// SDL_UpdateWindowSurface; a key fills the whole frame with the next of two colours, each
// game pixel k x k (what a new board costs); Esc or closing the window ends it.
#include <SDL.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

int k = 1;
int presses = 0, keys = 0;

void Fill(SDL_Surface* s, int x, int y, Uint32 colour) {
  for (int dy = 0; dy < k; ++dy) {
    auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + (y * k + dy) * s->pitch);
    for (int dx = 0; dx < k; ++dx) row[x * k + dx] = colour;
  }
}

void Frame(SDL_Window* window) {
  SDL_Surface* s = SDL_GetWindowSurface(window);
  if (s == nullptr || s->format->BytesPerPixel != 4 || SDL_LockSurface(s) != 0) return;
  const Uint32 colour =
      keys % 2 == 0 ? SDL_MapRGB(s->format, 0, 128, 128) : SDL_MapRGB(s->format, 0, 96, 96);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) Fill(s, x, y, colour);
  SDL_UnlockSurface(s);
  SDL_UpdateWindowSurface(window);
}

void Disc(SDL_Window* window, int px, int py) {
  SDL_Surface* s = SDL_GetWindowSurface(window);
  if (s == nullptr || s->format->BytesPerPixel != 4 || SDL_LockSurface(s) != 0) return;
  const Uint32 colour =
      presses % 2 == 0 ? SDL_MapRGB(s->format, 255, 0, 0) : SDL_MapRGB(s->format, 0, 0, 255);
  const int cx = px / k, cy = py / k;
  for (int y = cy - 30; y <= cy + 30; ++y)
    for (int x = cx - 30; x <= cx + 30; ++x)
      if (x >= 0 && x < 640 && y >= 0 && y < 480 &&
          (x - cx) * (x - cx) + (y - cy) * (y - cy) <= 900)
        Fill(s, x, y, colour);
  SDL_UnlockSurface(s);
  SDL_UpdateWindowSurface(window);
}

}  // namespace

int main() {
  if (const char* scale = std::getenv("GDK_SCALE")) k = std::atoi(scale) > 0 ? std::atoi(scale) : 1;
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "disc: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window =
      SDL_CreateWindow("Disc", SDL_WINDOWPOS_CENTERED_DISPLAY(0), SDL_WINDOWPOS_CENTERED_DISPLAY(0),
                       640 * k, 480 * k, SDL_WINDOW_HIDDEN);
  if (window == nullptr) {
    std::fprintf(stderr, "disc: %s\n", SDL_GetError());
    return 1;
  }
  SDL_ShowWindow(window);
  Frame(window);
  for (SDL_Event e; SDL_WaitEvent(&e);) {
    if (e.type == SDL_QUIT) break;
    if (e.type == SDL_KEYDOWN && e.key.repeat == 0) {
      if (e.key.keysym.sym == SDLK_ESCAPE) break;
      ++keys;
      Frame(window);
    }
    if (e.type == SDL_MOUSEBUTTONDOWN) {
      Disc(window, e.button.x, e.button.y);
      ++presses;
    }
    if (e.type == SDL_WINDOWEVENT &&
        (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN))
      SDL_UpdateWindowSurface(window);
  }
  // Ends without closing the window, as the waiter does (see waiter.cpp).
  _exit(0);
}
