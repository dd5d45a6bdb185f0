// The text of the click that ends a match, in fresh processes: each sample is a child
// that takes the font into use as the game does at rest (warmed up, or not for the
// figure beside it), then draws the end's three lines for the first time, the same
// three again (the line cache), and another banner later. Cold and warmed children
// alternate; medians and quartiles of each. Figures are printed, never asserted.
//   zembrow_text_bench [rounds]     (default 15 of each)
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/perf/stats.h"
#include "platform/draw/surface.h"
#include "platform/draw/text.h"

namespace {

constexpr int kFigures = 4;
const char* const kNames[kFigures] = {
    "taking the font into use (us)",
    "the end's three lines, first time (us)",
    "the same three again (us)",
    "\"Blue Win!\" at 100 after them (us)",
};

void Line(platform::Surface& frame, int size, int x, int y, const char* text) {
  platform::text::SetSize(size);
  if (const platform::Mask* m = platform::text::Render(text)) frame.Stamp(x, y, *m, 0x010100);
}

void End(platform::Surface& frame) {
  Line(frame, 100, 130, 200, "Red Win!");
  Line(frame, 20, 50, 100, "もう一度遊ぶ場合はxキーを押した後ｚキーを押してください。");
  Line(frame, 20, 50, 130, "終了する場合は左上のescキーを押してください");
}

// One child's figures, in microseconds; false when it could not draw.
bool Sample(const platform::text::FoundFont& found, bool warm, double (&out)[kFigures]) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::close(pipe_fds[0]);
    platform::Surface frame(640, 480);
    double f[kFigures];
    double start = bench::NowUs();
    platform::text::FoundFont font = platform::text::FontFrom(found.choice, "");
    if (!platform::text::Use(std::move(font)).empty()) _exit(2);
    if (warm) platform::text::WarmUp();
    f[0] = bench::NowUs() - start;
    start = bench::NowUs();
    End(frame);
    f[1] = bench::NowUs() - start;
    start = bench::NowUs();
    End(frame);
    f[2] = bench::NowUs() - start;
    start = bench::NowUs();
    Line(frame, 100, 130, 200, "Blue Win!");
    f[3] = bench::NowUs() - start;
    platform::text::Shutdown();
    const bool sent = ::write(pipe_fds[1], f, sizeof f) == static_cast<ssize_t>(sizeof f);
    _exit(sent ? 0 : 3);
  }
  ::close(pipe_fds[1]);
  const bool got = ::read(pipe_fds[0], out, sizeof out) == static_cast<ssize_t>(sizeof out);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Stat(std::vector<double> v) {
  char text[64];
  std::snprintf(text, sizeof text, "%7.0f (%.0f-%.0f)", bench::Median(v),
                bench::Percentile(v, 0.25), bench::Percentile(v, 0.75));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  if (rounds <= 0) {
    std::fprintf(stderr, "usage: zembrow_text_bench [rounds]\n");
    return 2;
  }
  // Found once here; the children take it into use, each with nothing drawn before.
  const platform::text::FoundFont found = platform::text::FindFont();
  if (found.source == nullptr) {
    std::fprintf(stderr, "text_bench: %s\n", found.problem.c_str());
    return 1;
  }
  std::vector<double> figures[2][kFigures];
  for (int r = 0; r < rounds; ++r) {
    for (const bool warm : {false, true}) {
      double f[kFigures];
      if (!Sample(found, warm, f)) {
        std::fprintf(stderr, "text_bench: a child could not draw\n");
        return 1;
      }
      for (int i = 0; i < kFigures; ++i) figures[warm][i].push_back(f[i]);
    }
  }
  std::printf("the end's text in %s, fresh processes, medians of %d (quartiles)\n",
              found.choice.family.c_str(), rounds);
  std::printf("%-42s %22s %22s\n", "", "taken cold", "warmed up at rest");
  for (int i = 0; i < kFigures; ++i)
    std::printf("%-42s %22s %22s\n", kNames[i], Stat(figures[0][i]).c_str(),
                Stat(figures[1][i]).c_str());
  return 0;
}
