/*
 * Picks the whole factor k by which the 640x480 picture is enlarged, lays the picture out in a
 * drawable and leads pointer positions back to game pixels. Place takes k from Fitting and centres
 * the picture; Inside clips that Placement to the drawable, and PointerToGame works its way back
 * through the same one. No function here keeps state between calls, and desktop settings that
 * cannot be read as a positive number count as unset.
 */
#include "platform/desktop/scale.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform::scale {

namespace {

// Bounds what the desktop's strings and the compositor may ask for; Fitting, which goes by the
// drawable alone, does not apply it.
constexpr int kMaxScale = 16;

// A whole number of at least 1 (surrounding blanks allowed), or 0; any number of digits,
// held at kMaxScale past it. Read digit by digit: strtol's long overflows at 2^31 where
// long has 32 bits.
int Whole(const char* s) {
  if (s == nullptr) return 0;
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  const char* digits = s;
  int v = 0;
  // Later digits are still consumed once v is past the cap, so v never exceeds 169: "200" stops
  // growing at 20 and ends as 16.
  for (; *s >= '0' && *s <= '9'; ++s)
    if (v <= kMaxScale) v = v * 10 + (*s - '0');
  if (s == digits) return 0;
  while (*s == ' ' || *s == '\t') ++s;
  if (*s != '\0' || negative || v < 1) return 0;
  return v > kMaxScale ? kMaxScale : v;
}

// Xft.dpi / 96 rounded down, or 0 when the value is no positive number.
int FromDpi(const char* s) {
  if (s == nullptr || s[0] == '\0') return 0;
  char* end = nullptr;
  errno = 0;
  const double dpi = std::strtod(s, &end);
  if (errno != 0 || end == s || !std::isfinite(dpi) || dpi <= 0) return 0;
  // "144.5" gives 1 and "192" gives 2; anything under 96 gives 0, which FromDesktop raises to 1.
  const double k = std::floor(dpi / 96.0);
  return k > kMaxScale ? kMaxScale : static_cast<int>(k);
}

// Rounds down for negative a too, where plain division rounds towards zero: -3 over 2 gives -2,
// not -1. k must be positive.
int FloorDiv(int a, int k) {
  return a >= 0 ? a / k : -((-a + k - 1) / k);
}

}  // namespace

int FromDesktop(const char* gdk_scale, const char* xft_dpi, int display_w, int display_h) {
  int k = Whole(gdk_scale);
  if (k == 0) k = FromDpi(xft_dpi);
  if (k < 1) k = 1;
  if (display_w > 0 && display_h > 0 && k > Fitting(display_w, display_h))
    k = Fitting(display_w, display_h);
  return k;
}

std::string XftDpi(const char* resources) {
  if (resources == nullptr) return {};
  static constexpr char kName[] = "Xft.dpi:";
  const char* line = resources;
  while (*line != '\0') {
    const char* next = std::strchr(line, '\n');
    const size_t len = next != nullptr ? static_cast<size_t>(next - line) : std::strlen(line);
    if (len >= sizeof kName - 1 && std::strncmp(line, kName, sizeof kName - 1) == 0) {
      std::string value(line + sizeof kName - 1, len - (sizeof kName - 1));
      const size_t first = value.find_first_not_of(" \t");
      if (first == std::string::npos) return {};
      value = value.substr(first);
      // The value may still be a lone "\r": find_last_not_of then returns npos, and npos + 1 wraps
      // to 0, giving an empty string.
      return value.substr(0, value.find_last_not_of(" \t\r") + 1);
    }
    if (next == nullptr) break;
    line = next + 1;
  }
  return {};
}

int Fitting(int w, int h) {
  const int k = w / 640 < h / 480 ? w / 640 : h / 480;
  return k < 1 ? 1 : k;
}

// For 1920x1080, Fitting takes the smaller of 3 and 2, so k is 2 and the 1280x960 picture starts
// at (320, 60). A drawable under 640x480 keeps k at 1 and gets a negative x or y.
Placement Place(int device_w, int device_h) {
  Placement p;
  p.k = Fitting(device_w, device_h);
  p.x = FloorDiv(device_w - 640 * p.k, 2);
  p.y = FloorDiv(device_h - 480 * p.k, 2);
  return p;
}

void PointerToGame(double wx, double wy, int window_w, int window_h, int device_w, int device_h,
                   int& game_x, int& game_y) {
  const Placement p = Place(device_w, device_h);
  // Window units to device pixels, as the window system stretches the one over the other.
  const double dx = window_w > 0 ? wx * device_w / window_w : wx;
  const double dy = window_h > 0 ? wy * device_h / window_h : wy;
  // floor, since a cast alone would fold the pixel just left of the picture, -1, into column 0.
  game_x = static_cast<int>(std::floor((dx - p.x) / p.k));
  game_y = static_cast<int>(std::floor((dy - p.y) / p.k));
}

Visible Inside(const Placement& place, int device_w, int device_h) {
  const int k = place.k;
  Visible v;
  // Rounded up, so a game column cut by the left edge is left out whole. At 601 pixels wide, x is
  // -20: columns 20 to 620 show, from device pixel 0.
  v.from_x = place.x < 0 ? (-place.x + k - 1) / k : 0;
  v.from_y = place.y < 0 ? (-place.y + k - 1) / k : 0;
  v.to_x = place.x + v.from_x * k;
  v.to_y = place.y + v.from_y * k;
  v.w = std::max(0, std::min(640 - v.from_x, (device_w - v.to_x) / k));
  v.h = std::max(0, std::min(480 - v.from_y, (device_h - v.to_y) / k));
  return v;
}

void WidenRow(const std::uint8_t* in, int w, int bpp, int k, std::uint8_t* dst, int pitch,
              std::uint32_t set) {
  if (k == 1 && (bpp != 4 || set == 0)) {
    std::memcpy(dst, in, static_cast<size_t>(w) * bpp);
    return;
  }
  if (bpp == 4) {
    auto* out = reinterpret_cast<std::uint32_t*>(dst);
    const auto* from = reinterpret_cast<const std::uint32_t*>(in);
    if (k == 1) {
      for (int x = 0; x < w; ++x) out[x] = from[x] | set;
    } else if (k == 2) {
      for (int x = 0; x < w; ++x, out += 2) out[0] = out[1] = from[x] | set;
    } else {
      for (int x = 0; x < w; ++x)
        for (int i = 0; i < k; ++i) *out++ = from[x] | set;
    }
  } else {
    std::uint8_t* out = dst;
    for (int x = 0; x < w; ++x)
      for (int i = 0; i < k; ++i, out += bpp) std::memcpy(out, in + x * bpp, bpp);
  }
  // The first device row is finished by now and serves as the source for the other k - 1.
  for (int i = 1; i < k; ++i)
    std::memcpy(dst + static_cast<std::ptrdiff_t>(i) * pitch, dst,
                static_cast<size_t>(w) * k * bpp);
}

int ForCompositorScale(double s) {
  if (!std::isfinite(s) || s <= 1) return 1;
  const int below = static_cast<int>(std::floor(s));
  if (below >= kMaxScale) return kMaxScale;
  // below / s and s / (below + 1) are both at most 1: the larger is the nearer.
  return below / s >= s / (below + 1) ? below : below + 1;
}

void LogicalSize(double s, int k, int& w, int& h) {
  if (!std::isfinite(s) || s <= 0) s = 1;
  const auto smallest = [s](int device) {
    // The floor is only a first guess, which the loops correct against the rounding. At s = 1.5
    // and k = 2, 1280 / 1.5 gives 853, and 853 * 1.5 = 1279.5 rounds to 1280, so 853 is enough.
    int units = static_cast<int>(std::floor(device / s));
    while (std::lround(units * s) < device) ++units;
    while (units > 1 && std::lround((units - 1) * s) >= device) --units;
    return units;
  };
  w = smallest(640 * k);
  h = smallest(480 * k);
}

std::vector<BoundMove> MovesToHold(int w, int h, int min_w, int min_h, int max_w, int max_h) {
  if (w >= min_w && h >= min_h) return {{true, w, h}, {false, w, h}};
  // SDL checks a least size only against a declared greatest.
  const bool no_greatest = max_w <= 0 || max_h <= 0;
  if (no_greatest || (w <= max_w && h <= max_h)) return {{false, w, h}, {true, w, h}};
  // From 640x480 for both bounds to 800x400: the greatest goes to 800x480, then the least to
  // 800x400, then the greatest to 800x400.
  return {{true, std::max(w, max_w), std::max(h, max_h)}, {false, w, h}, {true, w, h}};
}

void ToGame(int& x, int& y, int k) {
  if (k <= 1) return;
  x = FloorDiv(x, k);
  y = FloorDiv(y, k);
}

}  // namespace platform::scale
