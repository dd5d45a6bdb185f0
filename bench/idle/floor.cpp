// The floor for the idle figures: the least a program can do that keeps a 640x480 frame
// in an SDL window. It uploads one fixed frame to the plain window surface (framebuffer
// acceleration off) at 60 Hz on absolute deadlines, and pumps events; Esc or closing the
// window ends it. Run by bench/xvfb_figures.sh beside the game.
#include <SDL.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

int main() {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "floor: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window =
      SDL_CreateWindow("Floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, 0);
  if (window == nullptr) {
    std::fprintf(stderr, "floor: %s\n", SDL_GetError());
    return 1;
  }
  // Teal, the colour of the board: a frame the watcher can recognise.
  const std::vector<std::uint32_t> frame(640 * 480, 0x008080);
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (bool running = true; running;) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT) running = false;
      if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) running = false;
    }
    SDL_Surface* screen = SDL_GetWindowSurface(window);
    if (screen != nullptr && SDL_LockSurface(screen) == 0) {
      SDL_ConvertPixels(640, 480, SDL_PIXELFORMAT_XRGB8888, frame.data(), 640 * 4,
                        screen->format->format, screen->pixels, screen->pitch);
      SDL_UnlockSurface(screen);
      SDL_UpdateWindowSurface(window);
    }
    next.tv_nsec += 16666667;
    if (next.tv_nsec >= 1000000000) {
      next.tv_nsec -= 1000000000;
      ++next.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
    }
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
