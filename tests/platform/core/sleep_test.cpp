// The core's one sleep at the seam, on the scripted backend: the sources of the real world
// end a rest too (input, the window and the title's watch are the replays' part). Each case
// runs in a child process of its own where the signals module takes over its signals.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/scripted/scripted.h"
#include "platform/system/signals.h"
#include "tests/support.h"

namespace {

using platform::scripted::Step;

// Runs body in a child process; its exit status (0: every check held), or -1.
template <typename Body>
int InChild(Body body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A signal that asks the game to end, 5 s into a rest at the title: the rest ends then, and
// that message processing reports the window closed.
TEST(SleepSeam, ASignalEndsARest) {
  zt::ScratchFolder folder;
  const int status = InChild([] {
    platform::signals::Start();
    platform::signals::Begin(-1);
    Step signal;
    signal.arrive_ms = 5000;
    signal.on_arrive = [] {
      ::kill(::getpid(), SIGTERM);
      pollfd p{platform::signals::WakeFd(), POLLIN, 0};
      ::poll(&p, 1, 10000);  // the signals' thread has seen it
    };
    platform::scripted::Load({Step{}, Step{}, Step{}, Step{}, signal, Step{}});
    if (platform::Init() != 0) return 2;
    int result = 0, calls = 0;
    while (result == 0 && calls < 10) {
      result = platform::ProcessMessages();
      ++calls;
    }
    const auto& rests = platform::scripted::Rests();
    const bool ended_at_signal = !rests.empty() && rests.back().step == 4 &&
                                 rests.back().to_us - rests.back().from_us == 5'000'000u;
    platform::Shutdown();
    platform::signals::End();
    if (result != -1) return 3;
    if (platform::scripted::StepsTaken() != 4) return 4;  // no turn after the signal
    return ended_at_signal ? 0 : 5;
  });
  EXPECT_EQ(status, 0) << "2: no Init, 3: not closed, 4: a turn after the signal, 5: the "
                          "rest did not end at the signal";
}

// The font search's answer is taken in while the title rests, before any text is drawn,
// and the rests go on as if nothing had come: once the black front is shown (the first
// rest waits for that), none of them ends.
TEST(SleepSeam, TheFontIsTakenWhileTheTitleRests) {
  zt::ScratchFolder folder;
  platform::scripted::Load(std::vector<Step>(8));
  ASSERT_EQ(platform::Init(), 0);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(platform::ProcessMessages(), 0);
  const auto& rests = platform::scripted::Rests();
  ASSERT_GE(rests.size(), 3u);
  for (size_t i = 1; i < rests.size(); ++i)
    EXPECT_TRUE(rests[i].endless) << "a rest ended in step " << rests[i].step;
  platform::Shutdown();
  std::ifstream in("Log.txt", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::string ascii;
  for (size_t i = 2; i < bytes.size(); i += 2) ascii += bytes[i];
  EXPECT_NE(ascii.find("text in "), std::string::npos) << ascii;
}

}  // namespace
