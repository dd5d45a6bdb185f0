// One title turn's picture work (read, decode, draw, release) against SDL_image decoding
// the same file on its own, interleaved in one run so both see the same machine.
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <vector>

#include "bench/perf/stats.h"
#include "platform/platform.h"
#include "platform/scripted/scripted.h"

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "title2.png";
  platform::scripted::Load(std::vector<platform::scripted::Step>(2),
                           {.keep = platform::scripted::Keep::None});
  if (platform::Init() != 0) return 1;
  IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
  if (platform::DrawImageFile(0, 0, path, true) != 0) {
    std::fprintf(stderr, "cannot load %s\n", path);
    return 1;
  }
  std::vector<double> turn, bare;
  for (int i = 0; i < 300; ++i) {
    double start = bench::NowUs();
    platform::DrawImageFile(0, 0, path, true);
    turn.push_back(bench::NowUs() - start);

    start = bench::NowUs();
    SDL_Surface* s = IMG_Load(path);
    SDL_FreeSurface(s);
    bare.push_back(bench::NowUs() - start);
  }
  const double t = bench::Median(turn), b = bench::Median(bare);
  std::printf("title picture %s, %zu runs each, interleaved\n", path, turn.size());
  std::printf("  title turn (read, check, decode, draw, release): median %8.1f us\n", t);
  std::printf("  bare IMG_Load + free:                            median %8.1f us\n", b);
  std::printf("  ratio: %.3f\n", t / b);
  platform::Shutdown();
  return 0;
}
