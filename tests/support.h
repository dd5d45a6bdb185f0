// Shared test helpers: a scratch working folder, a file's bytes, a tiny PNG writer, the
// oracle's frames as surfaces, a table check and a builder for scripted input.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/draw/surface.h"
#include "platform/scripted/scripted.h"
#include "tests/oracle.h"

namespace zt {

// Moves the calling process (a child made for the purpose) into a mount namespace of its
// own whose mounts nobody else sees: root's own, else inside a user namespace where this
// user keeps its ids. False, with the reason in why, where none can be made.
bool OwnMountNamespace(std::string& why);

// Makes a fresh folder and makes it the working folder for the test's lifetime.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::string& path() const { return path_; }
  void Write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
  std::string previous_;
};

// Dates a file (its access and change times) at seconds since 1970, past January 2038
// too, whatever the width of time_t this test is built with. False when the kernel
// refuses.
bool DateFile(const std::string& path, std::int64_t seconds);
// 2040-06-01, past what a 32-bit time_t holds.
inline constexpr std::int64_t k2040 = 2222222222;

// The whole of a file's bytes; empty when it cannot be read.
std::string Slurp(const std::string& path);
// A log file's text (after its byte-order mark, UTF-16LE) as plain text, for ASCII content.
std::string LogText(const std::string& bytes);

// A PNG file (8-bit RGB or RGBA, stored deflate) written without any image library, so
// the decoder is checked against bytes it did not make. rgba holds 4 bytes per pixel;
// without alpha the fourth byte is dropped.
std::string EncodePng(int width, int height, const std::vector<std::uint8_t>& rgba, bool alpha);

// The oracle's match frame for a board, as a surface to compare with the game's.
platform::Surface ExpectedBoard(const oracle::Rows& rows);

// Counts differing pixels; on a difference writes actual/expected/diff PPMs into the
// test's output folder and returns a message naming them.
::testing::AssertionResult SameFrame(const platform::Surface& actual,
                                     const platform::Surface& expected, const char* name);

// A table of cases compared row by row: each row keeps its input, the expected and the
// actual value. When any row differs, Holds() fails and prints every row, the differing
// ones marked, so one run shows the whole pattern of a fault.
//   zt::Table t("CellAt");
//   for (const Case& c : cases) t.Row(input, expected, actual);
//   EXPECT_TRUE(t.Holds());
class Table {
 public:
  explicit Table(std::string what) : what_(std::move(what)) {}
  template <class T, class U>
  void Row(const std::string& input, const T& expected, const U& actual) {
    const bool same = expected == actual;
    differing_ += !same;
    rows_.push_back(
        {input, ::testing::PrintToString(expected), ::testing::PrintToString(actual), same});
  }
  ::testing::AssertionResult Holds() const;

 private:
  struct TableRow {
    std::string input, expected, actual;
    bool same;
  };
  std::string what_;
  std::vector<TableRow> rows_;
  int differing_ = 0;
};

// Input per message-processing call. The pointer stays where it was last put.
class Script {
 public:
  // n steps holding these keys (no button).
  Script& Keys(std::vector<int> keys, int n = 1);
  Script& Idle(int n = 1) { return Keys({}, n); }
  // The left button held over pixel (x, y) for one step, then released for one step.
  Script& Click(int x, int y);
  // Click the centre of cell (column, row).
  Script& ClickCell(int column, int row) { return Click(40 + 80 * column, 40 + 80 * row); }
  Script& Press(int x, int y, int n = 1);  // button held over (x, y) for n steps
  // One step in which the left button is pressed and released again over (x, y) before
  // the step's reads (a tap).
  Script& Tap(int x, int y);
  Script& TapCell(int column, int row) { return Tap(40 + 80 * column, 40 + 80 * row); }
  // One step in which these keys are pressed and released again, nothing held.
  Script& TapKeys(std::vector<int> keys);
  Script& Inactive(int n, int buttons = 0, std::vector<int> keys = {});
  Script& Close();
  Script& Raw(platform::scripted::Step step);
  std::vector<platform::scripted::Step> steps;

 private:
  int x_ = 0, y_ = 0;
};

// The board as six rows of 'R', 'B', 'o' (Open) and '#' (Locked).
std::string BoardText();

// Runs the whole program on the script; returns its exit status.
int RunScript(const Script& script,
              platform::scripted::Options options = platform::scripted::Options{});

// The presented frames of the last run, in order.
std::vector<const platform::scripted::Shot*> Presented();

}  // namespace zt
