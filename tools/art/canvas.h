// Canvas: the art tool's soft drawing board. Shapes are measured by signed distance, so
// their edges come out smooth at any size; text comes from the game's own font as 1-bit
// masks drawn large and averaged down. Everything is plain arithmetic, so the same
// font gives the same pictures byte for byte.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/draw/surface.h"

namespace art {

// Colour channels 0..255.
struct Rgb {
  float r = 0, g = 0, b = 0;
};

Rgb Mix(Rgb a, Rgb b, float t);  // t = 0 gives a, 1 gives b
float Clamp01(float v);
float SmoothStep(float edge0, float edge1, float v);

// A coverage map (0..1 per pixel), e.g. a line of text or its shadow.
struct Alpha {
  int width = 0;
  int height = 0;
  std::vector<float> v;
  float at(int x, int y) const { return v[static_cast<size_t>(y) * width + x]; }
};

// Box blur repeated three times, close to a Gaussian of the given reach in pixels.
Alpha Blur(const Alpha& in, int radius);

// Premultiplied RGBA, each 0..1.
struct Px {
  float r = 0, g = 0, b = 0, a = 0;
};

// Shades a point given in canvas pixels (pixel centres at +0.5).
using Shader = std::function<Rgb(float x, float y)>;

class Canvas {
 public:
  Canvas(int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }
  const Px& at(int x, int y) const { return px_[static_cast<size_t>(y) * width_ + x]; }

  // Lays colour c with the given opacity over pixel (x, y); outside the canvas, nothing.
  void Over(int x, int y, Rgb c, float opacity);
  // Fills every pixel with the shader, fully opaque.
  void Fill(const Shader& shade);
  // Disc and rounded box with soft one-pixel edges, scaled by opacity.
  void Disc(float cx, float cy, float radius, const Shader& shade, float opacity = 1);
  void RoundBox(float x1, float y1, float x2, float y2, float corner, const Shader& shade,
                float opacity = 1);
  // Any shape given by its signed distance in pixels (negative inside), looked at only
  // within the box (x1, y1)-(x2, y2).
  void Shape(float x1, float y1, float x2, float y2,
             const std::function<float(float x, float y)>& distance, const Shader& shade,
             float opacity = 1);
  // A four-pointed twinkle, `reach` pixels from its centre to each tip.
  void Sparkle(float cx, float cy, float reach, Rgb color, float opacity = 1);
  // A coverage map with its top-left at (x, y).
  void Paint(const Alpha& alpha, int x, int y, const Shader& shade, float opacity = 1);

  // The picture as 8-bit rows: RGB, or RGBA with straight (not premultiplied) alpha.
  // An ordered dither hides steps in slow gradients when asked for.
  std::vector<unsigned char> Bytes(bool with_alpha, bool dither) const;

 private:
  int width_;
  int height_;
  std::vector<Px> px_;
};

Shader Solid(Rgb c);
// Straight gradient between two points in canvas pixels.
Shader Linear(float x1, float y1, Rgb c1, float x2, float y2, Rgb c2);

// A line of text rendered `scale` times larger and averaged down so that its edges are
// smooth. The maps are padded by `pad` pixels on every side, leaving room for outlines
// and shadows; the text's pen position is at (pad, pad).
class TextLayer {
 public:
  // In the game's own face at weight 600 (art::RenderGameFace). Throws when the font
  // draws nothing.
  TextLayer(const std::string& utf8, int size, int pad, int scale = 4);
  // From a mask already rendered `scale` times larger.
  TextLayer(const platform::Mask& fine, int pad, int scale);

  int width() const { return ink_.width; }
  int height() const { return ink_.height; }
  // The inked area inside the maps (x1, y1 inclusive, x2, y2 exclusive).
  int ink_x1 = 0, ink_y1 = 0, ink_x2 = 0, ink_y2 = 0;
  // Horizontal advance of the line as the font lays it out.
  int advance = 0;

  const Alpha& Ink() const { return ink_; }
  // The ink grown by `radius` pixels all round, with rounded corners: an outline.
  Alpha Grown(float radius) const;

 private:
  int scale_;
  int hi_width_ = 0, hi_height_ = 0;
  std::vector<float> hi_dist2_;  // squared distance to the nearest inked fine pixel
  Alpha ink_;
};

}  // namespace art
