// Surface: exact, clipped software drawing.
#include "platform/draw/surface.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {

namespace {
// Drawing works directly on one row-major array of pixels, width_ to a row. Each primitive first
// cuts its shape to the surface, or tests each point of a sloped line, and only then forms an
// index into pixels_, so that order must be kept. Level lines and discs end in Span, while
// pictures and masks get their visible part from Clip. Colours lose their top byte before they are
// stored. The two mapping functions supply zeroed memory to the pixel allocator, which is why a
// new surface needs no clearing.
constexpr Pixel kRgbMask = 0x00FFFFFF;
}

void* MapPopulated(std::size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  // mmap reports failure as MAP_FAILED, not null; the allocator tests for null to throw bad_alloc.
  return p == MAP_FAILED ? nullptr : p;
}

void Unmap(void* p, std::size_t bytes) {
  ::munmap(p, bytes);
}

Surface::Surface(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height) {}

void Surface::Clear() {
  std::fill(pixels_.begin(), pixels_.end(), 0);
}

void Surface::FillBox(int x1, int y1, int x2, int y2, Pixel color) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, width_);
  y2 = std::min(y2, height_);
  // Also true for a box wholly off the surface, whose clipped edges cross; the index below needs
  // at least one pixel.
  if (x1 >= x2 || y1 >= y2) return;
  color &= kRgbMask;
  // Fill one row, then copy it: a block copy runs far faster than a 32-bit fill loop.
  Pixel* first = &pixels_[static_cast<size_t>(y1) * width_ + x1];
  std::fill(first, first + (x2 - x1), color);
  const size_t bytes = static_cast<size_t>(x2 - x1) * sizeof(Pixel);
  for (int y = y1 + 1; y < y2; ++y)
    std::memcpy(&pixels_[static_cast<size_t>(y) * width_ + x1], first, bytes);
}

// Both ends are inclusive, unlike FillBox. The colour is stored as given, so callers mask it
// first.
void Surface::Span(int y, int x_from, int x_to, Pixel color) {
  if (y < 0 || y >= height_) return;
  x_from = std::max(x_from, 0);
  x_to = std::min(x_to, width_ - 1);
  if (x_from > x_to) return;
  Pixel* row = &pixels_[static_cast<size_t>(y) * width_];
  std::fill(row + x_from, row + x_to + 1, color);
}

void Surface::Line(int x1, int y1, int x2, int y2, Pixel color) {
  color &= kRgbMask;
  // Work in 64 bits so that lines between far-away int coordinates cannot overflow.
  long long x = x1, y = y1;
  const long long ex = x2, ey = y2;
  const long long dx = std::llabs(ex - x), dy = std::llabs(ey - y);
  if (dx == 0 && dy == 0) return;
  if (dy == 0) {  // horizontal: one clipped span
    // The last pixel drawn is one short of the excluded end, on the start's side: from x = 5 to 2
    // it is 3, and 3..5 are filled.
    const long long last = ex > x ? ex - 1 : ex + 1;
    // Clamping to -1..width_, one past each edge, lets the values fit an int while a line wholly
    // off one side still gives Span an empty range.
    const long long lo = std::clamp(std::min(x, last), -1LL, static_cast<long long>(width_));
    const long long hi = std::clamp(std::max(x, last), -1LL, static_cast<long long>(width_));
    if (y >= 0 && y < height_)
      Span(static_cast<int>(y), static_cast<int>(lo), static_cast<int>(hi), color);
    return;
  }
  if (dx == 0) {  // vertical
    if (x < 0 || x >= width_) return;
    const long long last = ey > y ? ey - 1 : ey + 1;
    const long long from = std::max(std::min(y, last), 0LL);
    const long long to = std::min(std::max(y, last), static_cast<long long>(height_) - 1);
    for (long long yy = from; yy <= to; ++yy)
      pixels_[static_cast<size_t>(yy) * width_ + static_cast<size_t>(x)] = color;
    return;
  }
  const long long sx = ex > x ? 1 : -1, sy = ey > y ? 1 : -1;
  // Bresenham's error term, tested through one e2 for both axes so that a step may be diagonal.
  // From (0,0) to (3,1) err starts at 2 and the pixels are (0,0), (1,0), (2,1); the end stops the
  // loop undrawn.
  long long err = dx - dy;
  while (x != ex || y != ey) {
    if (x >= 0 && x < width_ && y >= 0 && y < height_)
      pixels_[static_cast<size_t>(y) * width_ + static_cast<size_t>(x)] = color;
    const long long e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      x += sx;
    }
    if (e2 < dx) {
      err += dx;
      y += sy;
    }
  }
}

namespace {

// Half-width of each row of a disc of the given radius, for row offsets 0..radius.
std::vector<int> DiscHalfWidths(int radius) {
  if (radius < 0) return {};
  // -1 marks a row the walk has not reached; Disc skips such rows.
  std::vector<int> half(static_cast<size_t>(radius) + 1, -1);
  // The classic walk covers one octant; each point (px, py) and its mirror (py, px)
  // widen the rows they reach.
  int px = 0, py = radius, d = 3 - 2 * radius;
  while (py >= px) {
    // A row can be reached more than once, so the widest point wins: for radius 2, row 2 gets 0
    // and then 1, and the result is {2, 2, 1}.
    half[py] = std::max(half[py], px);
    half[px] = std::max(half[px], py);
    if (d < 0) {
      d += 4 * px + 6;
    } else {
      d += 4 * (px - py) + 10;
      --py;
    }
    ++px;
  }
  return half;
}

}  // namespace

void Surface::Disc(int cx, int cy, int radius, Pixel color) {
  if (radius < 0) return;
  color &= kRgbMask;
  // Every piece has the same radius: keep the last shape instead of walking it again.
  static int cached_radius = -1;
  // Shared by all surfaces, so discs must not be drawn from two threads at once.
  static std::vector<int> half;
  if (radius != cached_radius) {
    half = DiscHalfWidths(radius);
    cached_radius = radius;
  }
  for (int dy = 0; dy <= radius; ++dy) {
    const long long w = half[dy];
    if (w < 0) continue;
    const long long from = static_cast<long long>(cx) - w, to = static_cast<long long>(cx) + w;
    // Tested in 64 bits before narrowing, as cx ± w may lie outside int.
    if (to < 0 || from >= width_) continue;
    const int f = static_cast<int>(std::max(from, 0LL));
    const int t = static_cast<int>(std::min(to, static_cast<long long>(width_) - 1));
    const long long up = static_cast<long long>(cy) - dy, down = static_cast<long long>(cy) + dy;
    if (up >= 0 && up < height_) Span(static_cast<int>(up), f, t, color);
    // Row 0 is its own mirror and was filled just above.
    if (dy != 0 && down >= 0 && down < height_) Span(static_cast<int>(down), f, t, color);
  }
}

Surface::Overlap Surface::Clip(int x, int y, int w, int h) const {
  Overlap o;
  // A picture 10 wide at x = -3 starts at its column 3. One wholly outside gets x0 >= x1 or y0 >=
  // y1, which Empty() reports.
  o.x0 = std::max(0LL, -static_cast<long long>(x));
  o.y0 = std::max(0LL, -static_cast<long long>(y));
  o.x1 = std::min<long long>(w, static_cast<long long>(width_) - x);
  o.y1 = std::min<long long>(h, static_cast<long long>(height_) - y);
  return o;
}

bool Surface::Blit(int x, int y, const Image& image, bool transparent) {
  const Overlap o = Clip(x, y, image.width, image.height);
  if (o.Empty()) return false;
  Pixel changed = 0;  // any bit set: some pixel changed
  // A picture kept as its decoder's bytes is drawn a row at a time through this.
  std::vector<std::uint32_t> row(image.layout == Image::Layout::Argb ? 0 : o.x1 - o.x0);
  for (long long iy = o.y0; iy < o.y1; ++iy) {
    const std::uint32_t* src = row.data();
    if (image.layout == Image::Layout::Argb) {
      src = &image.argb[static_cast<size_t>(iy * image.width + o.x0)];
    } else {
      const bool rgb = image.layout == Image::Layout::Rgb;
      const std::uint8_t* p = image.bytes + iy * image.pitch + o.x0 * (rgb ? 3 : 4);
      for (std::uint32_t& out : row) {
        out = (rgb ? 0xFFu : std::uint32_t{p[3]}) << 24 | std::uint32_t{p[0]} << 16 |
              std::uint32_t{p[1]} << 8 | p[2];
        p += rgb ? 3 : 4;
      }
    }
    Pixel* dst = &pixels_[static_cast<size_t>((iy + y) * width_ + x + o.x0)];
    for (long long n = 0; n < o.x1 - o.x0; ++n) {
      const std::uint32_t s = src[n];
      Pixel out = dst[n];
      if (!transparent) {
        out = s & kRgbMask;
      } else if (!image.has_alpha) {
        // Here black means transparent, whatever the top byte holds.
        if ((s & kRgbMask) != 0) out = s & kRgbMask;
      } else if (const std::uint32_t a = s >> 24; a == 255) {
        out = s & kRgbMask;
      } else if (a != 0) {
        const Pixel d = dst[n];
        out = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
          const std::uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
          // Adding 127 rounds to nearest: 101 at alpha 128 over 0 gives 51, where plain division
          // gives 50. The result never passes 255, so no channel spills into the next.
          out |= ((sc * a + dc * (255 - a) + 127) / 255) << shift;
        }
      }
      // XOR leaves bits only where old and new differ, gathering the return value without a
      // branch.
      changed |= out ^ dst[n];
      dst[n] = out;
    }
  }
  return changed != 0;
}

void Surface::Stamp(int x, int y, const Mask& mask, Pixel color) {
  color &= kRgbMask;
  const Overlap o = Clip(x, y, mask.width, mask.height);
  if (o.Empty()) return;
  for (long long my = o.y0; my < o.y1; ++my) {
    const std::uint8_t* src = &mask.bits[static_cast<size_t>(my * mask.width + o.x0)];
    Pixel* dst = &pixels_[static_cast<size_t>((my + y) * width_ + x + o.x0)];
    // Eight mask bytes a step: text is mostly background, and the banner's strokes are
    // long runs of ink.
    const long long count = o.x1 - o.x0;
    long long n = 0;
    for (; n + 8 <= count; n += 8) {
      std::uint64_t bits;
      // memcpy reads the eight bytes at any alignment.
      std::memcpy(&bits, src + n, 8);
      if (bits == 0) continue;
      for (int i = 0; i < 8; ++i)
        if (src[n + i]) dst[n + i] = color;
    }
    // The remaining 0 to 7 columns: of 13, the loop above took 0..7 and this takes 8..12.
    for (; n < count; ++n)
      if (src[n]) dst[n] = color;
  }
}

}  // namespace platform
