// Finding the default font in a process of its own. fontconfig reads its configuration,
// its caches and, when they are cold, every font file's header: seconds of work, which
// can crash (an address-space limit makes its XML parser fail in ways it does not
// survive) or hang (a font folder on a stuck mount). In a child process a crash or a hang
// ends only the child, and the game can end at once while the search runs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/draw/text.h"

namespace platform::text {

class FontSearch {
 public:
  // What the child does: the choice, or an empty file and in `why` what failed.
  using Chooser = FontChoice (*)(std::string& why);

  // limit_ms: the time the search is given, from its start.
  explicit FontSearch(int limit_ms = kLongestMs) : limit_ms_(limit_ms) {}
  FontSearch(const FontSearch&) = delete;
  FontSearch& operator=(const FontSearch&) = delete;
  ~FontSearch() { Cancel(); }

  // Starts the search in a child process. When none can be made, the search is done here
  // by Take instead, and the returned text (else empty) says so for the player.
  std::string Start(Chooser choose = ChooseFontSaying);
  bool started() const { return started_; }
  // Whether the search runs in a child whose answer has not been taken yet.
  bool InChild() const { return started_ && !here_; }
  // While it runs in a child: readable when the child has answered (or ended); else -1.
  int fd() const { return InChild() ? pipe_ : -1; }
  // The milliseconds left of the time it is given, counted from Start (0: up).
  int MsLeft() const;
  // Whether Take would return at once (never blocks).
  bool Ready();
  // The font found, with its file read: waits for the child until its time is up, after
  // which it is ended, or searches here when no child could be made. A child that crashed
  // or gave nothing is a problem of the returned font, never of the game.
  FoundFont Take();
  // Ends a search still running, at once, without waiting for its process to be gone.
  void Cancel();

  static constexpr int kLongestMs = 20000;

 private:
  FoundFont Finish();  // the child is done: its answer, as a font

  const int limit_ms_;
  std::uint64_t started_ms_ = 0;  // the monotonic clock at Start
  bool started_ = false;
  bool here_ = false;  // no child: Take searches in this process
  Chooser choose_ = nullptr;
  pid_t child_ = -1;
  int pipe_ = -1;  // the child's answer, read end
  std::string answer_;
  bool answer_done_ = false;
};

}  // namespace platform::text
