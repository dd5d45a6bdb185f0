// The worst match frame on the software surface: clear, the full background box, the 15
// grid lines, 48 pieces, a banner and the two instruction lines, through the same calls
// the match loop makes.
#include <cstdio>
#include <vector>

#include "bench/perf/stats.h"
#include "platform/platform.h"
#include "platform/scripted/scripted.h"

namespace {

void WorstFrame() {
  using namespace platform;
  ClearTarget();
  FillBox(0, 0, kWidth, kHeight, MakeColor(0, 128, 128));
  for (int x = 80; x < 800; x += 80) DrawLine(x, 0, x, kHeight, MakeColor(0, 0, 0));
  for (int y = 80; y < 560; y += 80) DrawLine(0, y, kWidth, y, MakeColor(0, 0, 0));
  for (int i = 0; i < 48; ++i)
    FillCircle(40 + 80 * (i / 6), 40 + 80 * (i % 6), 30,
               i % 2 ? MakeColor(0, 0, 255) : MakeColor(255, 0, 0));
  SetFontSize(100);
  DrawText(130, 200, MakeColor(215, 0, 58), "Red Win!");
  SetFontSize(20);
  DrawText(50, 100, MakeColor(256, 256, 256),
           "もう一度遊ぶ場合はxキーを押した後ｚキーを押してください。");
  DrawText(50, 130, MakeColor(256, 256, 256), "終了する場合は左上のescキーを押してください");
}

}  // namespace

int main() {
  platform::scripted::Load(std::vector<platform::scripted::Step>(2),
                           {.keep = platform::scripted::Keep::None});
  if (platform::Init() != 0) return 1;
  platform::SetDrawTarget(platform::Screen::Back);

  // The first decided frame opens the face at both sizes and renders the texts.
  double start = bench::NowUs();
  WorstFrame();
  const double first = bench::NowUs() - start;

  std::vector<double> samples;
  for (int i = 0; i < 2000; ++i) {
    start = bench::NowUs();
    WorstFrame();
    samples.push_back(bench::NowUs() - start);
  }
  std::printf("worst match frame (clear, box, 15 lines, 48 discs, banner, 2 text lines)\n");
  std::printf("  first frame (fonts opened, texts rendered): %8.1f us\n", first);
  std::printf("  median of %zu frames:                      %8.1f us\n", samples.size(),
              bench::Median(samples));
  std::printf("  90th percentile:                            %8.1f us\n",
              bench::Percentile(samples, 0.9));
  platform::Shutdown();
  return 0;
}
