// The font search in a process of its own: the same font as a search here, a crash or a
// hang there costs only the text, and a problem says what really failed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/draw/font_search.h"
#include "platform/draw/text.h"

namespace {

using platform::text::FontChoice;
using platform::text::FontSearch;

TEST(FontSearch, FindsWhatASearchHereFinds) {
  const FontChoice here = platform::text::ChooseFont();
  FontSearch search;
  ASSERT_EQ(search.Start(), "");
  const platform::text::FoundFont found = search.Take();
  EXPECT_EQ(found.choice.file, here.file);
  EXPECT_EQ(found.choice.family, here.family);
  EXPECT_EQ(found.choice.index, here.index);
  EXPECT_EQ(found.choice.japanese, here.japanese);
  EXPECT_EQ(found.choice.fixed_pitch, here.fixed_pitch);
  EXPECT_EQ(found.choice.synthetic_bold, here.synthetic_bold);
  EXPECT_EQ(found.data != nullptr, !here.file.empty());
}

TEST(FontSearch, ACrashOrAHangEndsOnlyTheSearch) {
  FontSearch crashing;
  ASSERT_EQ(crashing.Start([](std::string&) -> FontChoice {
    ::raise(SIGSEGV);
    return {};
  }),
            "");
  const platform::text::FoundFont none = crashing.Take();
  EXPECT_EQ(none.data, nullptr);
  // 11, or 6 where a sanitizer turns the crash into an abort.
  EXPECT_NE(none.problem.find("ended by signal"), std::string::npos) << none.problem;

  // A search that never ends is ended at once (a hang here fails by the test's timeout).
  FontSearch hanging;
  ASSERT_EQ(hanging.Start([](std::string&) -> FontChoice {
    for (;;) ::pause();
  }),
            "");
  EXPECT_FALSE(hanging.Ready());
  hanging.Cancel();
  EXPECT_FALSE(hanging.started());
}

// The time a search is given counts from its start: one that never answers and was
// started more than its time ago is given up at once when it is taken, with the reason,
// and its descriptor says nothing more is to come from it.
TEST(FontSearch, ItsTimeCountsFromItsStart) {
  constexpr int kLimitMs = 1000;
  FontSearch hanging(kLimitMs);
  ASSERT_EQ(hanging.Start([](std::string&) -> FontChoice {
    for (;;) ::pause();
  }),
            "");
  EXPECT_GE(hanging.fd(), 0);
  EXPECT_GT(hanging.MsLeft(), 0);
  EXPECT_LE(hanging.MsLeft(), kLimitMs);
  ::usleep((kLimitMs + 100) * 1000);
  EXPECT_EQ(hanging.MsLeft(), 0);
  const auto before = std::chrono::steady_clock::now();
  const platform::text::FoundFont none = hanging.Take();
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(none.data, nullptr);
  EXPECT_NE(none.problem.find("did not finish within 1 s"), std::string::npos) << none.problem;
  // Not another whole limit from the take (half of it: room for a loaded machine).
  EXPECT_LT(took, std::chrono::milliseconds(kLimitMs / 2));
  EXPECT_EQ(hanging.fd(), -1);
  EXPECT_FALSE(hanging.InChild());
}

// Out of descriptors, the problem says so rather than "no font".
TEST(FontSearch, WithoutDescriptorsTheProblemSaysSo) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::vector<int> held;
    for (int fd; (fd = ::dup(0)) >= 0;) held.push_back(fd);
    const std::string problem = platform::text::FindFont().problem;
    const bool named = problem.find("descriptors") != std::string::npos ||
                       problem.find("Too many open files") != std::string::npos;
    if (!named && ::write(2, problem.data(), problem.size()) < 0) ::_exit(2);
    ::_exit(named ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
