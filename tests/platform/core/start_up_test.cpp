// The seam between the core and a backend: the start-up refusals a backend gives are said
// by the core, the same for every backend, on stderr and in the log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/backend.h"
#include "platform/scripted/scripted.h"
#include "tests/support.h"

namespace {

// Log.txt's text without its byte-order mark, UTF-16LE taken down to ASCII, each line
// without its time stamp and the version left out of the first; "(none)" when there is
// no file.
std::string LogLines() {
  if (!std::filesystem::exists("Log.txt")) return "(none)";
  const std::string text = zt::LogText(zt::Slurp("Log.txt"));
  std::string lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t tab = line.find_first_not_of("0123456789:\t");
    line = line.substr(tab == std::string::npos ? line.size() : tab);
    if (line.starts_with("Zembrow ") && line.ends_with(" starting")) line = "Zembrow - starting";
    lines += line + "\n";
    start = end + 1;
  }
  return lines;
}

// ASCII text as a log file holds it: a byte-order mark, then UTF-16LE.
std::string Utf16Log(const std::string& ascii) {
  std::string bytes("\xFF\xFE", 2);
  for (char ch : ascii) bytes += {ch, '\0'};
  return bytes;
}

TEST(BackendSeam, TheCoreSaysTheScriptedBackendsRefusals) {
  struct Case {
    const char* name;
    platform::scripted::Options options;
    std::string stderr_text;
    std::string log;  // the lines of Log.txt afterwards
  };
  const Case cases[] = {
      // A second copy leaves the running copy's log alone: it never opens one.
      {"another copy",
       {.another_copy_running = true},
       std::string("zembrow: ") + platform::backend::kAnotherCopyRunning + "\n",
       "the running copy's line\n"},
      {"no display",
       {.no_display = true},
       std::string("zembrow: ") + platform::backend::kNoDisplay + "\n",
       std::string("Zembrow - starting\n") + platform::backend::kNoDisplay + "\nstart-up failed\n"},
  };
  zt::Table t("refusal: stderr | Log.txt");
  for (const Case& c : cases) {
    zt::ScratchFolder folder;
    folder.Write("Log.txt", Utf16Log("1:\tthe running copy's line\n"));
    zt::Script s;
    s.Idle(5);
    ::testing::internal::CaptureStderr();
    const int status = zt::RunScript(s, c.options);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, -1) << c.name;
    t.Row(c.name, c.stderr_text + "|" + c.log, said + "|" + LogLines());
  }
  EXPECT_TRUE(t.Holds());
}

}  // namespace
