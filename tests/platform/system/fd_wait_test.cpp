// The sleep on descriptors: what ends it, what it marks, and the poll timeout towards a
// deadline.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/system/fd_wait.h"

namespace {

TEST(Sleep, PollTimeoutCountsTowardsTheDeadline) {
  EXPECT_EQ(platform::PollTimeout(100, UINT64_MAX), -1);
  EXPECT_EQ(platform::PollTimeout(100, 132), 32);
  EXPECT_EQ(platform::PollTimeout(140, 132), 0);
}

// Every descriptor of the set ends the sleep, wherever it is listed (the display
// connection, the title's watch, the font search, the signal pipe and the hand-over
// socket share one poll), and the wait marks exactly those that spoke: whoever asks after
// it learns what woke it without a second look.
TEST(Sleep, EachDescriptorOfTheSetEndsTheSleepAndIsMarked) {
  int pipes[4][2];
  for (auto& p : pipes) ASSERT_EQ(::pipe(p), 0);
  for (int readable = 0; readable < 4; ++readable) {
    SCOPED_TRACE("readable: descriptor " + std::to_string(readable));
    ASSERT_EQ(::write(pipes[readable][1], "x", 1), 1);
    // Should the sleep miss it, the others are written to after 10 s so the test ends.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool rescued = false;
    std::thread rescue([&] {
      std::unique_lock lock(m);
      if (cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) return;
      rescued = true;
      for (int i = 0; i < 4; ++i) {
        if (i != readable) {
          EXPECT_EQ(::write(pipes[i][1], "x", 1), 1);
        }
      }
    });
    platform::WakeSet set;
    EXPECT_EQ(set.Add(-1), -1);  // no source: no place
    int places[4];
    for (int i = 0; i < 4; ++i) places[i] = set.Add(pipes[i][0], i % 2 == 1);
    EXPECT_EQ(set.size(), 4);
    set.Wait(-1);
    {
      std::lock_guard lock(m);
      done = true;
    }
    cv.notify_one();
    rescue.join();
    EXPECT_FALSE(rescued) << "the sleep did not end on its readable descriptor";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(set.Ready(places[i]), i == readable) << i;
    EXPECT_FALSE(set.Ready(-1));
    char drain[8];
    for (auto& p : pipes) {
      const int flags = ::fcntl(p[0], F_GETFL);
      ::fcntl(p[0], F_SETFL, flags | O_NONBLOCK);
      while (::read(p[0], drain, sizeof drain) > 0) {
      }
    }
  }
  for (auto& p : pipes) {
    ::close(p[0]);
    ::close(p[1]);
  }
}

// A source that went away (its writer closed: a font search's process that ended) has
// something to say too; a wait on the real-time sources alone leaves the others unasked.
TEST(Sleep, AHangUpEndsTheSleepAndARealTimeWaitAsksOnlyThoseSources) {
  int gone[2], other[2];
  ASSERT_EQ(::pipe(gone), 0);
  ASSERT_EQ(::pipe(other), 0);
  ::close(gone[1]);
  ASSERT_EQ(::write(other[1], "x", 1), 1);
  platform::WakeSet set;
  const int readable = set.Add(other[0]);
  set.Wait(0, true);  // nothing of the real world in the set: nothing marked
  EXPECT_FALSE(set.AnyReady());
  const int hung_up = set.Add(gone[0], true);
  set.Wait(-1, true);
  EXPECT_TRUE(set.Ready(hung_up));
  EXPECT_FALSE(set.Ready(readable));
  set.Wait(0);
  EXPECT_TRUE(set.Ready(readable));
  ::close(gone[0]);
  ::close(other[0]);
  ::close(other[1]);
}

}  // namespace
