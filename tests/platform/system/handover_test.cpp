// A second copy hands its token only to a socket of its own user: one planted by another
// user at the place the running copy would listen must not receive it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/system/handover.h"
#include "tests/support.h"

namespace {

TEST(HandOverSend, ASocketOfAnotherUserGetsNoToken) {
  // Only root can give a socket to another user; elsewhere the test is reported skipped.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the socket to another user";
  zt::ScratchFolder dir;
  const std::string path = dir.path() + "/zembrow.wayland-x.sock";
  platform::handover::Listener planted;
  ASSERT_TRUE(planted.Listen(path));
  // Ours, it is reached; another user's, it is not, though it would take the connection.
  EXPECT_TRUE(platform::handover::Send(path, "first"));
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(platform::handover::Send(path, "secret"));
  std::vector<std::string> got;
  planted.Serve([&](const std::string& token) { got.push_back(token); });
  EXPECT_EQ(got, std::vector<std::string>{"first"});
}

}  // namespace
