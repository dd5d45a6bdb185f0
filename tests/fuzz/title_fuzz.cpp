// Fuzzes the title-picture path: bytes are checked and decoded as the game decodes
// title2.png, and a decoded picture is drawn onto a 640x480 screen with transparency
// (alpha, or the black key), once at the top-left and once hanging over the far corner.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/draw/image.h"
#include "platform/draw/surface.h"

namespace {

void Fail(const char* what, const platform::Image& image) {
  std::fprintf(stderr, "title_fuzz: %s (%dx%d, %zu pixels)\n", what, image.width, image.height,
               image.argb.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::Image image;
  std::string reason;
  platform::image::Header header;
  const bool header_ok = platform::image::ReadHeader(data, size, header, reason);
  if (!platform::image::Decode(data, size, image, reason)) {
    if (reason.empty()) Fail("refused without a reason", image);
    return 0;
  }
  // What the blit relies on, and the bounds the header check promises.
  if (!header_ok) Fail("decoded although the header was refused", image);
  if (image.width <= 0 || image.height <= 0) Fail("decoded to no size", image);
  if (static_cast<long long>(image.width) * image.height > platform::image::kMaxPixels)
    Fail("decoded past the pixel bound", image);
  if (image.layout == platform::Image::Layout::Argb
          ? image.argb.size() != static_cast<std::size_t>(image.width) * image.height
          : image.bytes == nullptr || image.owner == nullptr ||
                image.pitch < (image.layout == platform::Image::Layout::Rgb ? 3 : 4) * image.width)
    Fail("pixel count does not match the size", image);

  static platform::Surface screen(640, 480);
  screen.Clear();
  screen.Blit(0, 0, image, true);
  screen.Blit(640 - image.width / 2, 480 - image.height / 2, image, true);
  // Touch the result so the drawing cannot be dropped.
  volatile platform::Pixel sink = screen.at(0, 0) ^ screen.at(639, 479);
  (void)sink;
  return 0;
}
