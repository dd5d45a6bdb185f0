// The title picture's state between reads, which the replays (one path, drawn every turn)
// do not reach: a second path, and what a sleep waits on while a change waits its read.
#include "platform/core/title_picture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/draw/surface.h"
#include "platform/system/log.h"
#include "tests/support.h"

namespace {

using platform::FileWatch;
using platform::TitlePicture;

constexpr std::uint64_t kPeriodMs = 32;

// A 4x4 opaque picture of one colour.
std::string Plain(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 16; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
  return zt::EncodePng(4, 4, rgba, false);
}

// A path watched anew has nothing read from it: the last path's picture is not drawn for
// it while its first read waits for the period, nor after that read fails.
TEST(TitlePicture, ANewPathShowsNothingOfTheLastOneUntilItIsRead) {
  zt::ScratchFolder folder;
  folder.Write("red.png", Plain(255, 0, 0));
  folder.Write("blue.png", Plain(0, 0, 255));
  TitlePicture picture(kPeriodMs);
  picture.Watch("red.png", FileWatch::Way::Poll);
  picture.Look(0);
  picture.LoadIfDue(0);
  ASSERT_TRUE(picture.Loaded());

  picture.Watch("blue.png", FileWatch::Way::Poll);
  picture.Look(10);
  picture.LoadIfDue(10);  // read once a period: not yet
  EXPECT_FALSE(picture.Loaded());
  picture.LoadIfDue(kPeriodMs);
  ASSERT_TRUE(picture.Loaded());
  platform::Surface target(8, 8);
  EXPECT_TRUE(picture.DrawInto(target, 0, 0, false));
  EXPECT_EQ(target.at(3, 3), 0x0000FFu);
  EXPECT_FALSE(picture.DrawInto(target, 0, 0, false));  // the same again changes nothing

  picture.Watch("missing.png", FileWatch::Way::Poll);
  picture.Look(2 * kPeriodMs);
  picture.LoadIfDue(2 * kPeriodMs);
  EXPECT_FALSE(picture.Loaded());
}

// A read that finds no file, or an empty one, does not hold back the next: a folder
// mounted over and the file copied into it, or a file made and then written, shows as
// soon as the bytes are there. A read that found bytes it could not decode still holds
// the next one back a period, so that a file rewritten without end is not read without end.
TEST(TitlePicture, OnlyAReadThatFoundBytesHoldsTheNextBack) {
  zt::ScratchFolder folder;
  folder.Write("title.png", Plain(255, 0, 0));
  if (FileWatch("title.png").fd() < 0) GTEST_SKIP() << "no notification on this machine";
  TitlePicture picture(kPeriodMs);
  picture.Watch("title.png", FileWatch::Way::Best);
  picture.Look(0);
  picture.LoadIfDue(0);
  ASSERT_TRUE(picture.Loaded());
  platform::Surface target(4, 4);

  struct Step {
    const char* what;
    const char* bytes;  // what the file holds at the first read after the change; null: none
    bool held;          // whether that read holds the next one back a period
  };
  std::uint64_t now = 100;
  for (const Step& step : {Step{"missing", nullptr, false}, Step{"empty", "", false},
                           Step{"not a picture", "no picture here", true}}) {
    SCOPED_TRACE(step.what);
    if (step.bytes == nullptr)
      ASSERT_EQ(::unlink("title.png"), 0);
    else
      folder.Write("title.png", step.bytes);
    ASSERT_TRUE(picture.Look(now));
    picture.LoadIfDue(now);
    ASSERT_FALSE(picture.Loaded());

    folder.Write("title.png", Plain(0, 0, 255));
    ASSERT_TRUE(picture.Look(now + 1));
    const std::uint64_t due = picture.WakeFor(platform::backend::kForever).until_ms;
    picture.LoadIfDue(now + 1);
    if (step.held) {
      EXPECT_EQ(due, now + kPeriodMs);
      EXPECT_FALSE(picture.Loaded());
      picture.LoadIfDue(now + kPeriodMs);
    } else {
      EXPECT_LE(due, now + 1);
    }
    ASSERT_TRUE(picture.Loaded());
    picture.DrawInto(target, 0, 0, false);
    EXPECT_EQ(target.at(0, 0), 0x0000FFu);
    folder.Write("title.png", Plain(255, 0, 0));  // back to red for the next step
    now += 10 * kPeriodMs;
    ASSERT_TRUE(picture.Look(now));
    picture.LoadIfDue(now);
    now += 10 * kPeriodMs;
  }
}

// A large title replaced by a small one: the buffers sized for the large one are given
// back, not kept for good.
TEST(TitlePicture, ASmallTitleAfterALargeOneKeepsNoLargeBuffer) {
  constexpr int kW = 1600, kH = 1200;  // 7.7 MB of pixels, and a file as large (stored)
  std::vector<std::uint8_t> noise(kW * kH * 4);
  std::uint32_t x = 12345;
  for (std::uint8_t& byte : noise)
    byte = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 24);
  zt::ScratchFolder folder;
  folder.Write("large.png", zt::EncodePng(kW, kH, noise, true));
  folder.Write("small.png", Plain(0, 0, 255));
  TitlePicture picture(kPeriodMs);
  picture.Watch("large.png", FileWatch::Way::Poll);
  picture.Look(0);
  picture.LoadIfDue(0);
  ASSERT_TRUE(picture.Loaded());
  const std::size_t large = picture.HeldBytes();
  EXPECT_GE(large, std::size_t{kW} * kH * 4);

  picture.Watch("small.png", FileWatch::Way::Poll);
  picture.Look(kPeriodMs);
  picture.LoadIfDue(kPeriodMs);
  ASSERT_TRUE(picture.Loaded());
  EXPECT_LT(picture.HeldBytes(), std::size_t{kW} * kH) << "of " << large << " held for the large";
}

// A picture that cannot be loaded is logged when the failure starts and when its reason
// changes, not at each read: polled, it is read again every second.
TEST(TitlePicture, AFailureIsLoggedOnceUntilItsReasonChanges) {
  zt::ScratchFolder folder;
  folder.Write("title.png", "not a picture");
  ASSERT_TRUE(platform::log::Open("Log.txt"));
  TitlePicture picture(kPeriodMs);
  picture.Watch("title.png", FileWatch::Way::Poll);
  std::uint64_t now = 0;
  for (; now < 3 * FileWatch::kReReadMs; now += FileWatch::kCheckMs) {
    picture.Look(now);
    picture.LoadIfDue(now);
  }
  folder.Write("title.png", "");
  for (const std::uint64_t end = now + 3 * FileWatch::kReReadMs; now < end;
       now += FileWatch::kCheckMs) {
    picture.Look(now);
    picture.LoadIfDue(now);
  }
  platform::log::Close();
  const std::string text = zt::LogText(zt::Slurp("Log.txt"));
  int said = 0;
  for (std::size_t at = 0; (at = text.find("cannot load", at)) != std::string::npos; ++at) ++said;
  EXPECT_EQ(said, 2) << text;
}

// Before any picture is drawn nothing is watched, so nothing bounds a sleep: a window
// put in the background before its first title turn sleeps until it is active again
// instead of waking at once, over and over.
TEST(TitlePicture, NothingWatchedWakesNoSleep) {
  const TitlePicture picture(kPeriodMs);
  const TitlePicture::Wake wake = picture.WakeFor(platform::backend::kForever);
  EXPECT_EQ(wake.until_ms, platform::backend::kForever);
  EXPECT_EQ(wake.fd, -1);
}

// What a sleep waits on: the watch's descriptor (notified) or its next check (polled)
// while the picture read is current; once a change is seen, only the time of its read,
// since the watch would only wake the sleep again for the same change.
TEST(TitlePicture, ASleepWaitsOnTheWatchUntilAChangeIsSeen) {
  constexpr std::uint64_t kLater = 5000;
  for (FileWatch::Way way : {FileWatch::Way::Best, FileWatch::Way::Poll}) {
    SCOPED_TRACE(way == FileWatch::Way::Best ? "notified" : "polled");
    zt::ScratchFolder folder;
    folder.Write("title.png", Plain(255, 0, 0));
    TitlePicture picture(kPeriodMs);
    picture.Watch("title.png", way);
    picture.Look(0);
    picture.LoadIfDue(0);
    ASSERT_TRUE(picture.Loaded());

    const TitlePicture::Wake current = picture.WakeFor(kLater);
    FileWatch probe("title.png", way);  // whether this machine gives notification
    if (probe.fd() >= 0) {
      EXPECT_GE(current.fd, 0);
      EXPECT_EQ(current.until_ms, kLater);
    } else {
      EXPECT_EQ(current.fd, -1);
      EXPECT_EQ(current.until_ms, FileWatch::kCheckMs);  // the check after the one at 0
    }

    folder.Write("title.png", Plain(0, 0, 255) + "longer");
    picture.Look(FileWatch::kCheckMs);
    const TitlePicture::Wake waiting = picture.WakeFor(kLater);
    EXPECT_EQ(waiting.fd, -1);
    EXPECT_EQ(waiting.until_ms, kPeriodMs);  // the period since the read at 0
    picture.LoadIfDue(kPeriodMs);
    platform::Surface target(4, 4);
    picture.DrawInto(target, 0, 0, false);
    EXPECT_EQ(target.at(0, 0), 0x0000FFu);
    EXPECT_EQ(picture.WakeFor(kLater).fd, current.fd);
  }
}

}  // namespace
