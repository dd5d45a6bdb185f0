// The random player on a small scale in every test run: title runs ended both ways, a few
// hundred matches of every kind, then one end frame of each kind, all checked against
// the oracle's model. bench/soak.cpp runs the same player long and measures memory.
#include <gtest/gtest.h>

#include <random>

#include "tests/random_player.h"
#include "tests/support.h"

namespace {

TEST(RandomPlay, EveryRunMatchesTheModel) {
  zt::ScratchFolder folder;  // no title picture: the title turns still run
  ASSERT_TRUE(player::DrawSequenceHolds(false));
  ASSERT_TRUE(player::DrawSequenceHolds(true));
  std::mt19937 rng(20261215);
  player::Tally tally;
  player::Board board;
  player::Problems problems;
  for (int run = 0; run < 2; ++run) {
    player::Script s(rng, tally, board);
    s.Idle(200);
    board = player::Run(s, s.End(run == 0), "title run " + std::to_string(run), problems);
  }
  for (int run = 0; run < 3; ++run) {
    player::Script s(rng, tally, board);
    player::PlayMatches(s, rng, 40);
    board = player::Run(s, s.End(run % 2 == 1), "match run " + std::to_string(run), problems);
  }
  player::CheckEndFrames(rng, tally, board, problems);
  // Every kind of ending and restart was played.
  EXPECT_GT(tally.red_wins, 0);
  EXPECT_GT(tally.blue_wins, 0);
  EXPECT_GT(tally.draws, 0);
  EXPECT_GT(tally.esc_ended, 0);
  EXPECT_GT(tally.x_then_z, 0);
  EXPECT_GT(tally.x_with_z, 0);
  EXPECT_GT(tally.z_alone_then_x, 0);
  EXPECT_GT(tally.misclicks, 0);
  std::string all;
  for (const std::string& p : problems) all += "\n  " + p;
  EXPECT_TRUE(problems.empty()) << problems.size() << " differences from the model:" << all;
}

}  // namespace
