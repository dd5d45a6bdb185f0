// Surface: a plain 32-bit pixel buffer with the exact drawing primitives the game uses.
// Knows nothing of SDL, so every primitive is tested pixel for pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {

// Pixels are 0x00RRGGBB; the top byte of a colour value is ignored when drawing.
using Pixel = std::uint32_t;

// Blocks of at least this size are mapped; smaller ones come from calloc.
constexpr std::size_t kMappedBytes = 64 * 1024;
// An anonymous private mapping of bytes with its pages in place, or null.
void* MapPopulated(std::size_t bytes);
void Unmap(void* p, std::size_t bytes);

// Memory for screens and decoded pictures. A large block is mapped with its pages in
// place (MAP_POPULATE): one system call instead of a page fault for each 4 KiB page the
// first time it is written. Those faults were most of what a start spent on its
// screens and the title picture (a fault costs microseconds, tens in a virtual machine;
// bench/perf/pages_bench.cpp: a new screen drawn over once, about half). The pages come zeroed
// and the elements are those zeroes (construct() without a value writes nothing), so a
// new buffer is all black. Sized once by its owner: a vector grown again after
// shrinking would keep its old values.
template <class T>
struct PixelAllocator {
  static_assert(std::is_trivially_default_constructible_v<T>);
  using value_type = T;
  PixelAllocator() = default;
  template <class U>
  PixelAllocator(const PixelAllocator<U>&) {}
  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
    void* p = Mapped(n) ? MapPopulated(n * sizeof(T)) : std::calloc(n, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) {
    if (Mapped(n))
      Unmap(p, n * sizeof(T));
    else
      std::free(p);
  }
  template <class U>
  void construct(U*) {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const PixelAllocator&, const PixelAllocator&) { return true; }

 private:
  static bool Mapped(std::size_t n) { return n * sizeof(T) >= kMappedBytes; }
};
using Pixels = std::vector<Pixel, PixelAllocator<Pixel>>;

// A decoded picture ready to blit, row after row: 0xAARRGGBB pixels in argb; or the
// decoder's own pixels, kept as they came to spare a second copy of the picture: `pitch`
// bytes a row from `bytes`, each pixel R, G, B (opaque) or R, G, B, A, alive as long as
// owner (argb is then empty).
struct Image {
  enum class Layout { Argb, Rgb, Rgba };
  int width = 0;
  int height = 0;
  bool has_alpha = false;  // false: exactly black pixels are left undrawn instead
  Pixels argb;
  Layout layout = Layout::Argb;
  std::uint8_t* bytes = nullptr;
  std::ptrdiff_t pitch = 0;
  std::shared_ptr<void> owner;

  // The pixel at (x, y), inside the picture, as 0xAARRGGBB.
  Pixel At(int x, int y) const {
    if (layout == Layout::Argb) return argb[static_cast<std::size_t>(y) * width + x];
    const std::uint8_t* p = bytes + y * pitch + x * (layout == Layout::Rgb ? 3 : 4);
    const Pixel a = layout == Layout::Rgb ? 0xFF : p[3];
    return a << 24 | Pixel{p[0]} << 16 | Pixel{p[1]} << 8 | p[2];
  }
};

// A one-bit coverage mask (1 = drawn) such as a line of rendered text.
struct Mask {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bits;
};

class Surface {
 public:
  Surface(int width, int height);  // all black

  int width() const { return width_; }
  int height() const { return height_; }
  Pixel at(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
  const Pixels& pixels() const { return pixels_; }
  Pixels& pixels() { return pixels_; }

  // Every drawing call writes its exact colour (no blending except image alpha) and
  // clips to the surface: arguments anywhere in int range are safe.
  void Clear();  // all black
  // Pixels with min(x1,x2) <= x < max(x1,x2) and likewise for y: the end is exclusive.
  void FillBox(int x1, int y1, int x2, int y2, Pixel color);
  // One pixel wide, includes (x1, y1), excludes (x2, y2); a zero-length line draws nothing.
  // Level and upright lines are clipped up front; a sloped one is walked step by step,
  // so its cost follows its whole length even where it runs off the surface.
  void Line(int x1, int y1, int x2, int y2, Pixel color);
  // Filled disc traced by the Bresenham circle walk; every row reached is filled
  // once from its leftmost to its rightmost point. A negative radius draws nothing.
  void Disc(int cx, int cy, int radius, Pixel color);
  // Top-left of the image at (x, y). With alpha: src*a + dst*(255-a), rounded; without
  // alpha, pixels of exactly (0, 0, 0) are skipped. Not transparent: copied as they are.
  // Returns whether any pixel changed: a half-transparent picture drawn over itself goes
  // on changing the surface for a few draws.
  bool Blit(int x, int y, const Image& image, bool transparent = true);
  // Sets every pixel under a 1 in the mask, top-left at (x, y).
  void Stamp(int x, int y, const Mask& mask, Pixel color);

 private:
  // The part of a w x h picture placed at (x, y) that lies on the surface, in the
  // picture's own coordinates: columns x0..x1-1, rows y0..y1-1.
  struct Overlap {
    long long x0, y0, x1, y1;
    bool Empty() const { return x0 >= x1 || y0 >= y1; }
  };
  Overlap Clip(int x, int y, int w, int h) const;
  void Span(int y, int x_from, int x_to_inclusive, Pixel color);

  int width_;
  int height_;
  Pixels pixels_;
};

}  // namespace platform
