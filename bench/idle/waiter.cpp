// The event-driven reference for the idle and start figures: the least a program can do
// that keeps a 640x480 frame in an SDL window and sleeps while nothing happens. It opens
// its window as the game does (the plain window surface, created hidden, then shown),
// draws one fixed frame, and then waits in SDL_WaitEvent, drawing again only when the
// window asks for it; Esc or closing the window ends it. Run by bench/xvfb_figures.sh
// beside the game and the 60 Hz floor.
#include <SDL.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Teal, the colour of the board: a frame the watcher can recognise.
const std::vector<std::uint32_t> frame(640 * 480, 0x008080);

void Draw(SDL_Window* window) {
  SDL_Surface* screen = SDL_GetWindowSurface(window);
  if (screen == nullptr || SDL_LockSurface(screen) != 0) return;
  SDL_ConvertPixels(640, 480, SDL_PIXELFORMAT_XRGB8888, frame.data(), 640 * 4,
                    screen->format->format, screen->pixels, screen->pitch);
  SDL_UnlockSurface(screen);
  SDL_UpdateWindowSurface(window);
}

}  // namespace

int main() {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "waiter: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window =
      SDL_CreateWindow("Waiter", SDL_WINDOWPOS_CENTERED_DISPLAY(0),
                       SDL_WINDOWPOS_CENTERED_DISPLAY(0), 640, 480, SDL_WINDOW_HIDDEN);
  if (window == nullptr) {
    std::fprintf(stderr, "waiter: %s\n", SDL_GetError());
    return 1;
  }
  SDL_ShowWindow(window);
  Draw(window);
  for (SDL_Event e; SDL_WaitEvent(&e);) {
    if (e.type == SDL_QUIT) break;
    if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) break;
    if (e.type == SDL_WINDOWEVENT &&
        (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
         e.window.event == SDL_WINDOWEVENT_RESTORED))
      Draw(window);
  }
  // Ends without closing the window: SDL wakes SDL_WaitEvent by sending an event to the
  // window over a second X connection, and the Esc press that ends this program sends
  // one. The server may take the window's destruction over the first connection before
  // that event, and Xlib's default handler would then end the program with status 1.
  // The server closes the window with the connection.
  _exit(0);
}
