// The font search in a process of its own: the same font as a search here, a crash or a
// hang there costs only the text, and a problem says what really failed.
#include <fcntl.h>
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
#include "platform/system/std_streams.h"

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
  EXPECT_EQ(found.source != nullptr, !here.file.empty());
}

TEST(FontSearch, ACrashOrAHangEndsOnlyTheSearch) {
  FontSearch crashing;
  ASSERT_EQ(crashing.Start([](std::string&) -> FontChoice {
    ::raise(SIGSEGV);
    return {};
  }),
            "");
  const platform::text::FoundFont none = crashing.Take();
  EXPECT_EQ(none.source, nullptr);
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
  EXPECT_EQ(none.source, nullptr);
  EXPECT_NE(none.problem.find("did not finish within 1 s"), std::string::npos) << none.problem;
  // Not another whole limit from the take (half of it: room for a loaded machine).
  EXPECT_LT(took, std::chrono::milliseconds(kLimitMs / 2));
  EXPECT_EQ(hanging.fd(), -1);
  EXPECT_FALSE(hanging.InChild());
}

// fontconfig complains on stderr (a broken configuration, a cache it cannot write): a
// stderr that is a full pipe nobody reads, or a pipe whose reader has gone, neither holds
// the search up nor ends it, once the standard streams are guarded as the game guards
// them (in a child of the test's own).
TEST(FontSearch, AStderrThatTakesNothingCostsTheSearchNothing) {
  for (const bool reader_gone : {false, true}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int p[2];
      if (::pipe(p) != 0) _exit(10);
      if (reader_gone) {
        ::close(p[0]);
      } else {
        ::fcntl(p[1], F_SETFL, O_NONBLOCK);
        while (::write(p[1], "x", 1) > 0) {
        }
        ::fcntl(p[1], F_SETFL, 0);
      }
      ::dup2(p[1], 2);
      platform::std_streams::Guard();
      FontSearch search;
      if (!search
               .Start([](std::string& why) -> FontChoice {
                 const std::string complaint(64 * 1024, '!');
                 if (::write(2, complaint.data(), complaint.size()) < 0) {
                   // Refused: what a full stderr should do.
                 }
                 return platform::text::ChooseFontSaying(why);
               })
               .empty())
        _exit(11);
      const platform::text::FoundFont found = search.Take();
      if (found.problem.find("did not finish") != std::string::npos) _exit(1);
      if (found.problem.find("ended by signal") != std::string::npos) _exit(2);
      _exit(found.source != nullptr ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << (reader_gone ? "no reader: " : "a full pipe: ")
        << "1: the search did not finish in time; 2: it was ended by a signal; 3: no font";
  }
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
