// The title picture's cost, interleaved in one run so every figure sees the same machine:
// a title turn as the game runs it (the file unchanged: a look at its watch, and the kept
// picture drawn only where that could change the screen, which is what nearly every turn
// is), a turn after the file changed (read,
// check, decode, draw), and SDL_image decoding the same file on its own.
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/perf/stats.h"
#include "platform/draw/image.h"
#include "platform/draw/surface.h"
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
  platform::Surface target(platform::kWidth, platform::kHeight);
  std::vector<std::uint8_t> buffer;
  platform::Image picture;
  std::string reason;
  std::vector<double> unchanged, changed, bare;
  for (int i = 0; i < 300; ++i) {
    double start = bench::NowUs();
    platform::DrawImageFile(0, 0, path, true);
    unchanged.push_back(bench::NowUs() - start);

    // What the platform does when the watch says the file may have changed.
    start = bench::NowUs();
    if (platform::image::LoadFile(path, buffer, picture, reason)) target.Blit(0, 0, picture);
    changed.push_back(bench::NowUs() - start);

    start = bench::NowUs();
    SDL_Surface* s = IMG_Load(path);
    SDL_FreeSurface(s);
    bare.push_back(bench::NowUs() - start);
  }
  const double u = bench::Median(unchanged), c = bench::Median(changed), b = bench::Median(bare);
  std::printf("title picture %s, %zu runs each, interleaved\n", path, unchanged.size());
  std::printf("  title turn, file unchanged (watch, draw):      median %8.1f us\n", u);
  std::printf("  after a change (read, check, decode, draw):    median %8.1f us\n", c);
  std::printf("  bare IMG_Load + free:                          median %8.1f us\n", b);
  std::printf("  ratios to the bare load: unchanged %.3f, changed %.3f\n", u / b, c / b);
  platform::Shutdown();
  return 0;
}
