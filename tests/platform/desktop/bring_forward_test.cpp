// Bringing the running copy's window forward for a second copy: which window, and what
// the window manager is asked.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/desktop/bring_forward.h"
#include "tests/support.h"

namespace {

// A second copy's request for the running copy's window, on windows of the test's own:
// 5 is another program's, 6 ours by process id but of another class, 7 the game's.
class FakeWindows : public platform::WindowSystem {
 public:
  FakeWindows(bool iconic, bool manager_activates)
      : iconic_(iconic), manager_activates_(manager_activates) {}
  std::vector<unsigned long> Candidates() override { return {5, 6, 7}; }
  bool Matches(unsigned long window, long pid, const char* window_class) override {
    const long pids[] = {99, 42, 42};
    const char* classes[] = {"Zembrow", "Other", "Zembrow"};
    return pid == pids[window - 5] && std::strcmp(window_class, classes[window - 5]) == 0;
  }
  bool Iconic(unsigned long) override { return iconic_; }
  bool ManagerActivates() override { return manager_activates_; }
  void Map(unsigned long w) override { asked += "map " + std::to_string(w) + "; "; }
  void Activate(unsigned long w) override { asked += "activate " + std::to_string(w) + "; "; }
  void RaiseAndFocus(unsigned long w) override {
    asked += "raise and focus " + std::to_string(w) + "; ";
  }
  std::string asked;

 private:
  bool iconic_, manager_activates_;
};

TEST(BringForward, TheGamesWindowIsShownAndActivated) {
  struct Case {
    const char* name;
    bool iconic, manager_activates;
    long pid;
    bool found;
    const char* asked;
  } cases[] = {
      // Mapped too, for managers that do not un-minimise on activation.
      {"minimised, a manager that activates", true, true, 42, true, "map 7; activate 7; "},
      {"shown, a manager that activates", false, true, 42, true, "activate 7; "},
      {"minimised, no such manager", true, false, 42, true, "map 7; raise and focus 7; "},
      {"shown, no such manager", false, false, 42, true, "raise and focus 7; "},
      {"no window of that process", true, true, 43, false, ""},
      {"no process", true, true, 0, false, ""},
  };
  zt::Table t("requests");
  for (const Case& c : cases) {
    FakeWindows windows(c.iconic, c.manager_activates);
    const bool found = platform::BringForward(windows, c.pid, "Zembrow");
    t.Row(c.name, std::string(c.found ? "found: " : "none: ") + c.asked,
          std::string(found ? "found: " : "none: ") + windows.asked);
  }
  EXPECT_TRUE(t.Holds());
}

}  // namespace
