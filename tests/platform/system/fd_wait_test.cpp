// The sleep on descriptors: what ends it, and the poll timeout towards a deadline.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/system/fd_wait.h"

namespace {

// The sleep on the display connection: events a display library has already read off the
// connection are not on it any more, so poll() alone would sleep past them.
TEST(Sleep, EventsAlreadyReadEndTheSleepAndAReadableFdDoesToo) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // Nothing arrives on the pipe for a second; queued events must end an unbounded sleep
  // long before that.
  std::atomic<bool> written{false};
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    written = true;
    EXPECT_EQ(::write(pipe_fds[1], "x", 1), 1);
  });
  int asked = 0;
  platform::WaitOnFds({pipe_fds[0]}, -1, [&] { return ++asked > 0; });
  EXPECT_FALSE(written) << "slept although events were queued";
  EXPECT_EQ(asked, 1);
  late.join();
  // Nothing queued: the readable descriptor (also when listed after one of -1) ends it.
  EXPECT_TRUE(platform::WaitOnFds({-1, pipe_fds[0]}, -1, [] { return false; }));
  // A bound with nothing to wait for.
  EXPECT_TRUE(platform::WaitOnFds({}, 1, nullptr));
  EXPECT_EQ(platform::PollTimeout(100, UINT64_MAX), -1);
  EXPECT_EQ(platform::PollTimeout(100, 132), 32);
  EXPECT_EQ(platform::PollTimeout(140, 132), 0);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

// Every descriptor of the sleep ends it, wherever it is listed: the display connection,
// the title's watch, the signal pipe and the hand-over socket share one poll set.
TEST(Sleep, EachDescriptorOfTheSetEndsTheSleep) {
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
    platform::WaitOnFds({pipes[0][0], pipes[1][0], pipes[2][0], pipes[3][0]}, -1, nullptr);
    {
      std::lock_guard lock(m);
      done = true;
    }
    cv.notify_one();
    rescue.join();
    EXPECT_FALSE(rescued) << "the sleep did not end on its readable descriptor";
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

}  // namespace
