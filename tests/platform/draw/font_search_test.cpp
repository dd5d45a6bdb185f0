// The font search in a process of its own: the same font as a search here, a crash or a
// hang there costs only the text, and a problem says what really failed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
