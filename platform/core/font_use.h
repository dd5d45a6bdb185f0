// The font the text is drawn in: found in a process of its own (see font_search.h) and
// taken into use once, when its answer comes (it wakes the sleep) or when its time is up.
// A problem with it is said to the player (log::Say), and the text goes on without it.
#pragma once

#include <optional>
#include <string>

#include "platform/draw/font_search.h"

namespace platform {

class FontUse {
 public:
  // Starts the search, the first time only. Finding the font takes long (fontconfig reads
  // its configuration and its caches): the core starts it when the game first has nothing
  // to do, with the title on screen, so that it takes nothing from the start, or when text
  // is drawn before that. A crash in its process costs only the text, and an end of the
  // game ends it at once. Started once the window is open, so never while SDL's start-up
  // may be forking helpers of its own.
  void Start();
  // While the search runs in its process: its answer's descriptor, and the milliseconds
  // left of its time (counted from its start); -1 and 0 otherwise.
  int fd() const;
  int MsLeft() const;
  // Whether the search runs in its process and its answer has not been taken.
  bool Searching() const;
  // Takes the font into use once the search has answered, or gives it up once its time is
  // up (said to the player); never waits. Called while no text is being drawn: the font
  // taken is readied for its first line (text::WarmUp).
  void TakeIfDone();
  // Readies text for drawing: the search started, its font taken into use if it has
  // answered (the core waits for it before, handling the window) or searched for here
  // when no process could be made for it, and the size last asked for set.
  void ReadyToDraw();
  // Kept until text is drawn: taking the font into use starts at the default size.
  void SetSize(int size) { size_ = size; }
  // Says, once, that the font's file no longer reads as it did (text::NewProblem).
  void SayNewProblem();
  // Ends a search still running, without waiting for it.
  void Cancel();

 private:
  void Take();
  bool Answered();

  std::optional<text::FontSearch> search_;  // made as it starts: it starts only once
  int size_ = 0;                            // 0: never set
  bool said_without_ = false;               // text drawn without it while it ran: logged
};

}  // namespace platform
