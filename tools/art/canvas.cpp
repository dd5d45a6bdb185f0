// Canvas: soft shapes, blurred coverage maps and smooth text for the art tool.
#include "tools/art/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "tools/art/face.h"

namespace art {

namespace {

constexpr double kFar = 1e20;  // "no ink anywhere on this line" in the distance transform

// Squared distance along one line to the nearest zero of f (which holds 0 or kFar), by
// the lower envelope of parabolas (Felzenszwalb and Huttenlocher).
void DistanceLine(const double* f, int n, double* out, std::vector<int>& v,
                  std::vector<double>& z) {
  // v lists the positions whose parabolas form the envelope, and the k-th is lowest from z[k] to
  // z[k + 1]; z therefore needs n + 1 entries.
  int k = 0;
  v[0] = 0;
  z[0] = -kFar;
  z[1] = kFar;
  for (int q = 1; q < n; ++q) {
    // s is where the new parabola crosses the last one kept: zeros at 2 and 6 give (36 - 4) / (12
    // - 4) = 4, halfway. When s is not beyond the start of the last stretch, that parabola is
    // lowest nowhere and is dropped. The divisor is at least 2, so s stays above -kFar and k never
    // falls below 0.
    double s = ((f[q] + double(q) * q) - (f[v[k]] + double(v[k]) * v[k])) / (2.0 * q - 2.0 * v[k]);
    while (s <= z[k]) {
      --k;
      s = ((f[q] + double(q) * q) - (f[v[k]] + double(v[k]) * v[k])) / (2.0 * q - 2.0 * v[k]);
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = kFar;
  }
  k = 0;
  for (int q = 0; q < n; ++q) {
    while (z[k + 1] < q) ++k;
    out[q] = double(q - v[k]) * (q - v[k]) + f[v[k]];
  }
}

void BoxPass(std::vector<float>& v, int width, int height, int radius, bool horizontal) {
  const int n = horizontal ? width : height, lines = horizontal ? height : width;
  std::vector<float> line(n), sum(n + 1);
  for (int l = 0; l < lines; ++l) {
    auto idx = [&](int i) {
      return horizontal ? static_cast<size_t>(l) * width + i : static_cast<size_t>(i) * width + l;
    };
    sum[0] = 0;
    for (int i = 0; i < n; ++i) sum[i + 1] = sum[i] + v[idx(i)];
    for (int i = 0; i < n; ++i) {
      const int a = std::max(0, i - radius), b = std::min(n, i + radius + 1);
      line[i] = (sum[b] - sum[a]) / float(2 * radius + 1);
    }
    for (int i = 0; i < n; ++i) v[idx(i)] = line[i];
  }
}

}  // namespace

float Clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

// The edges must differ; giving the larger one first makes a falling ramp. A quarter of the way
// along, the result is 0.0625 * 2.5 = 0.15625.
float SmoothStep(float edge0, float edge1, float v) {
  const float t = Clamp01((v - edge0) / (edge1 - edge0));
  return t * t * (3 - 2 * t);
}

Rgb Mix(Rgb a, Rgb b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Three passes can carry ink up to 3 * radius pixels each way, and the map keeps its size, so its
// padding has to leave room for that.
Alpha Blur(const Alpha& in, int radius) {
  Alpha out = in;
  if (radius <= 0) return out;
  for (int pass = 0; pass < 3; ++pass) {
    BoxPass(out.v, out.width, out.height, radius, true);
    BoxPass(out.v, out.width, out.height, radius, false);
  }
  return out;
}

Canvas::Canvas(int width, int height)
    : width_(width), height_(height), px_(static_cast<size_t>(width) * height) {}

void Canvas::Over(int x, int y, Rgb c, float opacity) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || opacity <= 0) return;
  opacity = std::min(opacity, 1.0f);
  Px& p = px_[static_cast<size_t>(y) * width_ + x];
  const float keep = 1 - opacity;
  // Stored colours are already multiplied by their alpha, so the layers simply add: white at 0.5
  // over opaque black gives 0.5 in each colour and alpha 0.5 + 1 * 0.5 = 1.
  p.r = std::clamp(c.r, 0.0f, 255.0f) / 255 * opacity + p.r * keep;
  p.g = std::clamp(c.g, 0.0f, 255.0f) / 255 * opacity + p.g * keep;
  p.b = std::clamp(c.b, 0.0f, 255.0f) / 255 * opacity + p.b * keep;
  p.a = opacity + p.a * keep;
}

void Canvas::Fill(const Shader& shade) {
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      const Rgb c = shade(x + 0.5f, y + 0.5f);
      px_[static_cast<size_t>(y) * width_ + x] = {c.r / 255, c.g / 255, c.b / 255, 1};
    }
}

void Canvas::Disc(float cx, float cy, float radius, const Shader& shade, float opacity) {
  const int x1 = std::max(0, int(std::floor(cx - radius - 1)));
  const int x2 = std::min(width_, int(std::ceil(cx + radius + 1)));
  const int y1 = std::max(0, int(std::floor(cy - radius - 1)));
  const int y2 = std::min(height_, int(std::ceil(cy + radius + 1)));
  for (int y = y1; y < y2; ++y)
    for (int x = x1; x < x2; ++x) {
      const float px = x + 0.5f, py = y + 0.5f;
      // Coverage is 0.5 for a pixel centre exactly on the rim, 1 from half a pixel inside and 0
      // from half a pixel outside. The bounds above are widened by 1 to take in this fade.
      const float cover = Clamp01(radius - std::hypot(px - cx, py - cy) + 0.5f);
      if (cover > 0) Over(x, y, shade(px, py), cover * opacity);
    }
}

void Canvas::RoundBox(float x1, float y1, float x2, float y2, float corner, const Shader& shade,
                      float opacity) {
  const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  const float hx = (x2 - x1) / 2 - corner, hy = (y2 - y1) / 2 - corner;
  for (int y = std::max(0, int(std::floor(y1)) - 1); y < std::min(height_, int(std::ceil(y2)) + 1);
       ++y)
    for (int x = std::max(0, int(std::floor(x1)) - 1); x < std::min(width_, int(std::ceil(x2)) + 1);
         ++x) {
      const float px = x + 0.5f, py = y + 0.5f;
      const float qx = std::abs(px - cx) - hx, qy = std::abs(py - cy) - hy;
      // Measures to an inner box shrunk by the corner radius, then takes that radius off. For a
      // box from 0 to 10 with corner 2, hx is 3; a point on the right edge at mid-height has qx =
      // 5 - 3 = 2, so dist is 0.
      const float dist = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) +
                         std::min(std::max(qx, qy), 0.0f) - corner;
      const float cover = Clamp01(0.5f - dist);
      if (cover > 0) Over(x, y, shade(px, py), cover * opacity);
    }
}

void Canvas::Shape(float x1, float y1, float x2, float y2,
                   const std::function<float(float, float)>& distance, const Shader& shade,
                   float opacity) {
  for (int y = std::max(0, int(std::floor(y1)) - 1); y < std::min(height_, int(std::ceil(y2)) + 1);
       ++y)
    for (int x = std::max(0, int(std::floor(x1)) - 1); x < std::min(width_, int(std::ceil(x2)) + 1);
         ++x) {
      const float px = x + 0.5f, py = y + 0.5f;
      const float cover = Clamp01(0.5f - distance(px, py));
      if (cover > 0) Over(x, y, shade(px, py), cover * opacity);
    }
}

void Canvas::Sparkle(float cx, float cy, float reach, Rgb color, float opacity) {
  // An astroid: |x|^(1/2) + |y|^(1/2) = reach^(1/2), with a soft glow around its heart.
  Disc(cx, cy, reach * 0.35f, Solid(color), opacity * 0.25f);
  Shape(
      cx - reach, cy - reach, cx + reach, cy + reach,
      [=](float x, float y) {
        // The result is 0 on the outline: 1 + 0 - 1 at a tip, and 0.5 + 0.5 - 1 at a quarter of
        // the reach both ways, where the sides curve in. Multiplying by reach brings it to pixel
        // scale, though it only approximates a distance.
        const float ax = std::abs(x - cx) / reach, ay = std::abs(y - cy) / reach;
        return (std::sqrt(ax) + std::sqrt(ay) - 1) * reach * 0.5f;
      },
      Solid(color), opacity);
}

void Canvas::Paint(const Alpha& alpha, int x, int y, const Shader& shade, float opacity) {
  for (int ay = 0; ay < alpha.height; ++ay)
    for (int ax = 0; ax < alpha.width; ++ax) {
      const float a = alpha.at(ax, ay);
      if (a > 0) Over(x + ax, y + ay, shade(x + ax + 0.5f, y + ay + 0.5f), a * opacity);
    }
}

std::vector<unsigned char> Canvas::Bytes(bool with_alpha, bool dither) const {
  static constexpr int kBayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
  const int channels = with_alpha ? 4 : 3;
  std::vector<unsigned char> out(static_cast<size_t>(width_) * height_ * channels);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      const Px& p = at(x, y);
      // Over black for RGB, which is what premultiplied values already are.
      const float unmul = with_alpha && p.a > 0 ? 1 / p.a : 1;
      // The dither offsets average 0.5, so a tile keeps its mean level: 100.25 becomes 101 where
      // the table holds 12 or more, which is 4 cells in 16, and 100 elsewhere.
      const float offset = dither ? (kBayer[(y & 3) * 4 + (x & 3)] + 0.5f) / 16 : 0.5f;
      const float ch[4] = {p.r * unmul, p.g * unmul, p.b * unmul, p.a};
      unsigned char* o = &out[(static_cast<size_t>(y) * width_ + x) * channels];
      for (int c = 0; c < channels; ++c) {
        // Alpha is rounded plainly, so dithering does not roughen soft edges.
        const float off = c == 3 ? 0.5f : offset;
        o[c] = static_cast<unsigned char>(std::clamp(std::floor(ch[c] * 255 + off), 0.0f, 255.0f));
      }
      if (with_alpha && o[3] == 0) o[0] = o[1] = o[2] = 0;
    }
  return out;
}

Shader Solid(Rgb c) {
  return [c](float, float) { return c; };
}

Shader Linear(float x1, float y1, Rgb c1, float x2, float y2, Rgb c2) {
  const float dx = x2 - x1, dy = y2 - y1, len2 = dx * dx + dy * dy;
  return [=](float x, float y) {
    // Projects the point onto the line between the two ends, which must differ. From (0, 0) to
    // (10, 0), the point (5, 3) gives 50 / 100 = 0.5; its sideways offset has no effect.
    return Mix(c1, c2, Clamp01(((x - x1) * dx + (y - y1) * dy) / len2));
  };
}

TextLayer::TextLayer(const std::string& utf8, int size, int pad, int scale)
    : TextLayer(RenderGameFace(size * scale, utf8), pad, scale) {}

TextLayer::TextLayer(const platform::Mask& mask, int pad, int scale) : scale_(scale) {
  advance = (mask.width + scale - 1) / scale;
  const int fine_pad = pad * scale;
  // Rounded up to a multiple of scale so that Grown has a full block of fine pixels for each
  // output pixel: a mask 41 wide with pad 2 and scale 4 needs 57, raised to 60, which makes 15.
  hi_width_ = (mask.width + 2 * fine_pad + scale - 1) / scale * scale;
  hi_height_ = (mask.height + 2 * fine_pad + scale - 1) / scale * scale;
  const int w = hi_width_, h = hi_height_;

  // Squared distance from every fine pixel to the nearest inked one: columns, then rows.
  std::vector<double> grid(static_cast<size_t>(w) * h, kFar);
  for (int y = 0; y < mask.height; ++y)
    for (int x = 0; x < mask.width; ++x)
      if (mask.bits[static_cast<size_t>(y) * mask.width + x])
        grid[static_cast<size_t>(y + fine_pad) * w + x + fine_pad] = 0;
  const int longest = std::max(w, h);
  std::vector<double> f(longest), d(longest), z(longest + 1);
  std::vector<int> v(longest);
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) f[y] = grid[static_cast<size_t>(y) * w + x];
    DistanceLine(f.data(), h, d.data(), v, z);
    for (int y = 0; y < h; ++y) grid[static_cast<size_t>(y) * w + x] = d[y];
  }
  // The rows start from the column results, so the squares add up: ink 4 down and 3 across gives
  // 16 + 9 = 25.
  for (int y = 0; y < h; ++y) {
    double* row = &grid[static_cast<size_t>(y) * w];
    // DistanceLine still reads f while it writes out, so a row updated in place needs its input
    // copied first.
    std::copy(row, row + w, f.begin());
    DistanceLine(f.data(), w, row, v, z);
  }
  hi_dist2_.assign(grid.begin(), grid.end());

  // Grown reads the distances, the fine sizes and the scale, so all of them have to be set by now.
  ink_ = Grown(0);
  // The box starts inside out and stays that way without ink, with ink_x1 at the width and ink_x2
  // at 0.
  ink_x1 = ink_.width, ink_y1 = ink_.height;
  for (int y = 0; y < ink_.height; ++y)
    for (int x = 0; x < ink_.width; ++x)
      if (ink_.at(x, y) > 0) {
        ink_x1 = std::min(ink_x1, x), ink_x2 = std::max(ink_x2, x + 1);
        ink_y1 = std::min(ink_y1, y), ink_y2 = std::max(ink_y2, y + 1);
      }
}

Alpha TextLayer::Grown(float radius) const {
  Alpha out;
  out.width = hi_width_ / scale_;
  out.height = hi_height_ / scale_;
  out.v.assign(static_cast<size_t>(out.width) * out.height, 0);
  // Distances are in fine pixels, so the radius is scaled to match: radius 1 at scale 4 gives 4,
  // and fine pixels at distance 3 count 1, at distance 4 count 0.5. Growth beyond the padding is
  // cut off.
  const float reach = radius * scale_;
  const float share = 1.0f / float(scale_ * scale_);
  for (int y = 0; y < hi_height_; ++y)
    for (int x = 0; x < hi_width_; ++x) {
      const float d2 = hi_dist2_[static_cast<size_t>(y) * hi_width_ + x];
      // Inked fine pixels count whole; around them the edge fades over one fine pixel.
      const float cover = d2 == 0 ? 1 : reach <= 0 ? 0 : Clamp01(reach - std::sqrt(d2) + 0.5f);
      // Sums the block into its output pixel: at scale 4, 8 inked fine pixels of 16 give 0.5.
      out.v[static_cast<size_t>(y / scale_) * out.width + x / scale_] += cover * share;
    }
  return out;
}

}  // namespace art
