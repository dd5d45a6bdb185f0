#include "platform/core/title_picture.h"

#include <malloc.h>

#include <algorithm>
#include <type_traits>

#include "platform/draw/image.h"
#include "platform/system/log.h"

namespace platform {

void TitlePicture::Watch(const char* path, FileWatch::Way way) {
  path_ = path;
  watch_ = std::make_unique<FileWatch>(path, way);
  stale_ = true;
  ++reads_;
  failure_.reset();
  log::Write(0, path_ + " is watched: " + watch_->How());
}

bool TitlePicture::Look(std::uint64_t now_ms) {
  if (watch_ == nullptr) return false;
  const bool changed = watch_->Changed(now_ms);
  if (changed) stale_ = true;
  // Polling begins where notification stops covering the path, and ends when it can again.
  if (watch_->HowChanged()) log::Write(0, path_ + " is watched: " + watch_->How());
  return changed;
}

TitlePicture::Wake TitlePicture::WakeFor(std::uint64_t until_ms) const {
  // Before a first picture is drawn there is nothing to read, and nothing to wake for.
  if (watch_ == nullptr) return {until_ms, -1};
  if (stale_) return {std::min(until_ms, next_read_ms_), -1};
  return {std::min(until_ms, watch_->NextCheckMs()), watch_->fd()};  // NextCheckMs: polling
}

void TitlePicture::LoadIfDue(std::uint64_t now_ms) {
  if (!stale_ || now_ms < next_read_ms_) return;
  stale_ = false;
  ++reads_;
  next_read_ms_ = now_ms + read_period_ms_;
  std::string reason;
  if (image::LoadFile(path_.c_str(), file_bytes_, picture_, reason, &decoded_bytes_)) {
    failure_.emplace();
  } else {
    if (reason != failure_) {
      log::Write(0, "cannot load " + path_ + ": " + reason);
      failure_ = reason;
    }
    // A look that read nothing (no file yet, or one still empty) costs a stat: it does not
    // hold back the read of the file that comes next, as when a folder is mounted over and
    // the file is copied into it, or a file is made and then written.
    if (file_bytes_.empty()) next_read_ms_ = now_ms;
  }
  GiveBackMemory();
}

bool TitlePicture::DrawInto(Surface& target, int x, int y, bool transparent) const {
  return target.Blit(x, y, picture_, transparent);
}

std::size_t TitlePicture::HeldBytes() const {
  return file_bytes_.capacity() + decoded_bytes_.capacity() +
         picture_.argb.capacity() * sizeof(picture_.argb[0]) +
         (picture_.owner != nullptr ? static_cast<std::size_t>(picture_.pitch) * picture_.height
                                    : 0);
}

// After a large title is replaced by a small one, the buffers sized for the large one
// are let go, and the allocator gives the memory back to the system.
void TitlePicture::GiveBackMemory() {
  bool shrunk = false;
  auto fit = [&](auto& v) {
    using Item = typename std::remove_reference_t<decltype(v)>::value_type;
    constexpr std::size_t kSlackBytes = 4 << 20;  // what is kept to spare the allocator
    if ((v.capacity() - v.size()) * sizeof(Item) <= kSlackBytes) return;
    v.shrink_to_fit();
    shrunk = true;
  };
  file_bytes_.clear();  // the bytes read before the last: not needed
  fit(file_bytes_);
  fit(decoded_bytes_);
  fit(picture_.argb);
#ifdef __GLIBC__
  if (shrunk) ::malloc_trim(0);
#endif
}

}  // namespace platform
