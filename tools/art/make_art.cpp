// zembrow_make_art: draws the title picture and the game's icon into an assets folder.
//   zembrow_make_art <assets folder>
// Writes title2.png (640x480 RGB) and icons/hicolor/<n>x<n>/apps/zembrow.png. Run it
// through the "art" build target; the same fonts give the same files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/draw/text.h"
#include "tools/art/canvas.h"
#include "tools/art/face.h"
#include "tools/art/png_file.h"

namespace {

using art::Alpha;
using art::Canvas;
using art::Rgb;
using art::Shader;
using art::TextLayer;

constexpr Rgb kNight{10, 12, 30};  // the darkest colour used; never pure black, which the
                                   // game leaves undrawn in a picture without alpha
constexpr Rgb kTealTop{0, 150, 148};
constexpr Rgb kTealBottom{0, 98, 104};
constexpr Rgb kHole{4, 54, 64};
constexpr Rgb kGold{255, 206, 84};

struct Piece {
  Rgb light, base, dark;
};
constexpr Piece kRed{{255, 140, 130}, {226, 30, 42}, {120, 0, 24}};
constexpr Piece kBlue{{140, 176, 255}, {40, 76, 232}, {12, 20, 120}};

// A disc lit from the upper left: a bright spot fading into the base colour, darker at
// the rim, with a small sharp glint when there is room for one.
void DrawPiece(Canvas& c, float cx, float cy, float r, const Piece& p, float opacity = 1) {
  const float lx = cx - r * 0.35f, ly = cy - r * 0.4f;
  c.Disc(
      cx, cy, r,
      [=](float x, float y) {
        const float spot = std::hypot(x - lx, y - ly) / (r * 1.25f);
        const float rim = std::hypot(x - cx, y - cy) / r;
        Rgb col = art::Mix(p.light, p.base, art::SmoothStep(0.0f, 0.75f, spot));
        return art::Mix(col, p.dark, art::SmoothStep(0.72f, 1.05f, rim) * 0.8f);
      },
      opacity);
  if (r >= 6) c.Disc(lx, ly, r * 0.16f, art::Solid({255, 255, 255}), 0.55f * opacity);
}

// How much of each pixel a scratch canvas has covered.
Alpha ToAlpha(const Canvas& scratch) {
  Alpha a{scratch.width(), scratch.height(), {}};
  a.v.resize(static_cast<size_t>(a.width) * a.height);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      a.v[static_cast<size_t>(y) * a.width + x] = scratch.at(x, y).a;
  return a;
}

// The coverage of a rounded box on a map of the given size.
Alpha BoxAlpha(int width, int height, float x1, float y1, float x2, float y2, float corner) {
  Canvas scratch(width, height);
  scratch.RoundBox(x1, y1, x2, y2, corner, art::Solid({255, 255, 255}));
  return ToAlpha(scratch);
}

// How a line of text stands out from the picture: a soft drop shadow under a dark
// outline, then the fill.
struct TextStyle {
  float outline = 3;
  Rgb outline_color{24, 16, 52};
  int shadow_blur = 2;
  int shadow_dx = 2, shadow_dy = 3;
  float shadow_opacity = 0.6f;
};

// The text's maps go with their top-left at (x, y).
void DrawStyledText(Canvas& c, const TextLayer& t, int x, int y, const Shader& fill,
                    const TextStyle& style) {
  const Alpha grown = t.Grown(style.outline);
  c.Paint(art::Blur(grown, style.shadow_blur), x + style.shadow_dx, y + style.shadow_dy,
          art::Solid(kNight), style.shadow_opacity);
  c.Paint(grown, x, y, art::Solid(style.outline_color));
  c.Paint(t.Ink(), x, y, fill);
}

// One line made of runs in their own colours, centred on cx, pen line at pen_y. A key run
// is drawn as a key cap with its letter on it.
struct Run {
  std::string text;
  Rgb color;
  bool key = false;
};

// Square caps: the narrow letter gets more room at its sides.
int KeySideMargin(const TextLayer& t, int margin) {
  return margin + std::max(0, ((t.ink_y2 - t.ink_y1) - (t.ink_x2 - t.ink_x1)) / 2);
}

void DrawKeyCap(Canvas& c, const TextLayer& t, int x, int y, int margin) {
  const int side = KeySideMargin(t, margin);
  const float x1 = float(x + t.ink_x1 - side), x2 = float(x + t.ink_x2 + side);
  const float y1 = float(y + t.ink_y1 - margin), y2 = float(y + t.ink_y2 + margin);
  const float corner = float(margin) * 0.9f;
  const Alpha shadow = BoxAlpha(c.width(), c.height(), x1, y1 + 3, x2, y2 + 5, corner);
  c.Paint(art::Blur(shadow, 2), 1, 1, art::Solid(kNight), 0.7f);
  c.RoundBox(x1, y1, x2, y2 + 3, corner, art::Solid({150, 84, 16}));
  c.RoundBox(x1, y1, x2, y2, corner, art::Linear(0, y1, {255, 244, 190}, 0, y2, kGold));
  c.Paint(t.Ink(), x, y, art::Solid({52, 24, 64}));
}

void DrawLine(Canvas& c, const std::vector<Run>& runs, int size, int cx, int pen_y,
              const TextStyle& style) {
  const int pad = int(std::ceil(style.outline)) + style.shadow_blur * 3 + 4;
  const int key_margin = std::max(3, size / 5);
  std::vector<TextLayer> layers;
  int total = 0;
  for (const Run& r : runs) {
    layers.emplace_back(r.text, size, pad);
    total += layers.back().advance + (r.key ? 2 * KeySideMargin(layers.back(), key_margin) : 0);
  }
  int pen_x = cx - total / 2;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].key) {
      const int side = KeySideMargin(layers[i], key_margin);
      pen_x += side;
      DrawKeyCap(c, layers[i], pen_x - pad, pen_y - pad, key_margin);
      pen_x += layers[i].advance + side;
      continue;
    }
    DrawStyledText(c, layers[i], pen_x - pad, pen_y - pad, art::Solid(runs[i].color), style);
    pen_x += layers[i].advance;
  }
}

void DrawTitle(Canvas& c) {
  const float w = float(c.width()), h = float(c.height());

  // Night sky: deep blue above, plum below, a teal glow where the board stands and the
  // corners sinking into the dark.
  const float glow_x = w / 2, glow_y = 300;
  c.Fill([=](float x, float y) {
    Rgb col = art::Mix({16, 22, 58}, {52, 30, 86}, y / h);
    const float g = 1 - art::SmoothStep(0, 300, std::hypot(x - glow_x, (y - glow_y) * 1.2f));
    col = art::Mix(col, {20, 104, 122}, g * g * 0.55f);
    const float corner = art::SmoothStep(250, 460, std::hypot(x - w / 2, (y - h / 2) * 1.3f));
    return art::Mix(col, kNight, corner * 0.75f);
  });

  // Pieces tumbling far behind, out of focus, each trailing a fading wake.
  struct Far {
    float x, y, r, opacity;
    bool red;
  };
  const Far far_pieces[] = {
      {62, 118, 26, 0.22f, true},  {120, 300, 14, 0.18f, false}, {574, 96, 20, 0.2f, false},
      {540, 270, 30, 0.16f, true}, {40, 420, 18, 0.14f, false},  {606, 410, 12, 0.2f, true},
      {170, 62, 9, 0.2f, false},   {470, 40, 11, 0.18f, true},
  };
  for (const Far& f : far_pieces) {
    const Piece& p = f.red ? kRed : kBlue;
    for (int k = 5; k >= 1; --k)
      c.Disc(f.x, f.y - k * f.r * 0.55f, f.r * (1 - k * 0.05f), art::Solid(p.base),
             f.opacity * 0.25f * (1 - k / 6.0f));
    c.Disc(f.x, f.y, f.r, art::Solid(p.base), f.opacity);
    c.Disc(f.x - f.r * 0.3f, f.y - f.r * 0.35f, f.r * 0.45f, art::Solid(p.light), f.opacity * 0.5f);
  }

  // The board: 8 by 6 cells like the real one, on a soft shadow.
  constexpr int kCols = 8, kRows = 6;
  constexpr float kCell = 30, kFrame = 12;
  const float bw = kCols * kCell + 2 * kFrame, bh = kRows * kCell + 2 * kFrame;
  const float bx = (w - bw) / 2, by = 166;
  const Alpha shadow = BoxAlpha(int(w), int(h), bx - 4, by + 10, bx + bw + 4, by + bh + 14, 18);
  c.Paint(art::Blur(shadow, 8), 0, 0, art::Solid(kNight), 0.75f);
  c.RoundBox(bx, by, bx + bw, by + bh, 16, art::Solid({0, 72, 78}));
  c.RoundBox(bx + 1.5f, by + 1.5f, bx + bw - 1.5f, by + bh - 1.5f, 14.5f,
             art::Linear(0, by, {70, 208, 196}, 0, by + bh, {0, 110, 112}));
  c.RoundBox(bx + 4, by + 4, bx + bw - 4, by + bh - 4, 12,
             art::Linear(0, by, kTealTop, 0, by + bh, kTealBottom));

  // A game under way, eight pieces each; Red is about to drop into column 4.
  static const char* const kPosition[kRows] = {
      "........", "........", "...R....", "..BB.R..", ".RRB.BB.", "BRBRRBR.",
  };
  const float r = kCell * 0.4f;
  auto centre_x = [&](int col) { return bx + kFrame + kCell * (col + 0.5f); };
  auto centre_y = [&](int row) { return by + kFrame + kCell * (row + 0.5f); };
  for (int row = 0; row < kRows; ++row)
    for (int col = 0; col < kCols; ++col) {
      const float x = centre_x(col), y = centre_y(row);
      // Each cell is a hole, shaded darker at the top as if lit from above.
      c.Disc(x, y, r + 1, art::Linear(0, y - r, {0, 84, 88}, 0, y + r, {60, 190, 180}));
      c.Disc(x, y + 0.8f, r, art::Linear(0, y - r, {2, 36, 46}, 0, y + r, kHole));
      const char cell = kPosition[row][col];
      if (cell == 'R') DrawPiece(c, x, y, r, kRed);
      if (cell == 'B') DrawPiece(c, x, y, r, kBlue);
    }

  // The falling red piece with its wake, and a blue one on its way above column 1.
  auto falling = [&](float x, float y, const Piece& p, int wake) {
    for (int k = wake; k >= 1; --k)
      c.Disc(x, y - k * 7.0f, r * (1 - k * 0.04f), art::Solid(p.base),
             0.3f * (1 - k / (wake + 1.0f)));
    DrawPiece(c, x, y, r, p);
  };
  falling(centre_x(4), by - 22, kRed, 6);
  falling(centre_x(1) - 4, by - 30, kBlue, 4);

  // The name, large, in proportional letters made heavier: gold with a glossy upper half,
  // a dark outline, a pale edge around that and a deep shadow.
  const int title_size = 104, pad = 26, scale = 4;
  const float weight = 2.75f;
  std::string title_font;
  const TextLayer name(
      art::RenderWithFamily("IPAPGothic", title_size * scale, "Zembrow", title_font), pad, scale);
  std::printf("title font: %s\n", title_font.c_str());
  const Alpha body = name.Grown(weight);
  const int nx = int(w / 2) - (name.ink_x1 + name.ink_x2) / 2;
  const int ny = 18 - name.ink_y1;
  const float top = float(ny + name.ink_y1), bottom = float(ny + name.ink_y2);
  const Alpha outer = name.Grown(weight + 9);
  c.Paint(art::Blur(outer, 5), nx + 6, ny + 9, art::Solid(kNight), 0.85f);
  c.Paint(outer, nx, ny, art::Linear(0, top, {255, 250, 236}, 0, bottom, {255, 214, 170}));
  c.Paint(name.Grown(weight + 7), nx, ny, art::Solid({40, 18, 66}));
  c.Paint(body, nx, ny, [=](float, float y) {
    const float t = (y - top) / (bottom - top);
    return t < 0.5f ? art::Mix({255, 246, 170}, kGold, t / 0.5f)
                    : art::Mix(kGold, {236, 96, 28}, (t - 0.5f) / 0.5f);
  });
  Alpha gloss = body;
  const float gloss_end = top + (bottom - top) * 0.45f - float(ny);
  for (int y = 0; y < gloss.height; ++y)
    if (y >= gloss_end)
      std::fill(gloss.v.begin() + static_cast<long>(y) * gloss.width,
                gloss.v.begin() + static_cast<long>(y + 1) * gloss.width, 0.0f);
  c.Paint(gloss, nx, ny, art::Solid({255, 255, 255}), 0.28f);

  // Twinkles on the name.
  c.Sparkle(float(nx + name.ink_x1) + 6, top + 8, 18, {255, 255, 240}, 0.95f);
  c.Sparkle(float(nx + name.ink_x2) - 2, bottom - 4, 13, {255, 255, 240}, 0.85f);

  // How to start, in English and Japanese, and how to leave.
  const Rgb ink{240, 244, 255};
  TextStyle big;
  big.outline = 3;
  DrawLine(c, {{"Press ", ink}, {"Z", ink, true}, {" to start", ink}}, 26, int(w / 2), 394, big);
  DrawLine(c, {{"Z", ink, true}, {"キーを押してスタート", {220, 228, 255}}}, 20, int(w / 2), 430,
           big);
  TextStyle small;
  small.outline = 2;
  small.shadow_blur = 1;
  small.shadow_dx = small.shadow_dy = 1;
  DrawLine(c, {{"Esc to quit  /  Esc で終了", {160, 170, 210}}}, 14, int(w / 2), 460, small);
}

// The icon: a teal rounded square holding a 4 by 4 corner of the board with Red's
// winning diagonal. Drawn directly at each size so that small ones stay crisp; the
// smallest leave out the empty holes, which would only blur the diagonal.
void DrawIcon(Canvas& c) {
  const float n = float(c.width());
  const bool tiny = n <= 32;
  const float margin = n / 32, corner = n * 0.2f;
  const float bottom = tiny ? n - margin : n - margin * 1.6f;
  if (!tiny) {
    const Alpha shadow = BoxAlpha(c.width(), c.height(), margin, margin + n / 40, n - margin,
                                  n - margin / 2, corner);
    c.Paint(art::Blur(shadow, std::max(1, int(n / 64))), 0, 0, art::Solid(kNight), 0.45f);
  }
  const float edge = std::max(1.0f, n / 96);
  c.RoundBox(margin, margin, n - margin, bottom, corner, art::Solid({0, 72, 78}));
  if (!tiny)
    c.RoundBox(margin + edge, margin + edge, n - margin - edge, bottom - edge, corner - edge,
               art::Linear(0, margin, {70, 208, 196}, 0, bottom, {0, 110, 112}));
  const float inset = tiny ? edge : edge * 2.5f;
  c.RoundBox(margin + inset, margin + inset, n - margin - inset, bottom - inset, corner - inset,
             art::Linear(0, margin, kTealTop, 0, bottom, kTealBottom));

  // At 16 pixels only the diagonal and a few blue pieces keep apart from each other.
  static const char* const kFull[4] = {"...R", "..RB", ".RBB", "RBRB"};
  static const char* const kSparse[4] = {"...R", "..R.", ".R.B", "RB.B"};
  const char* const* kCells = n <= 16 ? kSparse : kFull;
  const float step = n * 3 / 16;
  const float r = step * (tiny ? 0.45f : 0.4f);
  auto cx = [&](int col) { return n / 2 + (col - 1.5f) * step; };
  auto cy = [&](int row) { return (bottom + margin) / 2 + (row - 1.5f) * step; };
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      if (kCells[row][col] != '.' || tiny) continue;
      const float x = cx(col), y = cy(row);
      c.Disc(x, y, r + edge, art::Linear(0, y - r, {0, 84, 88}, 0, y + r, {60, 190, 180}));
      c.Disc(x, y + edge * 0.5f, r, art::Linear(0, y - r, {2, 36, 46}, 0, y + r, kHole));
    }
  // The four in a row glow behind the discs.
  if (!tiny) {
    Canvas glow(c.width(), c.height());
    for (int i = 0; i < 4; ++i) glow.Disc(cx(i), cy(3 - i), r * 1.22f, art::Solid({255, 255, 255}));
    c.Paint(art::Blur(ToAlpha(glow), std::max(1, int(n / 64))), 0, 0, art::Solid({255, 230, 120}),
            0.95f);
  }
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      const char cell = kCells[row][col];
      if (cell != '.') DrawPiece(c, cx(col), cy(row), r, cell == 'R' ? kRed : kBlue);
    }
}

void Save(const Canvas& c, const std::filesystem::path& path, bool with_alpha) {
  std::filesystem::create_directories(path.parent_path());
  const std::vector<unsigned char> bytes = c.Bytes(with_alpha, !with_alpha);
  if (!with_alpha)
    for (size_t i = 0; i < bytes.size(); i += 3)
      if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 0)
        throw std::runtime_error(path.string() +
                                 " has a pure black pixel, which would show through");
  const std::string failure = art::SavePng(path.string(), c.width(), c.height(), bytes, with_alpha);
  if (!failure.empty()) throw std::runtime_error("cannot write " + path.string() + ": " + failure);
  std::printf("wrote %s\n", path.string().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const bool redraw = argc == 4 && std::string(argv[3]) == "--redraw-lettering";
  if (argc != 3 && !redraw) {
    std::fprintf(stderr, "usage: %s <assets folder> <lettering folder> [--redraw-lettering]\n",
                 argv[0]);
    return 2;
  }
  const std::filesystem::path assets = argv[1];
  // The picture's instructions are in the game's own face; a stand-in would change them.
  const platform::text::FontChoice face = platform::text::ChooseFont();
  if (!face.japanese) {
    std::fprintf(stderr,
                 "zembrow_make_art: no font with Japanese characters found through fontconfig "
                 "(install fonts-ipafont-gothic)\n");
    return 1;
  }
  std::printf("font: %s\n", face.file.c_str());
  int status = 0;
  try {
    art::KeepLettering(argv[2], redraw);
    Canvas title(640, 480);
    DrawTitle(title);
    Save(title, assets / "title2.png", false);
    for (int n : {16, 32, 48, 64, 128, 256}) {
      Canvas icon(n, n);
      DrawIcon(icon);
      const std::string dir = std::to_string(n) + "x" + std::to_string(n);
      Save(icon, assets / "icons" / "hicolor" / dir / "apps" / "zembrow.png", true);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zembrow_make_art: %s\n", e.what());
    status = 1;
  }
  return status;
}
