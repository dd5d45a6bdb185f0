// What a new 640x480 screen costs the first time it is drawn on, as at a start: memory the
// process has never used, either zero-filled by std::vector (each 4 KiB page faulted in
// as it is written) or the platform's Surface (mapped with its pages in place), then
// drawn over once. Every buffer is kept to the end, so no run reuses another's memory.
// The two alternate in one run; medians are printed, never asserted.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/perf/stats.h"
#include "platform/draw/surface.h"

int main() {
  constexpr int kRuns = 60;
  std::vector<std::vector<std::uint32_t>> vectors;
  std::vector<platform::Surface> surfaces;
  vectors.reserve(kRuns);
  surfaces.reserve(kRuns);
  std::vector<double> filled, mapped;
  for (int i = 0; i < kRuns; ++i) {
    double start = bench::NowUs();
    std::vector<std::uint32_t>& pixels = vectors.emplace_back(640 * 480, 0);
    std::fill(pixels.begin(), pixels.end(), 0x008080);
    filled.push_back(bench::NowUs() - start);

    start = bench::NowUs();
    platform::Surface& screen = surfaces.emplace_back(640, 480);
    screen.FillBox(0, 0, 640, 480, 0x008080);
    mapped.push_back(bench::NowUs() - start);
  }
  const double f = bench::Median(filled), m = bench::Median(mapped);
  std::printf("a new 640x480 screen in fresh memory, drawn over once; %d runs each, interleaved\n",
              kRuns);
  std::printf("  zero-filled vector, pages faulted in: median %8.1f us\n", f);
  std::printf("  Surface, pages mapped in place:       median %8.1f us\n", m);
  std::printf("  ratio: %.3f\n", m / f);
  return 0;
}
