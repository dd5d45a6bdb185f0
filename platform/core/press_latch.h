// Presses that begin and end between two reads: polling alone would miss them (touchpad
// taps, remote desktops and clickers deliver the press and the release together), so a
// press is kept until a read has seen it.
#pragma once

#include <cstdint>

namespace platform {

// One key or button, fed with its press and release events as they are handled and read
// by polling. `turn` counts the message-processing calls that end a title turn or a
// match frame: a press is good for the reads of the turn in which it was handled, so a
// loop that reads once per turn sees every press, while a press that nothing read in its
// turn (a click on the title screen, Z during a match) does not surface much later.
class PressLatch {
 public:
  void Press(std::uint64_t turn);
  void Release();
  // Whether this read reports the input down, given whether it is held now:
  // - held: down, exactly as plain polling;
  // - pressed since the last read in this turn: down in this read, once, however many
  //   presses there were;
  // - the last read reported it down and it has since been released and pressed again:
  //   up in this read, and the new press counts in the next read (this turn or the next),
  //   so the reader sees a second press as a press of its own. Only for a reader that
  //   read in this turn or the last: one that starts afresh expects no release first.
  bool Read(bool held, std::uint64_t turn);
  // A press not read yet that a read in this turn would still see.
  bool Pending(std::uint64_t turn) const { return pressed_ && turn <= good_until_; }
  // Forgets what has not been read (the window lost the keyboard focus).
  void Clear();

 private:
  bool pressed_ = false;    // pressed since the last read
  bool released_ = false;   // up since the last read reported it down
  bool repressed_ = false;  // pressed again after that
  bool reported_ = false;   // what the last read said
  std::uint64_t good_until_ = 0;
  std::uint64_t read_in_ = 0;  // the turn of the last read
};

}  // namespace platform
