// The title picture: a file drawn every title turn, read and decoded again only when its
// watch says it may have changed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/draw/surface.h"
#include "platform/system/file_watch.h"

namespace platform {

// Until the watch says the file may have changed, the last outcome stands: the picture,
// or the failure, logged when it starts or its reason changes. The file's buffers are
// kept to spare the allocator, and the bytes of the last decode too: the same bytes are
// not decoded again. Times are on the caller's monotonic clock, in milliseconds.
class TitlePicture {
 public:
  // read_period_ms: a file that changes faster is read at most once a period.
  explicit TitlePicture(std::uint64_t read_period_ms) : read_period_ms_(read_period_ms) {}

  // Whether path is the one watched now.
  bool Watches(const char* path) const { return watch_ != nullptr && path_ == path; }
  // Watches path from now on, the way given: nothing is read from it yet, and it is due
  // to be read. Logs how it is watched.
  void Watch(const char* path, FileWatch::Way way);
  // Asks the watch; true when it tells a change (the picture is due to be read again).
  // Logs when the way it is watched changes.
  bool Look(std::uint64_t now_ms);

  // What a sleep waits for on the picture's behalf.
  struct Wake {
    std::uint64_t until_ms;  // the sleep's bound, brought forward to the picture's next due
    int fd;                  // readable when the file may have changed; -1: none
  };
  // A change already seen only waits for its read (more changes need not wake the
  // sleep); otherwise the watch's descriptor wakes it, or its next poll.
  Wake WakeFor(std::uint64_t until_ms) const;

  // Reads and decodes the file when it may have changed and its period since the last
  // read that found bytes has passed.
  void LoadIfDue(std::uint64_t now_ms);
  // Counts the reads and the paths watched: the picture drawn is the same one while this
  // stays the same.
  std::uint64_t Reads() const { return reads_; }
  // Whether the last read gave a picture (false before the first read of the path).
  bool Loaded() const { return failure_.has_value() && failure_->empty(); }
  // Draws the picture (Loaded() must hold) into target, top-left at (x, y); returns
  // whether any pixel of target changed.
  bool DrawInto(Surface& target, int x, int y, bool transparent) const;
  // The bytes the file's and the picture's buffers hold (their capacity): a figure of
  // what is kept after a large title is replaced by a small one.
  std::size_t HeldBytes() const;

 private:
  void GiveBackMemory();

  const std::uint64_t read_period_ms_;
  std::string path_;
  std::unique_ptr<FileWatch> watch_;
  // The watch said the file may have changed, and it was not read since: the watch tells
  // a change only once.
  bool stale_ = true;
  std::uint64_t next_read_ms_ = 0;  // a change seen before this time waits for it
  std::uint64_t reads_ = 0;
  std::vector<std::uint8_t> file_bytes_;
  std::vector<std::uint8_t> decoded_bytes_;
  Image picture_;
  // How the last read of the path ended: nothing read yet; empty: the picture was read and
  // decoded; else why not, as logged.
  std::optional<std::string> failure_;
};

}  // namespace platform
