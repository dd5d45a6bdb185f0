// The font the text is drawn in: found in a process of its own (see font_search.h) and
// taken into use once, when found or when text is first drawn, whichever comes first. A
// problem with it is said to the player (log::Say), and the text goes on without it.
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
  // Takes the font into use if it has been found; never waits.
  void TakeIfFound();
  // Readies text for drawing: the search started, its font taken into use (waiting for it
  // if it is still searching), and the size last asked for set.
  void ReadyToDraw();
  // Kept until text is drawn: taking the font into use starts at the default size.
  void SetSize(int size) { size_ = size; }
  // Ends a search still running, without waiting for it.
  void Cancel();

 private:
  void Take(bool wait);

  std::optional<text::FontSearch> search_;  // made as it starts: it starts only once
  int size_ = 0;                            // 0: never set
};

}  // namespace platform
