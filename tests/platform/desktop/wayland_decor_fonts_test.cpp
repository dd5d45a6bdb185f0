// The title bar's fonts read aside: only where pango is loaded, on a thread of their
// own, and a reading that hangs holds the start up no longer than the bound.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/desktop/wayland_decor_fonts.h"

namespace {

std::atomic<int> loads{0};
std::atomic<bool> release{false};
std::thread::id loaded_on;

bool HeldLoad() {
  loaded_on = std::this_thread::get_id();
  ++loads;
  while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

namespace fonts = platform::wayland_decor_fonts;

TEST(DecorFonts, NothingIsReadWhereNoTitleBarLibraryIsLoaded) {
  loads = 0;
  release = true;
  EXPECT_FALSE(fonts::Warm("libzembrow-not-a-library.so.0", HeldLoad));
  EXPECT_TRUE(fonts::Settle(0));
  EXPECT_EQ(loads, 0);
}

TEST(DecorFonts, ReadsAsideAndAHangingReadHoldsTheStartOnlyUpToTheBound) {
  loads = 0;
  release = false;
  // The C library stands for pango: a library every test process has loaded.
  ASSERT_TRUE(fonts::Warm("libc.so.6", HeldLoad));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(fonts::Settle(50));  // still reading: the start goes on without it
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));
  EXPECT_FALSE(fonts::Warm("libc.so.6", HeldLoad)) << "a second reading beside the first";
  release = true;
  EXPECT_TRUE(fonts::Settle(60'000));
  EXPECT_EQ(loads, 1);
  EXPECT_NE(loaded_on, std::this_thread::get_id());
  // Once it is over, a new start reads again.
  ASSERT_TRUE(fonts::Warm("libc.so.6", HeldLoad));
  EXPECT_TRUE(fonts::Settle(60'000));
  EXPECT_EQ(loads, 2);
}

}  // namespace
