// libdecor pointed at its cairo plugin alone where another lies beside it, through a
// folder of ours that holds one link and goes again; left to choose otherwise.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/desktop/wayland_decor_plugin.h"

namespace {

namespace fs = std::filesystem;
namespace plugin = platform::wayland_decor_plugin;

// A folder of the test's own: "plugins" plays the folder libdecor loads from, "place" the one
// where ours is made. The destructor removes both, also when an ASSERT leaves the test early.
struct Scratch {
  fs::path root;
  Scratch() {
    // mkdtemp writes the chosen name over the X's, so it needs a string it may change.
    std::string pattern = (fs::temp_directory_path() / "zembrow-decor-test.XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    fs::create_directory(root / "plugins");
    fs::create_directory(root / "place");
  }
  ~Scratch() { fs::remove_all(root); }
  void Plugin(const char* name) const { std::ofstream(root / "plugins" / name) << "so"; }
  // Full paths, to compare directly with what PreferCairoIn returns.
  std::vector<std::string> InPlace() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root / "place")) names.push_back(e.path().string());
    return names;
  }
};

TEST(DecorPlugin, CairoAloneWhereAnotherPluginLiesBesideIt) {
  Scratch s;
  s.Plugin("libdecor-cairo.so");
  s.Plugin("libdecor-gtk.so");
  s.Plugin("README");
  const std::string ours =
      plugin::PreferCairoIn((s.root / "plugins").string(), (s.root / "place").string());
  // Fatal, since listing an empty path below would throw.
  ASSERT_FALSE(ours.empty());
  EXPECT_EQ(s.InPlace(), std::vector<std::string>{ours});
  std::vector<std::string> inside;
  for (const auto& e : fs::directory_iterator(ours)) inside.push_back(e.path().filename());
  EXPECT_EQ(inside, std::vector<std::string>{"libdecor-cairo.so"});
  // A link to the plugin where it lies, not a copy of it.
  EXPECT_EQ(fs::read_symlink(fs::path(ours) / "libdecor-cairo.so"),
            s.root / "plugins" / "libdecor-cairo.so");
  // Forget takes no path: the module itself remembers the folder it made.
  plugin::Forget();
  EXPECT_TRUE(s.InPlace().empty()) << "our folder is left behind";
}

TEST(DecorPlugin, LibdecorChoosesWhereThereIsNothingToAvoid) {
  const std::vector<std::vector<const char*>> cases = {
      {"libdecor-cairo.so"}, {"libdecor-gtk.so"}, {"libdecor-gtk.so", "libdecor-other.so"}, {}};
  for (const auto& plugins : cases) {
    // Made anew for each case, so that one case's plugins do not add to the next's.
    Scratch s;
    for (const char* p : plugins) s.Plugin(p);
    // The last case has no plugins, hence no first name to show.
    SCOPED_TRACE(plugins.size() > 0 ? plugins[0] : "(none)");
    EXPECT_EQ(plugin::PreferCairoIn((s.root / "plugins").string(), (s.root / "place").string()),
              "");
    EXPECT_TRUE(s.InPlace().empty());
  }
  // A plugin folder that does not exist is answered like an empty one.
  Scratch s;
  EXPECT_EQ(plugin::PreferCairoIn((s.root / "missing").string(), (s.root / "place").string()), "");
}

// The player's own LIBDECOR_PLUGIN_DIR wins.
TEST(DecorPlugin, ThePlayersFolderIsKept) {
  ::setenv("LIBDECOR_PLUGIN_DIR", "/players/own", 1);
  plugin::PreferCairo();
  EXPECT_STREQ(std::getenv("LIBDECOR_PLUGIN_DIR"), "/players/own");
  // Forget must leave alone a variable that PreferCairo did not set.
  plugin::Forget();
  EXPECT_STREQ(std::getenv("LIBDECOR_PLUGIN_DIR"), "/players/own");
  ::unsetenv("LIBDECOR_PLUGIN_DIR");
}

}  // namespace
